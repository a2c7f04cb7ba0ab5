/*
 * Drives device registration, restore and sign-in against fake "US" nodes and checks which
 * requests go out, in what order, and how each attempt ends. A sign-in without a key registers
 * first, a 414 refusal leads to a restore, and a 410 for a stale key leads to one new
 * registration. Further tests cover the busy flags, the delegate and notification, and failures
 * before any request is sent. The last ones check the hardware address that the restore sends and
 * the interface tables it is found in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/security/Crypto.h"

using foundation::Value;

namespace {

// These have the form of the entries in sentPaths(), method first, and are compared whole.
constexpr const char* kRegister = "POST /travel/api/register_client/682684c873e6ce52721f1014633bcca1";
constexpr const char* kRestore = "POST /travel/api/restore_client";
constexpr const char* kSignin = "POST /travel/api/signin_client";

// The status is fixed at 200, so a refusal made with this is one the client must find in the body.
fakeservice::RouteScript answer(const std::string& body, int times = -1) {
  fakeservice::RouteScript script;
  script.status = 200;
  script.body = body;
  script.times = times;
  return script;
}

class AuthTest : public hubtest::HubTest {
 protected:
  // The credential requests sent after the lookup and probes.
  std::vector<std::string> credentialRequests() {
    std::vector<std::string> out;
    for (const auto& path : sentPaths()) {
      // The entries start with the method, so the path is searched for inside the text and not at
      // its beginning.
      if (path.find("/travel/api/") != std::string::npos) out.push_back(path);
    }
    return out;
  }
};

TEST_F(AuthTest, SignInScenarios) {
  // One scenario: arrange() prepares the model or the service, and the other members are what a
  // single sign-in must then send, report and store.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> requests;
    int code;  // 0: success
    std::string text;
    bool replyGiven;
    bool tokenStored;
  };
  const std::vector<Row> rows = {
      {"no key: register, then sign in", [] {}, {kRegister, kSignin}, 0, "", true, true},
      {"registered without a key",
       [this] { this->service_.us().script("/travel/api/register_client", answer("{\"rst\":\"ok\"}")); },
       {kRegister},
       20,
       "No Auth Key",
       false,
       false},
      {"414 as a number: restore, then sign in",
       [this] {
         // The key contains "+", "/" and "=", which have meanings of their own in URL-encoded
         // text. It has to come through the restore and the next sign-in unchanged.
         this->service_.addKnownDevice(hubtest::kDeviceId, "known+key/=");
         this->service_.setRegistrationRefusal414(true);
       },
       {kRegister, kRestore, kSignin},
       0,
       "",
       true,
       true},
      {"414 as text: restore, then sign in",
       [this] {
         // The device must be known to the service, or the restore that follows the scripted
         // refusal would fail as in the row after next.
         this->service_.addKnownDevice(hubtest::kDeviceId, "known+key/=");
         this->service_.us().script("/travel/api/register_client",
                                    answer("{\"rst\":\"fail\",\"error_code\":\"414\",\"err_msg\":\"known\"}"));
       },
       {kRegister, kRestore, kSignin},
       0,
       "",
       true,
       true},
      {"a failed restore ends the sign-in with its error",
       [this] { this->service_.setRegistrationRefusal414(true); },
       {kRegister, kRestore},
       23,
       "client unknown",
       true,
       false},
      {"410 for a stale key: one registration, then sign in",
       [this] { this->model()->setM_strAuthKey("stale"); },
       {kSignin, kRegister, kSignin},
       0,
       "",
       true,
       true},
      {"410 again after the registration: refused",
       [this] {
         // The second 410 is final. Without that limit a service that keeps refusing would have
         // the client register and sign in for ever.
         this->model()->setM_strAuthKey("stale");
         this->service_.setSigninRefusal410(true);
       },
       {kSignin, kRegister, kSignin},
       23,
       "client key unknown",
       true,
       false},
      {"ok without a token: success, no token",
       [this] { this->service_.us().script("/travel/api/signin_client", answer("{\"rst\":\"ok\"}")); },
       {kRegister, kSignin},
       0,
       "",
       true,
       false},
      {"another refusal",
       [this] {
         this->service_.us().script("/travel/api/signin_client",
                                    answer("{\"rst\":\"fail\",\"error_code\":500,\"err_msg\":\"busy\"}"));
       },
       {kRegister, kSignin},
       23,
       "busy",
       true,
       false},
      {"a bad reply at the only US node",
       [this] {
         // The failure is in the HTTP status, so there is no reply to hand over. The text "No
         // valid Base URL" sets a node that was tried and failed apart from "No Base URL", where
         // there was none to try.
         fakeservice::RouteScript fail;
         fail.status = 502;
         this->service_.us().script("/travel/api/signin_client", fail);
       },
       {kRegister, kSignin},
       22,
       "No valid Base URL",
       false,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from nothing: a new model, no stored key or token, no scripts and a service
    // that has forgotten the device. A key left over from one row would make the next one skip its
    // registration.
    KNSNetBasicModel::resetSharedObjectForTesting();
    for (const char* key : {"user_default_auth_key", "user_default_auth_token"}) defaults()->removeObject(key);
    service_.us().clearScripts();
    service_.forgetDevice(hubtest::kDeviceId);
    service_.setRegistrationRefusal414(false);
    service_.setSigninRefusal410(false);
    // The lookup runs before arrange(), which may set a key on the new model, and before
    // clearSent(), so that only the sign-in's own requests are listed.
    ASSERT_TRUE(lookUp());
    row.arrange();
    clearSent();
    auto outcome = signIn();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(credentialRequests(), row.requests);
    EXPECT_EQ(outcome->code(), row.code);
    if (row.code) {
      EXPECT_EQ(outcome->text(), row.text);
    }
    // A reply is passed on even with an error when the service itself refused, as with code 23.
    // Codes 20 and 22 in this table come without one.
    EXPECT_EQ(outcome->reply.isDictionary(), row.replyGiven);
    EXPECT_EQ(model()->m_strAuthToken().has_value(), row.tokenStored);
    // The token must be in the model and in the defaults, or in neither.
    EXPECT_EQ(defaults()->hasObject("user_default_auth_token"), row.tokenStored);
    if (row.tokenStored) {
      EXPECT_EQ(model()->m_strAuthToken(), service_.issuedTokens().back());
      // The key is stored encrypted, so it is decrypted before it is compared with the one the
      // service issued.
      auto stored = security::decryptText(defaults()->stringForKey("user_default_auth_key").value_or(""),
                                          security::authPassphrase());
      EXPECT_EQ(stored.value(), service_.apiKeyOf(hubtest::kDeviceId));
    }
    // The signing flag is still set while the completion runs, so the loop gets a moment to clear
    // it.
    settle(0.05);
    EXPECT_TRUE(flagsClear());
  }
}

TEST_F(AuthTest, ASuccessfulSignInTellsTheDelegateAndPostsItsNotification) {
  struct Receiver : KNSNetBasicModelDelegate {
    int signIns = 0;
    // Only a reply whose "rst" is "ok" counts, so the check below covers what the delegate was
    // given as well as that it was called.
    void didSignInClientWithData(const Value& reply) override { signIns += reply.get("rst") == Value("ok"); }
  };
  auto receiver = std::make_shared<Receiver>();
  model()->delegate = receiver;
  int posted = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      "notification_didSignInClientWithData", nullptr, [&](const foundation::Notification&) { ++posted; });
  bool signingWhenReported = false;
  model()->signinClientWithCompletionHandler(
      [&](const Value&, const KNSOptionalError&) { signingWhenReported = model()->m_bDeviceSigning; });
  // The wait is for the notification and not the completion, since the completion runs while the
  // signing flag is still set.
  runUntil([&] { return posted > 0; });
  EXPECT_EQ(receiver->signIns, 1);
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(signingWhenReported) << "the flag is cleared after the report";
  EXPECT_TRUE(flagsClear());
}

TEST_F(AuthTest, ASecondSignInWhileOneRunsIsRefusedAtOnce) {
  fakeservice::RouteScript hold;
  hold.hold = true;
  // Holding the registration's answer keeps the first sign-in in its registration step, with both
  // the signing and the registering flag set.
  service_.us().script("/travel/api/register_client", hold);
  auto first = std::make_shared<hubtest::Outcome>();
  model()->signinClientWithCompletionHandler(recordInto(first));
  ASSERT_TRUE(turnUntil([&] { return service_.us().heldCount() == 1; }));
  auto second = std::make_shared<hubtest::Outcome>();
  model()->signinClientWithCompletionHandler(recordInto(second));
  // The loop was not turned after the second call, so the refusal came from within it, on the
  // calling thread.
  ASSERT_TRUE(second->ended());
  EXPECT_TRUE(second->onCallingThread);
  EXPECT_EQ(second->code(), 100);
  EXPECT_EQ(second->text(), "Device is signing.");
  auto registration = std::make_shared<hubtest::Outcome>();
  // Registration has a flag of its own. A direct call meets the one set by the running sign-in and
  // is refused with its own text.
  model()->m_KNSNetAuth()->registerClientWithCompletionHandler(recordInto(registration));
  EXPECT_EQ(registration->code(), 100);
  EXPECT_EQ(registration->text(), "Device is registering.");
  service_.us().releaseAll();
  runUntil([&] { return first->ended(); });
  // The two refused calls must not have disturbed the first sign-in or cleared its flags for it.
  EXPECT_FALSE(first->error);
  EXPECT_TRUE(flagsClear());
}

TEST_F(AuthTest, NoUsNodeAfterTheLookupEndsWithNoBaseUrlAndClearFlags) {
  service_.setLiveNodes(false, "US", {});
  auto outcome = signIn();
  EXPECT_EQ(outcome->code(), 22);
  EXPECT_EQ(outcome->text(), "No Base URL");
  EXPECT_TRUE(flagsClear());
  auto registration = std::make_shared<hubtest::Outcome>();
  model()->m_KNSNetAuth()->registerClientWithCompletionHandler(recordInto(registration));
  // A direct registration looks for nodes first and so needs the loop. The restore below has its
  // answer as soon as the call returns.
  runUntil([&] { return registration->ended(); });
  EXPECT_EQ(registration->code(), 22);
  EXPECT_TRUE(flagsClear());
  auto restore = std::make_shared<hubtest::Outcome>();
  model()->m_KNSNetAuth()->restoreClient(hubtest::kDeviceMac, recordInto(restore));
  EXPECT_EQ(restore->code(), 22) << "at once, without a lookup";
}

TEST_F(AuthTest, NoNetworkIsRefusedAtOnce) {
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  auto outcome = std::make_shared<hubtest::Outcome>();
  model()->signinClientWithCompletionHandler(recordInto(outcome));
  // The network is checked before anything is started, so the outcome is there without turning the
  // loop.
  ASSERT_TRUE(outcome->ended());
  EXPECT_EQ(outcome->code(), 1);
  EXPECT_EQ(outcome->text(), "No Active Network Connection");
  EXPECT_TRUE(flagsClear());
}

TEST_F(AuthTest, WithoutADeviceIdentifierNothingIsSent) {
  // With the lookup done while the interfaces are still listed, a missing node cannot be the
  // reason for the failures below.
  ASSERT_TRUE(lookUp());
  net::InterfaceList::setSource([] { return std::vector<net::InterfaceRecord>{}; });
  EXPECT_FALSE(KNSDeviceIdentifier());
  clearSent();
  auto outcome = signIn();
  EXPECT_EQ(outcome->code(), 24);
  EXPECT_EQ(outcome->text(), "Unhandled error occured.");
  // Without a key the sign-in would begin with a registration, with one it goes directly to the
  // sign-in request. Both ways need the identifier and must end with code 24.
  model()->setM_strAuthKey("a key");
  auto keyed = signIn();
  EXPECT_EQ(keyed->code(), 24);
  EXPECT_TRUE(credentialRequests().empty());
  EXPECT_TRUE(flagsClear());
}

TEST_F(AuthTest, TheRestoreSendsTheIdentifiersOwnAddress) {
  EXPECT_EQ(KNSDeviceIdentifier(), hubtest::kDeviceId);
  service_.addKnownDevice(hubtest::kDeviceId, "known");
  service_.setRegistrationRefusal414(true);
  // The known device and the 414 refusal force the sign-in through a restore, the request that
  // carries the address.
  auto outcome = signIn();
  ASSERT_FALSE(outcome->error);
  bool restored = false;
  for (const auto& request : service_.us().requests()) {
    if (request.path != "/travel/api/restore_client") continue;
    restored = true;
    EXPECT_EQ(request.field("mac_addr"), hubtest::kDeviceMac);
    EXPECT_EQ(request.field("client_id"), hubtest::kDeviceId);
  }
  // Without this check the test would pass if no restore had been sent, as the loop would then
  // have compared nothing.
  EXPECT_TRUE(restored);
}

// The two calls without interfaces list them each time, which makes 2. The third call lists again,
// finds the address and makes it 3. The fourth returns the kept address, so the count stays at 3.
TEST_F(AuthTest, TheAddressIsKeptOnceFoundAndListedAgainWhileThereIsNone) {
  net::InterfaceList::setSource([] { return std::vector<net::InterfaceRecord>{}; });
  EXPECT_EQ(DeviceMacAddress::getDeviceMacAddress(), "00:00:00:00:00:00");
  EXPECT_EQ(DeviceMacAddress::getDeviceMacAddress(), "00:00:00:00:00:00");
  EXPECT_EQ(DeviceMacAddress::listingCount(), 2u);
  net::InterfaceList::setSource(hubtest::deviceInterfaces);
  EXPECT_EQ(DeviceMacAddress::getDeviceMacAddress(), hubtest::kDeviceMac);
  EXPECT_EQ(DeviceMacAddress::getDeviceMacAddress(), hubtest::kDeviceMac);
  EXPECT_EQ(DeviceMacAddress::listingCount(), 3u);
  auto tables = DeviceMacAddress::tables();
  ASSERT_EQ(tables.nextAddr, 1u);
  EXPECT_EQ(tables.g_if_names[0], "eth0");
  EXPECT_EQ(tables.g_ip_names[0], "10.0.0.2");
  EXPECT_EQ(tables.g_hw_addrs[0], hubtest::kDeviceMac);
}

TEST_F(AuthTest, TheInterfaceTablesHoldAtMostThirtyTwo) {
  net::InterfaceList::setSource([] {
    std::vector<net::InterfaceRecord> records;
    // Forty interfaces are more than the tables hold. The first 32 fill them and the other 8 must
    // be dropped without writing past the end.
    for (int i = 0; i < 40; ++i) {
      records.push_back({"eth" + std::to_string(i),
                         0x1 | 0x40,
                         net::InterfaceRecord::Family::IPv4,
                         0x0A000000u + static_cast<unsigned>(i),
                         {}});
    }
    return records;
  });
  // The records are all IPv4 entries with no hardware address, so the result is the all-zero
  // address even though the tables are full.
  EXPECT_EQ(DeviceMacAddress::getDeviceMacAddress(), "00:00:00:00:00:00");
  EXPECT_EQ(DeviceMacAddress::tables().nextAddr, 32u);
}

}  // namespace
