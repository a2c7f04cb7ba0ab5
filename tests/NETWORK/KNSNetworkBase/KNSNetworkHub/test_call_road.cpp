/*
 * Drives KNSNetBaseAPI::postWithParam against a fake service on a virtual clock, following a call
 * from lookup and sign-in to its one completion. A test brings the model to a known state, scripts
 * the nodes or the network, posts, turns the loop until the recorded outcome has ended, and then
 * compares the outcome with the requests the fake saw. Node scripts, the shared model, the stored
 * defaults and the API object's retry flag carry state from one call to the next, so order
 * matters: the healthy lookup and sign-in usually come first, the disturbance second, the call
 * last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "platform/foundation/NotificationCenter.h"

using foundation::Value;

namespace {

constexpr const char* kMethod = "share_support_site_list";
constexpr const char* kGallery = "POST /gallery/api/json";

// A script with times = 1 gives way afterwards, so a replay meets the fake's ordinary answer; the
// 415 row below depends on that. The default is for answers that must hold for the whole call.
fakeservice::RouteScript reply(int status, const std::string& body, int times = -1) {
  fakeservice::RouteScript script;
  script.status = status;
  script.body = body;
  script.times = times;
  return script;
}

// The number decides whether two calls count as equal: param(1) twice makes a duplicate, while
// param(0) to param(7) are eight different calls.
Value param(int n = 1) {
  Value p = Value::dictionary();
  p.set("n", n);
  return p;
}

// Two "SRS" nodes behind one API object, on the virtual clock.
class CallRoadTest : public hubtest::HubTest {
 protected:
  // The second node is added in the constructor, so it already belongs to the service when SetUp
  // runs.
  CallRoadTest() { second_ = &service_.addNode("SRS"); }

  void SetUp() override {
    // The clock is chosen before the base SetUp, so what that sets up already finds the virtual
    // one.
    useVirtualClock();
    HubTest::SetUp();
    api_ = std::make_shared<KNSNetBaseAPI>("SRS", "/gallery/api/json");
  }

  // Leaves a looked-up, signed-in model and an empty request log, so later counts cover the call
  // under test alone. A failed ASSERT here leaves only this helper; the test body goes on with the
  // failure recorded.
  void ready() {
    ASSERT_TRUE(lookUp());
    ASSERT_FALSE(signIn()->error);
    clearSent();
  }

  // Returns without turning the loop, so a test can look at the call while it is under way or post
  // from another thread.
  std::shared_ptr<hubtest::Outcome> post(const Value& p, const std::string& method = kMethod) {
    auto outcome = std::make_shared<hubtest::Outcome>();
    api_->postWithParam(p, method, true, recordInto(outcome));
    return outcome;
  }
  std::shared_ptr<hubtest::Outcome> call(const Value& p) {
    auto outcome = post(p);
    runUntil([&] { return outcome->ended(); });
    // Goes on turning for a moment after the end, so that a second completion would arrive and be
    // caught by the count below.
    settle(0.05);
    EXPECT_EQ(outcome->calls, 1);
    return outcome;
  }
  // Counts exact matches of method and path, such as "POST /gallery/api/json", over both nodes
  // together; requestCount on a node tells them apart.
  std::size_t count(const std::string& path) {
    std::size_t n = 0;
    for (const auto& sentPath : sentPaths()) n += sentPath == path;
    return n;
  }
  std::vector<double> timesOf(const std::string& path) {
    std::vector<double> times;
    auto paths = sentPaths();
    auto all = sent();
    // The two lists are matched by index, which holds only while nothing is sent between taking
    // one and the other.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i] == path) times.push_back(all[i].clockTime);
    }
    return times;
  }

  // Not owned: it is the address of the node that service_ handed out.
  fakeservice::FakeNode* second_ = nullptr;
  std::shared_ptr<KNSNetBaseAPI> api_;
};

// There is no ready() here, so the call itself must bring about everything before it: one lookup,
// five probes, a registration and a sign-in, then the call, 1 + 5 + 1 + 1 + 1 = 9 requests.
TEST_F(CallRoadTest, AFreshDevicesFirstCallSignsInThroughALookupAndARegistration) {
  double signedInAt = -1;
  // Notes the virtual time of the sign-in, from which the 0.2 s wait of the replay is measured
  // below.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      "notification_didSignInClientWithData", nullptr,
      [&](const foundation::Notification&) { signedInAt = foundation::Clock::current()->now(); });
  auto outcome = call(param());
  ASSERT_FALSE(outcome->error) << outcome->text();
  EXPECT_EQ(outcome->reply.get("rst"), Value("ok"));

  auto paths = sentPaths();
  ASSERT_EQ(paths.size(), 9u);
  EXPECT_EQ(paths[0], "GET /get_system_live_nodes");
  // A probe's path does not name its node, so the loop fixes the number of probes but not their
  // order.
  for (std::size_t i = 1; i <= 5; ++i) EXPECT_EQ(paths[i], "GET /") << "the probes of US, SRS, SRS-2, GC and ET";
  EXPECT_EQ(paths[6], std::string("POST /travel/api/register_client/") + hubtest::kDeviceId);
  EXPECT_EQ(paths[7], "POST /travel/api/signin_client");
  EXPECT_EQ(paths[8], kGallery);
  EXPECT_EQ(sent()[7].timeout, 20.0);
  EXPECT_EQ(sent()[8].timeout, 20.0);
  // A new token has to reach both the model and the defaults; the stored copy is what a later
  // start reads.
  EXPECT_EQ(model()->m_strAuthToken(), service_.issuedTokens().back());
  EXPECT_EQ(defaults()->stringForKey("user_default_auth_token"), service_.issuedTokens().back());
  // The replay met the sign-in still running and waited 0.2 s.
  EXPECT_NEAR(sent()[8].clockTime - signedInAt, 0.2, 1e-6);

  auto envelopes = service_.envelopes("SRS");
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_TRUE(std::regex_match(envelopes[0].get("id").asString(), std::regex("[0-9]+\\.[0-9]{6}")));
  EXPECT_EQ(envelopes[0].get("method"), Value(kMethod));
  EXPECT_EQ(envelopes[0].get("params").at(0), param());
  EXPECT_EQ(envelopes[0].get("auth").get("auth_id"), Value(hubtest::kDeviceId));
  EXPECT_TRUE(flagsClear());
}

// Each row is one answer of the first node and what the call makes of it. The status limit shows
// in two neighbours: 400 with a JSON body is taken as a reply, while 401 with the same body moves
// on to the second node. A refusal or a body without JSON is final and is not tried elsewhere.
TEST_F(CallRoadTest, RepliesAndFailures) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    // With one node there is nothing to fail over to, so the node's failure becomes the call's own
    // error.
    bool onlyFirstNode;
    // Whether a reply dictionary reaches the completion. It does not exclude an error: the refusal
    // row delivers both the reply and code 23.
    bool reply;
    // An empty domain with code 0 stands for a call without an error.
    std::string domain;
    int code;
    std::string text;
    // Gallery requests counted at each node. A stopped node counts none, so failing over from it
    // gives 0 and 1, while failing over from a 401 gives 1 and 1.
    std::size_t atFirst, atSecond;
    // True for the rows that run out of nodes, since that makes the call start a lookup by itself.
    bool lookupStarted;
  };
  auto& first = service_.srs();
  const std::vector<Row> rows = {
      {"200 ok", [] {}, false, true, "", 0, "", 1, 0, false},
      {"400 ok", [&] { first.script("/gallery/api/json", reply(400, "{\"rst\":\"ok\"}")); }, false, true, "", 0, "", 1,
       0, false},
      {"401 fails over", [&] { first.script("/gallery/api/json", reply(401, "{\"rst\":\"ok\"}")); }, false, true, "", 0,
       "", 1, 1, false},
      {"500 on the only node", [&] { first.script("/gallery/api/json", reply(500, "{}")); }, true, false,
       KNSNetworkRequestErrorDomain, 22, "No valid Base URL", 1, 0, true},
      {"200 without JSON", [&] { first.script("/gallery/api/json", reply(200, "<html></html>")); }, false, false,
       KNSNetworkRequestErrorDomain, 23, "", 1, 0, false},
      {"a refusal with its message",
       [&] {
         first.script("/gallery/api/json", reply(200, "{\"rst\":\"fail\",\"error_code\":7,\"err_msg\":\"nope\"}"));
       },
       false, true, KNSNetworkRequestErrorDomain, 23, "nope", 1, 0, false},
      {"a stopped node fails over", [&] { first.stop(); }, false, true, "", 0, "", 0, 1, false},
      {"a stopped last node", [&] { first.stop(); }, true, false, net::kHttpClientErrorDomain,
       static_cast<int>(net::HttpErrorCode::Connect), "", 0, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A row that failed on its last node started a lookup of its own: it ends before this row's
    // lookup, which it would otherwise refuse as busy (and then rewrite this row's nodes).
    turnUntil([&] { return !model()->m_bLookingUpServer; });
    first.clearScripts();
    // An earlier row may have stopped this node. It must run again before its base URL is read for
    // the entries below.
    ASSERT_TRUE(first.isRunning() || first.restart());
    first.clearLog();
    second_->clearLog();
    std::vector<fakeservice::NodeEntry> entries = {{"srs-1", first.baseUrl()}};
    if (!row.onlyFirstNode) entries.push_back({"srs-2", second_->baseUrl()});
    service_.setLiveNodes(false, "SRS", entries);
    // Both the model and the nodes remembered in the defaults are dropped, so that ready() works
    // from this row's entries and not from those of the row before.
    KNSNetBasicModel::resetSharedObjectForTesting();
    for (const char* key :
         {"content_of_SRS_wifi", "baseurl_of_SRS_wifi", "lookup_SRS.srs-1_wifi", "lookup_SRS.srs-2_wifi"}) {
      defaults()->removeObject(key);
    }
    ready();
    // Comes after ready(), so the disturbance hits the call and not the probe or the sign-in that
    // precede it.
    row.arrange();
    auto outcome = call(param());
    EXPECT_EQ(outcome->reply.isDictionary(), row.reply);
    EXPECT_EQ(outcome->domain(), row.domain);
    EXPECT_EQ(outcome->code(), row.code);
    // Only the hub's own texts are compared; for an error of the HTTP client the domain and code
    // are enough.
    if (row.domain == KNSNetworkRequestErrorDomain) {
      EXPECT_EQ(outcome->text(), row.text);
    }
    EXPECT_EQ(first.requestCount("/gallery/api/json"), row.atFirst);
    EXPECT_EQ(second_->requestCount("/gallery/api/json"), row.atSecond);
    EXPECT_EQ(count("GET /get_system_live_nodes") > 0, row.lookupStarted);
    EXPECT_TRUE(api_->m_bShouldRetry);
  }
}

TEST_F(CallRoadTest, ATokenErrorSignsInOnceAndReplaysTwoSecondsLater) {
  ready();
  // The fresh token is refused as well, so the replay fails like the first try. The call must then
  // end with code 21 after two posts and one sign-in instead of signing in again and again.
  service_.setRejectAllTokens(true);
  auto outcome = call(param());
  EXPECT_TRUE(outcome->reply.isNull());
  EXPECT_EQ(outcome->code(), 21);
  EXPECT_EQ(outcome->text(), "Auth Token Error");
  EXPECT_EQ(count("POST /travel/api/signin_client"), 1u) << "no second re-sign-in";
  auto calls = timesOf(kGallery);
  auto signins = timesOf("POST /travel/api/signin_client");
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(signins.size(), 1u);
  // The replay may not come before 2 s, apart from rounding, and must come within a millisecond
  // after. So narrow a window is possible because the clock is virtual.
  EXPECT_GE(calls[1] - calls[0], 2.0 - 1e-6);
  EXPECT_LT(calls[1] - calls[0], 2.0 + 1e-3);
  EXPECT_TRUE(api_->m_bShouldRetry) << "armed again by the report";
}

// The rows reach the same road in two ways: the first only scripts a single refusal with the code
// as text, the second really revokes the token and has the fake answer with the number 416. Both
// expect one sign-in and two posts.
TEST_F(CallRoadTest, ATokenErrorAsTextOrAs416ReplaysWithTheNewToken) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Row> rows = {
      {"415 as text",
       [&] { service_.srs().script("/gallery/api/json", reply(200, "{\"rst\":\"fail\",\"error_code\":\"415\"}", 1)); }},
      {"416 as a number",
       [&] {
         service_.setTokenErrorCode(416);
         service_.revokeTokens();
       }},
  };
  ready();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    // Cleared in each row because the sign-in state is shared and only the requests of this row
    // are to be counted.
    clearSent();
    auto outcome = call(param());
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(count("POST /travel/api/signin_client"), 1u);
    EXPECT_EQ(count(kGallery), 2u);
    EXPECT_EQ(model()->m_strAuthToken(), service_.issuedTokens().back());
  }
}

TEST_F(CallRoadTest, AnUnknownKeyAtTheReSignInRegistersAndReplays) {
  ready();
  service_.revokeTokens();
  // The code comes as text, "410", and is given to two sign-ins; a later one gets the fake's
  // ordinary answer, which lets the call succeed in the end.
  service_.us().script("/travel/api/signin_client",
                       reply(200, "{\"rst\":\"fail\",\"error_code\":\"410\",\"err_msg\":\"key unknown\"}", 2));
  auto outcome = call(param());
  EXPECT_FALSE(outcome->error) << outcome->text();
  EXPECT_GE(count(std::string("POST /travel/api/register_client/") + hubtest::kDeviceId), 1u);
  // The refusal reaches the call while its sign-in still counts as running, so the sign-in without
  // a key waits 0.2 s; the call meets the stale token once more and then registers through it.
  EXPECT_EQ(count(kGallery), 3u);
  EXPECT_EQ(count("POST /travel/api/restore_client"), 2u);
  // The key kept by the model must be the one the service holds for this device, or the next
  // sign-in would be refused again.
  EXPECT_EQ(model()->m_strAuthKey(), service_.apiKeyOf(hubtest::kDeviceId));
  EXPECT_TRUE(flagsClear());
}

TEST_F(CallRoadTest, NoNetworkIsRefusedOnTheCallingThread) {
  ready();
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  std::shared_ptr<hubtest::Outcome> outcome;
  std::thread caller([&] { outcome = post(param()); });
  // After the join the outcome is checked without turning the loop, so the completion must have
  // run inside post() itself.
  caller.join();
  ASSERT_TRUE(outcome->ended());
  EXPECT_TRUE(outcome->onCallingThread);
  EXPECT_EQ(outcome->code(), 1);
  EXPECT_EQ(outcome->text(), "No Active Network Connection");
  EXPECT_FALSE(api_->m_queue()) << "no queue before a call passes the network gate";
}

TEST_F(CallRoadTest, AnEqualDictionaryIsRefusedWhileTheFirstIsUnderWay) {
  ready();
  fakeservice::RouteScript hold;
  // Holding the reply keeps the first call under way for as long as the test needs.
  hold.hold = true;
  service_.srs().script("/gallery/api/json", hold);
  auto first = post(param(1));
  // Waits until the node has the request, so the duplicates surely meet a call that is in
  // progress.
  ASSERT_TRUE(turnUntil([&] { return service_.srs().heldCount() == 1; }));

  std::vector<std::shared_ptr<hubtest::Outcome>> duplicates(100);
  std::thread caller([&] {
    // The main thread sits in join() meanwhile, so these refusals cannot depend on its loop.
    for (auto& duplicate : duplicates) duplicate = post(param(1));
  });
  caller.join();
  for (const auto& duplicate : duplicates) {
    ASSERT_TRUE(duplicate->ended());
    EXPECT_TRUE(duplicate->onCallingThread);
    EXPECT_EQ(duplicate->code(), 100);
    EXPECT_EQ(duplicate->text(), "Request is in process");
  }
  // Without a dictionary a call is never a duplicate.
  auto bare1 = post(Value());
  auto bare2 = post(Value());
  // Three are held: the first call and the two without a dictionary. None of the hundred
  // duplicates got through.
  ASSERT_TRUE(turnUntil([&] { return service_.srs().heldCount() == 3; }));
  EXPECT_FALSE(bare1->ended());
  EXPECT_FALSE(bare2->ended());
  // The script goes before the release, or the next request to this node would be held as well.
  service_.srs().clearScripts();
  service_.srs().releaseAll();
  runUntil([&] { return first->ended() && bare1->ended() && bare2->ended(); });
  EXPECT_FALSE(first->error);
  EXPECT_FALSE(bare1->error);
  // After the first has ended, the same dictionary is sent.
  EXPECT_FALSE(call(param(1))->error);
  // Checked again at the end, when the first call's completion has run, in case that also reached
  // a duplicate.
  for (const auto& duplicate : duplicates) EXPECT_EQ(duplicate->calls, 1);
}

TEST_F(CallRoadTest, AtMostSevenRequestsOfOneObjectReachTheNode) {
  ready();
  fakeservice::RouteScript hold;
  hold.hold = true;
  service_.srs().script("/gallery/api/json", hold);
  std::vector<std::shared_ptr<hubtest::Outcome>> outcomes;
  // The eight dictionaries differ, so the duplicate guard stays out of it and only the limit of
  // the queue acts.
  for (int i = 0; i < 8; ++i) outcomes.push_back(post(param(i)));
  ASSERT_TRUE(turnUntil([&] { return service_.srs().heldCount() == 7; }));
  // Gives the eighth request time to slip through before the count is taken again.
  settle(0.2);
  EXPECT_EQ(service_.srs().heldCount(), 7u);
  EXPECT_EQ(api_->m_queue()->waitingCount(), 1u);
  service_.srs().clearScripts();
  service_.srs().releaseAll();
  runUntil([&] {
    for (const auto& outcome : outcomes) {
      if (!outcome->ended()) return false;
    }
    return true;
  });
  // The highest number over the whole run, which also covers the moment when the eighth call is
  // let in.
  EXPECT_EQ(service_.srs().maxInFlight(), 7u);
  for (const auto& outcome : outcomes) EXPECT_FALSE(outcome->error);
}

TEST_F(CallRoadTest, ACancelledCallReportsTheCancellationAndLeavesTheGuard) {
  ready();
  fakeservice::RouteScript hold;
  hold.hold = true;
  service_.srs().script("/gallery/api/json", hold);
  auto outcome = post(param());
  ASSERT_TRUE(turnUntil([&] { return service_.srs().heldCount() == 1; }));
  // Set to false by hand so the check below can show that reporting a cancellation leaves the flag
  // alone, whereas the report of a token error arms it again.
  api_->m_bShouldRetry = false;
  api_->cancelRequest();
  runUntil([&] { return outcome->ended(); });
  EXPECT_EQ(outcome->domain(), net::kHttpClientErrorDomain);
  EXPECT_EQ(outcome->code(), 4);
  EXPECT_FALSE(api_->m_bShouldRetry);
  // The node now answers a request that was already cancelled; that late reply must not complete
  // the call a second time.
  service_.srs().releaseAll();
  settle(0.05);
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(second_->requestCount("/gallery/api/json"), 0u) << "a cancellation is no reason to fail over";
}

// The sign-in succeeds but its reply has no token. The code is 21, as for a refused token, and
// only the text tells the two apart.
TEST_F(CallRoadTest, NoTokenAfterTheSignInEndsWithNoAuthToken) {
  ASSERT_TRUE(lookUp());
  service_.us().script("/travel/api/signin_client", reply(200, "{\"rst\":\"ok\"}"));
  auto outcome = call(param());
  EXPECT_EQ(outcome->code(), 21);
  EXPECT_EQ(outcome->text(), "No Auth Token");
  EXPECT_TRUE(flagsClear());
}

// No node serves the type "XX". The call tries one lookup of its own and then gives up with code
// 22; the text "No Base URL" differs from "No valid Base URL", which is reported when the known
// node has failed.
TEST_F(CallRoadTest, NoNodeOfTheTypeEndsWithNoBaseUrl) {
  ready();
  auto gc = std::make_shared<KNSNetBaseAPI>("XX", "/api/json");
  auto outcome = std::make_shared<hubtest::Outcome>();
  gc->postWithParam(param(), kMethod, true, recordInto(outcome));
  runUntil([&] { return outcome->ended(); });
  EXPECT_EQ(outcome->code(), 22);
  EXPECT_EQ(outcome->text(), "No Base URL");
  EXPECT_EQ(count("GET /get_system_live_nodes"), 1u);
}

}  // namespace

namespace {

TEST_F(CallRoadTest, WithoutADeviceIdentifierNoCallIsSent) {
  ready();
  // Emptied only after ready(), because the sign-in there needs the identifier itself. With no
  // interface to take it from, the call ends before anything is posted.
  net::InterfaceList::setSource([] { return std::vector<net::InterfaceRecord>{}; });
  auto outcome = call(param());
  EXPECT_EQ(outcome->code(), 24);
  EXPECT_EQ(outcome->text(), "Unhandled error occured.");
  EXPECT_EQ(count(kGallery), 0u);
  EXPECT_TRUE(api_->m_bShouldRetry);
}

}  // namespace
