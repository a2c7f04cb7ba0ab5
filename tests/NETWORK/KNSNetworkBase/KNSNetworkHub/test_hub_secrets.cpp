/*
 * Searches what the hub writes out for values that must stay private. The first test captures the
 * log during a first call and a call with a refused token, then looks for the passphrase, the
 * device address, the keys and the tokens in each line. The second runs the command-line demo as a
 * process of its own and searches its output, after checking that the expected steps appear there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "platform/foundation/Log.h"
#include "platform/security/Crypto.h"

using foundation::Value;

namespace {

class HubSecretsTest : public hubtest::HubTest {};

TEST_F(HubSecretsTest, NoLogLineHoldsAKeyATokenThePassphraseOrTheAddress) {
  // Starts before the first call, so the lines of the registration and the first sign-in are
  // captured too.
  foundation::LogCapture capture;
  auto api = std::make_shared<KNSNetBaseAPI>("SRS", "/gallery/api/json");
  auto first = std::make_shared<hubtest::Outcome>();
  api->postWithParam(Value::dictionary(), "share_support_site_list", true, recordInto(first));
  runUntil([&] { return first->ended(); });
  ASSERT_FALSE(first->error);
  // A token error: the re-sign-in and the replay.
  service_.revokeTokens();
  auto second = std::make_shared<hubtest::Outcome>();
  api->postWithParam(Value::dictionary(), "share_support_site_list", true, recordInto(second));
  runUntil([&] { return second->ended(); }, 60.0);
  ASSERT_FALSE(second->error);
  // One token from the first sign-in and one from the re-sign-in; both are searched for below.
  ASSERT_EQ(service_.issuedTokens().size(), 2u);

  // The API key is searched for in both forms, as the service knows it and as it is stored
  // encrypted.
  std::vector<std::string> secrets = {std::string(security::authPassphrase()), hubtest::kDeviceMac,
                                      service_.apiKeyOf(hubtest::kDeviceId),
                                      defaults()->stringForKey("user_default_auth_key").value_or("?")};
  for (const auto& token : service_.issuedTokens()) secrets.push_back(token);
  // These two lines prove that the capture saw both roads; with an empty capture the search below
  // would pass without checking anything.
  EXPECT_TRUE(capture.contains("registering the device first"));
  EXPECT_TRUE(capture.contains("token refused"));
  for (const auto& line : capture.messages()) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST(HubctlDemo, PrintsTheWholeRoadThroughTheFailoverAndNoSecret) {
  // The log goes to stderr and is joined to stdout, so that one search covers both.
  std::string command = std::string("KAPP_LOG=stderr ") + KAPP_HUBCTL + " demo 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose gives the wait status, so 0 means that the demo ended normally with exit code 0. It
  // also has to come after the reading, which ends when the process closes its output.
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  for (const char* expected :
       {"lookup-1 saw GET /get_system_live_nodes",
        "US saw POST /travel/api/register_client/<device id> fields client_info",
        "US saw POST /travel/api/signin_client fields client_id client_key client_timezone client_info force_act",
        "SRS saw POST /gallery/api/json fields data", "stopped the current SRS node, SRS at",
        "SRS-2 saw POST /gallery/api/json fields data", "completion: reply {rst ok; members rst data}, error none"}) {
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
  }
  // The fake's keys and tokens all end in "+/="; the demo device's address and its digest.
  for (const char* secret : {"+/=", "02:FC:00:00:00:01", "68eaaaafbe3a9950018edf443f50ae1a"}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << secret << "\n" << output;
  }
  EXPECT_EQ(output.find(std::string(security::authPassphrase())), std::string::npos);
}

}  // namespace
