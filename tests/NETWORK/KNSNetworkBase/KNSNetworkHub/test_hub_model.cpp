/*
 * Checks what the shared hub model takes from the bundle and from the stored defaults, and what it
 * forgets when the server environment changes. The tests plant defaults or bundle environments
 * first and ask for the model afterwards, since it reads them when it is made; a test that needs a
 * second start resets the shared object. Lookups and sign-ins run against the fake service, whose
 * counters and keys are then compared with the model.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "platform/security/Crypto.h"

using foundation::Value;

namespace {

class HubModelTest : public hubtest::HubTest {};

// A value that is not an array gives an empty list, so a missing entry shows up as a failed
// comparison and not as a crash.
std::vector<std::string> texts(const Value& array) {
  std::vector<std::string> out;
  if (const auto* items = array.asArray()) {
    for (const auto& item : *items) out.push_back(item.stringValue());
  }
  return out;
}

TEST_F(HubModelTest, FirstStartTakesTheDefaultEnvironmentFromTheBundle) {
  auto m = model();
  EXPECT_EQ(defaults()->stringForKey("current_server_environment"), "real_web");
  EXPECT_EQ(texts(defaults()->arrayForKey("real_web")), service_.lookupBaseUrls());
  EXPECT_EQ(m->m_arrayLookupBaseUrls(), service_.lookupBaseUrls());
  EXPECT_FALSE(m->m_strAuthKey());
  EXPECT_FALSE(m->m_strAuthToken());
  EXPECT_FALSE(m->m_bLookingUpServer);
  EXPECT_EQ(m->m_dTimeOut, 20.0) << "no sign-in may wait without limit";
}

TEST_F(HubModelTest, LaterStartsReadTheDefaultsNotTheBundle) {
  defaults()->setString("current_server_environment", "test_web");
  Value stored = Value::array();
  stored.push("https://stored.invalid");
  defaults()->setObject("test_web", stored);
  // The bundle lists another URL for the same environment, so the result shows which of the two
  // sources was read.
  writeEnvironments({{"test_web", {"https://bundle.invalid"}}, {"real_web", {"https://real.invalid"}}});
  auto m = model();
  EXPECT_EQ(m->m_strCurrentServerEnvironment(), "test_web");
  EXPECT_EQ(m->m_arrayLookupBaseUrls(), (std::vector<std::string>{"https://stored.invalid"}));
}

TEST_F(HubModelTest, AnEnvironmentTheBundleLacksHasNoLookupUrls) {
  auto m = model();
  // An empty list is planted under the name first; the check below then shows that the switch
  // removes the entry and does not merely leave it unset.
  defaults()->setObject("nowhere", Value::array());
  m->setLookupBaseUrlToServerEnvironment("nowhere");
  EXPECT_EQ(defaults()->stringForKey("current_server_environment"), "nowhere");
  EXPECT_FALSE(defaults()->hasObject("nowhere"));
  EXPECT_TRUE(m->m_arrayLookupBaseUrls().empty());
}

TEST_F(HubModelTest, StoredCredentialsAreReadBack) {
  // The key is stored encrypted and the token as plain text, so the two have to be written
  // differently here.
  auto encrypted = security::encryptText("my-api-key+/=", security::authPassphrase());
  ASSERT_TRUE(encrypted.ok());
  defaults()->setString("user_default_auth_key", encrypted.value());
  defaults()->setString("user_default_auth_token", "a-token");
  auto m = model();
  EXPECT_EQ(m->m_strAuthKey(), "my-api-key+/=");
  EXPECT_EQ(m->m_strAuthToken(), "a-token");
}

TEST_F(HubModelTest, AStoredKeyThatDoesNotDecryptLeadsToARegistration) {
  // Covers text that is not base64, base64 that does not decrypt, and an empty entry. In each case
  // the model must come up without a key instead of with a broken one.
  for (const char* stored : {"not base64!", "AAAAAAAAAAAAAAAAAAAAAA==", ""}) {
    defaults()->setString("user_default_auth_key", stored);
    // The key is read when the model is made, so each stored text needs a new model.
    KNSNetBasicModel::resetSharedObjectForTesting();
    EXPECT_FALSE(model()->m_strAuthKey()) << "'" << stored << "'";
  }
  auto outcome = signIn();
  EXPECT_FALSE(outcome->error);
  // Exactly one: making the three models has registered nothing, and only the sign-in does.
  EXPECT_EQ(service_.us().requestCount("/travel/api/register_client"), 1u);
  EXPECT_TRUE(service_.isKnownDevice(hubtest::kDeviceId));
  EXPECT_EQ(model()->m_strAuthKey(), service_.apiKeyOf(hubtest::kDeviceId));
}

TEST_F(HubModelTest, ASwitchForgetsTheOldEnvironmentsNodesBeforeItsLookup) {
  ASSERT_TRUE(lookUp());
  ASSERT_TRUE(model()->getBaseUrlOfType("SRS"));
  // Planted by hand, so that the removal of the 3g index can be seen although the test runs on
  // wifi.
  defaults()->setInteger("index_of_lookupurl_3g", 0);
  fakeservice::FakeService other(1);
  ASSERT_TRUE(other.start());
  writeEnvironments({{"real_web", service_.lookupBaseUrls()}, {"test_web", other.lookupBaseUrls()}});
  // Stopped after its URLs were written, so the new environment is known but does not answer. Any
  // node still found after the switch would be left over from the old one.
  other.lookup().stop();

  auto outcome = std::make_shared<hubtest::Outcome>();
  model()->changeServerEnvironment("test_web", recordInto(outcome));
  runUntil([&] { return outcome->ended(); });
  EXPECT_TRUE(outcome->reply.isNull());
  EXPECT_FALSE(outcome->error) << "the switch itself reports no error";
  EXPECT_EQ(model()->m_strCurrentServerEnvironment(), "test_web");
  for (const char* type : {"US", "SRS", "GC", "ET"}) EXPECT_FALSE(model()->getBaseUrlOfType(type)) << type;
  EXPECT_FALSE(defaults()->hasObject("index_of_lookupurl"));
  EXPECT_FALSE(defaults()->hasObject("index_of_lookupurl_3g"));
  EXPECT_FALSE(defaults()->hasObject("lookup_SRS.srs-1_wifi"));

  // With the new environment's lookup answering, its own nodes serve.
  ASSERT_TRUE(other.lookup().restart());
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), other.srs().baseUrl());
  other.stop();
}

TEST_F(HubModelTest, ClientInfoIsNewEachTimeWithALanguageTag) {
  // Null is kept apart from an empty text, so that a variable that was not set is unset again at
  // the end. The texts are copied because setenv may invalidate these pointers.
  const char* savedLanguage = std::getenv("LANGUAGE");
  const char* savedLang = std::getenv("LANG");
  std::string language = savedLanguage ? savedLanguage : "";
  std::string lang = savedLang ? savedLang : "";
  struct Row {
    const char* language;
    const char* lang;
    const char* tag;
  };
  // LANGUAGE goes before LANG and its first entry counts: "en_GB:fr" gives "en-GB". Without it
  // "de_DE.UTF-8" loses its encoding and gives "de-DE", and "C" falls back to "en".
  const Row rows[] = {{"en_GB:fr", "de_DE.UTF-8", "en-GB"}, {nullptr, "de_DE.UTF-8", "de-DE"}, {nullptr, "C", "en"}};
  for (const auto& row : rows) {
    if (row.language) {
      setenv("LANGUAGE", row.language, 1);
    } else {
      unsetenv("LANGUAGE");
    }
    setenv("LANG", row.lang, 1);
    EXPECT_EQ(KNSNetBasicModel::getClientInfo().get("language"), Value(row.tag)) << row.tag;
  }
  if (savedLanguage)
    setenv("LANGUAGE", language.c_str(), 1);
  else
    unsetenv("LANGUAGE");
  if (savedLang)
    setenv("LANG", lang.c_str(), 1);
  else
    unsetenv("LANG");

  Value first = KNSNetBasicModel::getClientInfo();
  // Changes the first dictionary to show that the second call does not hand out the same one.
  first.set("utype", "changed");
  Value second = KNSNetBasicModel::getClientInfo();
  EXPECT_EQ(second.get("utype"), Value(foundation::Device::machineName()));
  EXPECT_FALSE(second.get("model").asString().empty());
  EXPECT_EQ(second.get("version"), Value(foundation::appVersion()));
}

TEST_F(HubModelTest, ASignInTheModelStartsWaitsTwentySeconds) {
  auto outcome = signIn();
  ASSERT_FALSE(outcome->error);
  // Without this flag the test would also pass if no request to the travel API had been sent at
  // all.
  bool seen = false;
  for (const auto& request : sent()) {
    if (request.url.find("/travel/api/") == std::string::npos) continue;
    EXPECT_EQ(request.timeout, 20.0) << request.url;
    seen = true;
  }
  EXPECT_TRUE(seen);
}

}  // namespace
