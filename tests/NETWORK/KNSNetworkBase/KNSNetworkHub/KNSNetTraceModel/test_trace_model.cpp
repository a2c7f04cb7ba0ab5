// The action-timing trace store: the running mean and its classes, the report records, the
// reports to the fake "ET" node (at start, deleted on "ok", kept otherwise, none without a
// network, never waited for), the store's file, and the zlib helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetTraceModel/KNSNetTraceModel.h"
#include "platform/foundation/Json.h"

namespace {

using foundation::Value;
using Item = KNSNetTraceModel::TraceItem;

// Gives each test a fresh trace store over the home's bundle directory and a virtual clock, so a
// test can record a 40 s action without waiting for it. Tests look at the store through item() and
// at what reached the fake node through reports() and reportsReceived().
class TraceTest : public hubtest::HubTest {
 protected:
  void SetUp() override {
    clock = useVirtualClock();
    HubTest::SetUp();
    // KAPP_RESOURCES must name the directory that holds the store's model file. Without it the
    // fatal assertion ends the set-up and the test body does not run.
    const char* resources = std::getenv("KAPP_RESOURCES");
    ASSERT_TRUE(resources);
    home_.writeFile("bundle/KNSNetTraceModel.json",
                    testsupport::readWholeFile(std::string(resources) + "/KNSNetTraceModel.json"));
    // The reset comes last, so that the first trace() of a test creates its store with the model
    // file already in place.
    KNSNetTraceModel::resetSharedObjectForTesting();
  }
  void TearDown() override {
    KNSNetTraceModel::resetSharedObjectForTesting();
    HubTest::TearDown();
  }

  // Asks for the shared object on each call instead of keeping a pointer, so that after a reset
  // the next call starts a new store.
  std::shared_ptr<KNSNetTraceModel> trace() { return KNSNetTraceModel::sharedObject(); }
  // One run of `seconds` of the action on the virtual clock.
  void run(const std::string& action, double seconds, const Value& environment = {}) {
    trace()->startTraceWithAction(action, environment);
    // Only the virtual clock moves between start and end, so the measured length is the given
    // number of seconds.
    clock->advance(seconds);
    trace()->endTraceWithAction(action);
  }
  // Returns a copy of the first record of that action. An empty result is how the tests see that a
  // record was deleted or never kept.
  std::optional<Item> item(const std::string& action) {
    for (const Item& i : trace()->traceItems())
      if (i.action == action) return i;
    return std::nullopt;
  }
  // Counts what the node has logged since its last clearLog().
  size_t reportsReceived() { return service_.et().requestCount(fakeservice::FakeService::kTracePath); }
  // The records the node received, in order.
  std::vector<Value> reports() {
    std::vector<Value> found;
    for (const auto& request : service_.et().requests())
      if (request.path == fakeservice::FakeService::kTracePath)
        found.push_back(foundation::Json::parse(request.field("data")).value());
    return found;
  }

  std::shared_ptr<foundation::VirtualClock> clock;
};

// A mean below 3 s leaves no record, one from 3 s up has class 1 and one from 30 s up has class 2.
// For "eight-two" the mean is (8 * 1 + 2) / 2 = 5 with a count of 2. For "five-half" it is (5 +
// 0.5) / 2 = 2.75, so the second run removes the record the first one left. "slow-then" goes from
// 31 to (31 + 29) / 2 = 30 and then (30 * 2 + 30) / 3 = 30, which is still class 2.
TEST_F(TraceTest, TheTrueRunningMeanAndItsClasses) {
  struct Row {
    const char* action;
    std::vector<double> runs;
    std::optional<float> mean;  // none: the record is gone
    int errorCode;
    int count;
  };
  const Row rows[] = {
      {"five", {5}, 5.0f, 1, 1},     // a first run counts whole
      {"eight", {8}, 8.0f, 1, 1},    //
      {"three", {3.0}, 3.0f, 1, 1},  // exactly 3.0 s is slow
      {"forty", {40}, 40.0f, 2, 1},  //
      {"quick", {2.5}, std::nullopt, 0, 0},
      {"eight-two", {8, 2}, 5.0f, 1, 2},  // a second run folds in by the count
      {"five-half", {5, 0.5}, std::nullopt, 0, 0},
      {"slow-then", {31, 29, 30}, 30.0f, 2, 3},
  };
  // All runs are made before anything is checked, so the records of different actions are in the
  // store together and must not mix.
  for (const Row& row : rows)
    for (double seconds : row.runs) run(row.action, seconds);
  for (const Row& row : rows) {
    const std::optional<Item> found = item(row.action);
    if (!row.mean) {
      EXPECT_FALSE(found) << row.action;
      continue;
    }
    ASSERT_TRUE(found) << row.action;
    EXPECT_FLOAT_EQ(found->timeLength, *row.mean) << row.action;
    EXPECT_EQ(found->errorCode, row.errorCode) << row.action;
    EXPECT_EQ(found->count, row.count) << row.action;
  }
  // An end without a start changes nothing.
  trace()->endTraceWithAction("never started");
  EXPECT_FALSE(item("never started"));
}

TEST_F(TraceTest, AReportCarriesEveryMemberThatHasAValue) {
  Item bare;
  bare.action = "open";
  // This time and the 4.5 below have exact binary forms, so the JSON can be compared as text.
  bare.beginTime = 1700000000.5;
  bare.timeLength = 4.5f;
  bare.errorCode = 1;
  bare.count = 3;
  EXPECT_EQ(foundation::Json::write(KNSNetTraceModel::reportRecord(bare)),
            R"({"begin_time":1700000000.5,"timelen":4.5,"error_code":1,"action":"open","count":3,"extra":""})");
  // The item keeps its environment as JSON text, but the report carries it as a nested object
  // under "env". The bare item above has none, and its report has no "env" member at all.
  Item withEnvironment = bare;
  withEnvironment.environment = R"({"net":"wifi"})";
  const Value record = KNSNetTraceModel::reportRecord(withEnvironment);
  EXPECT_EQ(record.get("env").get("net").stringValue(), "wifi");
  EXPECT_EQ(record.get("count").intValue(), 3);
}

TEST_F(TraceTest, TheStoreHasAFileOfItsOwn) {
  run("five", 5);
  // The store does its work on a queue, so the test waits for it before it looks for the file.
  trace()->waitForQueue();
  const std::string documents = KNSNetTraceModel::applicationDocumentsDirectory();
  EXPECT_TRUE(std::filesystem::exists(documents + "/KNSNetTraceData.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(documents + "/NetTraceData.sqlite"));
}

TEST_F(TraceTest, AReportAtStartDeletesWhatTheServiceTook) {
  run("slow", 5, Value(Value::Dictionary{{"net", "wifi"}}));
  // A run of 1 s leaves no record, which is why exactly one report is expected below.
  run("fast", 1);
  trace()->waitForQueue();
  // Whatever the node logged so far belongs to the first store. Clearing it makes the counts below
  // those of the new start alone.
  service_.et().clearLog();
  // A new start reports at once, not 300 s later.
  KNSNetTraceModel::resetSharedObjectForTesting();
  trace();
  // The record goes only after the node's "ok" has been handled, so waiting for its absence covers
  // the whole round trip.
  runUntil([&] { return !item("slow"); });
  ASSERT_EQ(reports().size(), 1u);
  const Value report = reports().at(0);
  EXPECT_EQ(report.get("action").stringValue(), "slow");
  EXPECT_EQ(report.get("env").get("net").stringValue(), "wifi");
  EXPECT_EQ(report.get("count").intValue(), 1);
  EXPECT_FLOAT_EQ(report.get("timelen").floatValue(), 5.0f);

  // The next pass comes 300 s later.
  run("again", 10);
  foundation::RunLoop::main().runFor(299);
  EXPECT_EQ(reportsReceived(), 1u);
  foundation::RunLoop::main().runFor(1.5);
  runUntil([&] { return !item("again"); });
  EXPECT_EQ(reportsReceived(), 2u);
}

TEST_F(TraceTest, ARefusedReportKeepsItsRecord) {
  fakeservice::RouteScript refuse;
  // The HTTP exchange itself succeeds here. The refusal is in the body's "rst", and that is what
  // must keep the record.
  refuse.body = R"({"rst":"fail","err_msg":"busy"})";
  service_.et().script(fakeservice::FakeService::kTracePath, refuse);
  run("slow", 6);
  trace()->reportTrace();
  runUntil([&] { return reportsReceived() == 1; });
  // The node counts the request before its reply is back. Without this pause the record could
  // still be there merely because the refusal had not been handled yet.
  settle();
  ASSERT_TRUE(item("slow"));
  EXPECT_FLOAT_EQ(item("slow")->timeLength, 6.0f);
}

TEST_F(TraceTest, WithoutANetworkEveryReportFailsWithCodeOneAndTheRecordsStay) {
  run("slow", 6);
  trace()->waitForQueue();
  // The network goes away only after the record is stored, since the item is dereferenced below
  // and must exist.
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  auto outcome = std::make_shared<hubtest::Outcome>();
  trace()->reportTraceData(KNSNetTraceModel::reportRecord(*item("slow")), recordInto(outcome));
  // The loop has not been turned since the call, so the completion ran inside it.
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->code(), 1);
  EXPECT_EQ(outcome->text(), "No Active Network Connection");
  trace()->reportTrace();
  settle();
  EXPECT_TRUE(item("slow"));
  EXPECT_EQ(reportsReceived(), 0u);
}

TEST_F(TraceTest, WithoutAnEtNodeAfterTheLookupTheReportFailsWithCode22) {
  // The ET list is emptied for both values of the flag, so the lookup has no such node to give.
  service_.setLiveNodes(false, "ET", {});
  service_.setLiveNodes(true, "ET", {});
  Item slow;
  slow.action = "nowhere";
  slow.timeLength = 5;
  auto outcome = std::make_shared<hubtest::Outcome>();
  trace()->reportTraceData(KNSNetTraceModel::reportRecord(slow), recordInto(outcome));
  // Unlike the refusal without a network, this failure comes after a lookup, so the loop has to
  // turn before the outcome is there.
  runUntil([&] { return outcome->ended(); });
  EXPECT_EQ(outcome->code(), 22);
  EXPECT_EQ(outcome->text(), "No Base URL");
  EXPECT_EQ(reportsReceived(), 0u);
}

TEST_F(TraceTest, NothingWaitsOnAReport) {
  fakeservice::RouteScript hold;
  hold.hold = true;
  service_.et().script(fakeservice::FakeService::kTracePath, hold);
  // With the lookup done beforehand, the report can go straight to the ET node.
  ASSERT_TRUE(lookUp());
  auto outcome = std::make_shared<hubtest::Outcome>();
  Item slow;
  slow.action = "held";
  slow.timeLength = 9;
  bool before = false;
  // This block runs only when the main loop turns. If reportTraceData turned the loop to wait for
  // its reply, the flag would be set by the time it returned.
  foundation::RunLoop::main().post([&] { before = true; });
  trace()->reportTraceData(KNSNetTraceModel::reportRecord(slow), recordInto(outcome));
  // The call returned at once, without turning the loop to wait, while the node holds the
  // report; the loop goes on turning meanwhile.
  EXPECT_FALSE(before);
  ASSERT_TRUE(service_.et().waitForHeld(1, 20));
  bool turned = false;
  foundation::RunLoop::main().post([&] { turned = true; });
  runUntil([&] { return turned; });
  // The node has the request but has not answered, so the completion must not have run yet.
  EXPECT_EQ(outcome->calls, 0);
  service_.et().releaseAll();
  runUntil([&] { return outcome->ended(); });
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(outcome->reply.get("rst").stringValue(), "ok");
}

TEST(TraceZlibTest, RoundTripsOfAMegabyteAndTheOldTerminatingZero) {
  std::string text;
  // The multiplier and modulus vary the numbers from line to line: i = 1 gives 7919 and i = 13
  // gives 102947 % 100003 = 2944. At about 11 bytes a line, a megabyte takes roughly 96,000 lines,
  // so the product stays near 760 million and fits an int.
  for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  auto compressed = kns::ZLCompress(text);
  ASSERT_TRUE(compressed);
  EXPECT_LT(compressed.value().size(), text.size());
  auto back = kns::ZLUNCompress(compressed.value());
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value(), text);

  // The byte-vector helper must produce data that ZLUNCompress can read as well.
  auto deflated = kns::zlibDeflate(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(deflated);
  auto inflated = kns::ZLUNCompress(deflated.value());
  ASSERT_TRUE(inflated);
  EXPECT_EQ(inflated.value(), text);

  // Data made with the text's terminating zero gives the text without it.
  const std::string withZero("abc\0", 4);
  EXPECT_EQ(kns::ZLUNCompress(kns::ZLCompress(withZero).value()).value(), "abc");
  // Empty input gives a successful, empty result, while bytes that are no zlib stream give a
  // failed one.
  EXPECT_TRUE(kns::zlibDeflate({}).value().empty());
  EXPECT_FALSE(kns::ZLUNCompress({1, 2, 3, 4}));
}

}  // namespace
