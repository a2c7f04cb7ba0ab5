/*
 * Runs the hub model's search for node addresses against fake lookup servers and checks which were
 * asked, in what order, and what was kept. A test prepares the stored index, the server replies or
 * the network status, starts a lookup, turns the run loop until the completion fires, and then
 * compares the request log with the defaults and the model's flags. The stored index and server
 * list carry over from one lookup to the next within a test, so tests that look up twice clear the
 * request log in between.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSServerNodes/KNSServerNode.h"

using foundation::Value;

namespace {

class LookupTest : public hubtest::HubTest {
 protected:
  // The ring tests count on indexes 0, 1 and 2 being there, hence the 3.
  LookupTest() : HubTest(3) {}

  std::size_t lookupRequests() {
    std::size_t count = 0;
    // The comparison adds 1 or 0. Because it looks for a substring, the mobile data path, which
    // continues with _3g, is counted too.
    for (const auto& path : sentPaths()) count += path.find("/get_system_live_nodes") != std::string::npos;
    return count;
  }
  // The lookup servers the client asked, by index, in order.
  std::vector<int> askedServers() {
    std::vector<int> asked;
    auto urls = service_.lookupBaseUrls();
    for (const auto& request : sent()) {
      for (std::size_t i = 0; i < urls.size(); ++i) {
        // rfind from position 0 tests for a prefix. The slash after the base URL keeps a server on
        // port 80 from matching one on port 8080.
        if (request.url.rfind(urls[i] + "/get_system_live_nodes", 0) == 0) asked.push_back(static_cast<int>(i));
      }
    }
    return asked;
  }
  // Bypasses the stored index and the environment's list, since the caller passes both, and
  // returns only once the completion has run.
  std::shared_ptr<hubtest::Outcome> lookUpWith(std::vector<std::string> urls, std::size_t index) {
    auto outcome = std::make_shared<hubtest::Outcome>();
    model()->lookupBaseURLWithLookupURLs(std::move(urls), index, recordInto(outcome));
    runUntil([&] { return outcome->ended(); });
    return outcome;
  }
};

TEST_F(LookupTest, TheRingStartsAtTheStoredIndexAndMovesItToTheFirstGoodServer) {
  defaults()->setInteger("index_of_lookupurl", 1);
  // With server 1 down, the ring goes on from 1 to 2 and never reaches 0. The stopped server still
  // shows in askedServers() because sent() records what the client tried.
  service_.lookup(1).stop();
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(askedServers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(defaults()->integerForKey("index_of_lookupurl"), 2);
  EXPECT_TRUE(defaults()->dictionaryForKey("server_list").has("data"));
  EXPECT_TRUE(model()->getBaseUrlOfType("SRS"));
  EXPECT_TRUE(flagsClear());
  // Without this the second check would see 1, 2, 2 instead of the single request to server 2.
  clearSent();
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(askedServers(), (std::vector<int>{2}));
}

TEST_F(LookupTest, AStoredIndexBeyondTheListStartsAtTheFirstServer) {
  writeEnvironments({{"real_web", {service_.lookup(0).baseUrl(), service_.lookup(1).baseUrl()}}});
  model()->setLookupBaseUrlToServerEnvironment("real_web");
  // The environment lists two servers, so only 0 and 1 are valid. From 5 the ring falls back to 0,
  // and the good reply overwrites the stored 5 with 0.
  defaults()->setInteger("index_of_lookupurl", 5);
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(askedServers(), (std::vector<int>{0}));
  EXPECT_EQ(defaults()->integerForKey("index_of_lookupurl"), 0);
  EXPECT_TRUE(model()->getBaseUrlOfType("US"));
}

TEST_F(LookupTest, TheRingTriesEachServerOnceWhateverTheModelsIndexBecomes) {
  // With every server down the ring has to run to its end, which is where a disturbed index would
  // show.
  for (int i = 0; i < 3; ++i) service_.lookup(i).stop();
  bool ended = false;
  model()->lookupBaseURLWithCompletionHandler([&] { ended = true; });
  // Another lookup's start writes the model's index while this ring runs.
  model()->m_iIndexLookupURL = 9;
  runUntil([&] { return ended; });
  // Leaves time for a surplus request after the completion, so the list below proves that the ring
  // stopped after three.
  settle(0.2);
  EXPECT_EQ(askedServers(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(flagsClear());
}

TEST_F(LookupTest, RepliesThatCountAsGood) {
  struct Row {
    const char* name;
    int status;
    const char* body;
    bool good;
  };
  // Status and body both decide: the same JSON is good with 400 and bad with 500, while 200 does
  // not save a body that is not JSON. An array is enough, although it holds no nodes.
  const Row rows[] = {{"400 with JSON", 400, "{\"data\":{}}", true},
                      {"200 without JSON", 200, "<html>", false},
                      {"500 with JSON", 500, "{\"data\":{}}", false},
                      {"a JSON array", 200, "[1,2]", true}};
  for (const auto& row : rows) {
    fakeservice::RouteScript script;
    script.status = row.status;
    script.body = row.body;
    script.times = 1;
    service_.lookup(0).script("/get_system_live_nodes", script);
    // An index left by an earlier good row would hide whether this row stored one, so each row
    // starts without the key.
    defaults()->removeObject("index_of_lookupurl");
    // With a single URL the ring has no other server to turn to, so a bad reply leads straight to
    // error 22.
    auto outcome = lookUpWith({service_.lookup(0).baseUrl()}, 0);
    EXPECT_EQ(outcome->calls, 1) << row.name;
    if (row.good) {
      EXPECT_FALSE(outcome->error) << row.name;
      EXPECT_EQ(defaults()->integerForKey("index_of_lookupurl"), 0) << row.name;
      EXPECT_TRUE(defaults()->hasObject("index_of_lookupurl")) << row.name;
    } else {
      // Never a failure without an error.
      EXPECT_TRUE(outcome->reply.isNull()) << row.name;
      EXPECT_EQ(outcome->code(), 22) << row.name;
      EXPECT_EQ(outcome->text(), "No valid Base URL") << row.name;
      EXPECT_FALSE(defaults()->hasObject("index_of_lookupurl")) << row.name;
    }
    EXPECT_TRUE(flagsClear()) << row.name;
  }
}

TEST_F(LookupTest, AGoodReplyWhoseDataIsNoObjectTouchesNoNode) {
  fakeservice::RouteScript script;
  script.status = 200;
  // The data is an array where an object is expected. The lookup still succeeds and the reply is
  // stored, but SRS gets no address.
  script.body = "{\"data\":[{\"node_id\":\"x\"}],\"rst\":null}";
  service_.lookup(0).script("/get_system_live_nodes", script);
  ASSERT_TRUE(lookUp());
  EXPECT_FALSE(model()->getBaseUrlOfType("SRS"));
  EXPECT_TRUE(defaults()->hasObject("server_list"));
  EXPECT_FALSE(defaults()->dictionaryForKey("server_list").has("rst")) << "a null is not stored";
}

TEST_F(LookupTest, ASecondLookupIsRefusedAndStillCompletes) {
  fakeservice::RouteScript hold;
  // Keeps the first lookup unanswered, and so in process, until releaseAll().
  hold.hold = true;
  service_.lookup(0).script("/get_system_live_nodes", hold);
  bool first = false;
  model()->lookupBaseURLWithCompletionHandler([&] { first = true; });
  auto refused = std::make_shared<hubtest::Outcome>();
  model()->lookupBaseURLWithLookupURLs(service_.lookupBaseUrls(), 0, recordInto(refused));
  // The run loop has not been turned since the call, so this holds only if the refusal completes
  // inside the call itself.
  ASSERT_TRUE(refused->ended());
  EXPECT_TRUE(refused->onCallingThread);
  EXPECT_EQ(refused->code(), 100);
  EXPECT_EQ(refused->text(), "Lookup Request is in process");
  bool second = false;
  // This handler takes no error, so a caller using it cannot tell a refusal from a finished
  // lookup.
  model()->lookupBaseURLWithCompletionHandler([&] { second = true; });
  EXPECT_TRUE(second) << "the refused lookup completes at once";
  // The first request must have reached the server before releaseAll(), or there would be nothing
  // to release.
  ASSERT_TRUE(service_.lookup(0).waitForHeld(1, 10));
  service_.lookup(0).releaseAll();
  runUntil([&] { return first; });
  EXPECT_TRUE(flagsClear());
}

TEST_F(LookupTest, AnEmptyListSendsNothingAndLeavesTheFlagClear) {
  writeEnvironments({{"real_web", {}}});
  model()->setLookupBaseUrlToServerEnvironment("real_web");
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(lookupRequests(), 0u);
  EXPECT_TRUE(flagsClear());
  // An empty ring ends with neither error nor reply, unlike a ring whose servers all failed, which
  // ends with code 22.
  auto outcome = lookUpWith({}, 0);
  EXPECT_FALSE(outcome->error);
  EXPECT_TRUE(outcome->reply.isNull());
}

TEST_F(LookupTest, MobileDataUsesItsOwnPathAndRecordsAndLeavesWifiAlone) {
  ASSERT_TRUE(lookUp());
  auto wifi = defaults()->dictionaryForKey("lookup_SRS.srs-1_wifi");
  ASSERT_FALSE(wifi.isNull());
  service_.setLiveNodes(true, "SRS", {{"srs-1", "https://mobile.invalid"}});
  // The Wi-Fi index is set to 1 so that it differs from the 0 the mobile lookup stores under its
  // own key; a shared key would show at once.
  defaults()->setInteger("index_of_lookupurl", 1);
  net::Reachability::setStatus(net::NetworkStatus::ReachableViaMobileData);
  clearSent();
  ASSERT_TRUE(lookUp());
  EXPECT_TRUE(model()->m_b3G);
  EXPECT_EQ(sentPaths().at(0), "GET /get_system_live_nodes_3g");
  EXPECT_EQ(defaults()->integerForKey("index_of_lookupurl_3g"), 0);
  EXPECT_EQ(defaults()->integerForKey("index_of_lookupurl"), 1);
  EXPECT_TRUE(defaults()->hasObject("server_list_3g"));
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), "https://mobile.invalid");
  EXPECT_EQ(defaults()->dictionaryForKey("lookup_SRS.srs-1_wifi").get("base_url"), wifi.get("base_url"));
  // No network at the start of a lookup keeps the kind.
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  // The flag is still true from the mobile lookup, and an unreachable network must not turn it
  // back to Wi-Fi.
  ASSERT_TRUE(lookUp());
  EXPECT_TRUE(model()->m_b3G);
}

}  // namespace
