// A serial queue drained by the main run loop: its work runs on the test's own turns of the
// clock, in the threaded queue's order, with the queue current, behind the same interface.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {
namespace {

class TimeClockQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setCurrent(clock);
    RunLoop::setMainThread(std::this_thread::get_id());
  }
  void TearDown() override {
    RunLoop::main().discardAll();
    Clock::setCurrent(nullptr);
  }

  struct Ran {
    int id;
    double time;
    bool current;
  };
  // Records (id, time, whether the queue was current) as each call runs.
  std::function<void()> record(int id) {
    return [this, id] { ran.push_back({id, clock->now(), queue.isCurrent() && DispatchQueue::current() == &queue}); };
  }
  std::vector<int> ranIds() const {
    std::vector<int> ids;
    for (const auto& entry : ran) ids.push_back(entry.id);
    return ids;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::vector<Ran> ran;  // before the queue: its stop at destruction may still record
  DispatchQueue queue{"Video Processing Queue", DispatchQueue::Drain::MainLoop};
};

TEST_F(TimeClockQueue, DelayedWorkRunsExactlyWhenTheClockReachesItAndNotBefore) {
  EXPECT_EQ(queue.drain(), DispatchQueue::Drain::MainLoop);
  EXPECT_EQ(queue.label(), "Video Processing Queue");
  ASSERT_TRUE(queue.after(0.1, record(1)));
  RunLoop::main().runFor(0.0999);
  EXPECT_TRUE(ran.empty());
  clock->advance(0.0001);
  EXPECT_EQ(RunLoop::main().runOnce(), 1u);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_DOUBLE_EQ(ran[0].time, 0.1);
  EXPECT_TRUE(ran[0].current) << "the queue is current while its work runs";
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(DispatchQueue::current(), &DispatchQueue::mainQueue());
}

TEST_F(TimeClockQueue, WorkRunsOnlyOnTheMainLoopsTurnsInDueThenFifoOrder) {
  queue.after(0.2, record(1));
  queue.async(record(2));
  queue.after(0.1, record(3));
  queue.async(record(4));
  queue.after(0.1, record(5));
  queue.after(0.0, record(6));
  EXPECT_TRUE(ran.empty()) << "nothing runs until the loop turns";

  RunLoop::main().runFor(1.0);
  EXPECT_EQ(ranIds(), (std::vector<int>{2, 4, 6, 3, 5, 1}));
  const double times[] = {0.0, 0.0, 0.0, 0.1, 0.1, 0.2};
  for (size_t i = 0; i < ran.size(); ++i) {
    EXPECT_DOUBLE_EQ(ran[i].time, times[i]) << "call " << ran[i].id;
    EXPECT_TRUE(ran[i].current) << "call " << ran[i].id;
  }
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
}

TEST_F(TimeClockQueue, WorkQueuedByWorkRunsOnALaterTurnNeverInsideIt) {
  bool innerRanInside = false;
  queue.async([&] {
    queue.async(record(2));
    innerRanInside = !ran.empty();
    record(1)();
  });
  EXPECT_EQ(RunLoop::main().runOnce(), 1u);
  EXPECT_FALSE(innerRanInside);
  EXPECT_EQ(ranIds(), (std::vector<int>{1}));
  EXPECT_EQ(RunLoop::main().runOnce(), 1u);
  EXPECT_EQ(ranIds(), (std::vector<int>{1, 2}));
}

TEST_F(TimeClockQueue, SyncFromTheMainThreadRunsInlineBehindTheDueWork) {
  queue.async(record(1));
  queue.after(0.5, record(9));
  queue.async(record(2));
  bool ranInline = false;
  EXPECT_TRUE(queue.sync([&] {
    record(3)();
    ranInline = true;
    queue.async(record(4));  // queued behind the sync: left to the loop
  }));
  EXPECT_TRUE(ranInline) << "the sync returned after its work ran, without a turn of the loop";
  EXPECT_EQ(ranIds(), (std::vector<int>{1, 2, 3}));
  for (const auto& entry : ran) EXPECT_TRUE(entry.current) << "call " << entry.id;

  RunLoop::main().runFor(1.0);
  EXPECT_EQ(ranIds(), (std::vector<int>{1, 2, 3, 4, 9}));
  EXPECT_DOUBLE_EQ(ran.back().time, 0.5);
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u) << "work run by the sync leaves no call in the loop";
}

TEST_F(TimeClockQueue, SyncFromItsOwnWorkIsRefusedWithoutDeadlock) {
  LogCapture log;
  bool innerRan = false, innerResult = true;
  EXPECT_TRUE(queue.sync([&] { innerResult = queue.sync([&] { innerRan = true; }); }));
  EXPECT_FALSE(innerResult);
  EXPECT_FALSE(innerRan);
  EXPECT_TRUE(log.contains("Video Processing Queue"));
  EXPECT_TRUE(queue.sync([&] { innerRan = true; }));
  EXPECT_TRUE(innerRan);
}

TEST_F(TimeClockQueue, SyncFromAnotherThreadWaitsForTheMainLoopOrIsRefused) {
  LogCapture log;
  DispatchQueue worker("Worker Queue");
  // Nothing turns the main loop: the call would never run.
  bool refused = false;
  worker.sync([&] { refused = !queue.sync([] {}); });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(log.contains("the main loop that drains it is not running"));

  // The main loop turns while the worker waits: the work runs there, with the queue current.
  std::atomic<bool> done{false};
  std::atomic<bool> ranOnMainAsQueue{false};
  RunLoop::main().post([&] {
    worker.async([&] {
      const bool ran = queue.sync([&] { ranOnMainAsQueue = RunLoop::isMainThread() && queue.isCurrent(); });
      DispatchQueue::mainQueue().async([&done, ran] { done = ran; });
    });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10.0));
  EXPECT_TRUE(ranOnMainAsQueue.load());
}

// A driver that turns the loop step by step holds it as turned: a worker's sync made between
// two of its steps waits for the next turn instead of being refused, and turnUntil runs it
// without moving the clock.
TEST_F(TimeClockQueue, ASyncBetweenTheDriversTurnsWaitsForTheNextTurn) {
  LogCapture log;
  DispatchQueue worker("Worker Queue");
  const double start = clock->now();
  std::atomic<bool> ran{false}, answered{false};
  {
    const RunLoop::TurnedHere turned(RunLoop::main());
    // Not turning now, only marked: the worker's sync is queued, not refused.
    ASSERT_TRUE(worker.async([&] {
      ran = queue.sync([] {});
      answered = true;
    }));
    RunLoop::main().turnUntil([&] { return answered.load(); });
  }
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(log.contains("refused"));
  EXPECT_EQ(clock->now(), start) << "the clock stays where it was";
  worker.sync([] {});

  // Without the mark, the same sync is refused as before.
  bool refused = false;
  worker.sync([&] { refused = !queue.sync([] {}); });
  EXPECT_TRUE(refused);
}

TEST_F(TimeClockQueue, StopRunsDueWorkDropsLaterWorkAndRefusesMore) {
  LogCapture log;
  queue.async(record(1));
  queue.async(record(2));
  queue.after(10.0, record(3));
  EXPECT_TRUE(queue.stop());
  EXPECT_EQ(ranIds(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(log.contains("1 delayed calls"));
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
  EXPECT_FALSE(queue.async(record(4)));
  EXPECT_FALSE(queue.sync(record(5)));
  RunLoop::main().runFor(20.0);
  EXPECT_EQ(ranIds(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(queue.stop());
}

TEST_F(TimeClockQueue, DestroyingTheQueueLeavesNothingInTheMainLoop) {
  bool ran = false;
  {
    DispatchQueue gone("Gone Queue", DispatchQueue::Drain::MainLoop);
    gone.after(1.0, [&] { ran = true; });
  }
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
  RunLoop::main().runFor(2.0);
  EXPECT_FALSE(ran);
}

// Code that holds a queue does the same on either kind: hands work over, waits for it, reads
// its results on the queue.
std::vector<std::string> handOver(DispatchQueue& target) {
  auto results = std::make_shared<std::vector<std::string>>();
  target.async([results, &target] { results->push_back(target.isCurrent() ? "first on queue" : "first off queue"); });
  target.async([results] { results->push_back("second"); });
  std::vector<std::string> seen;
  target.sync([&] { seen = *results; });
  return seen;
}

TEST_F(TimeClockQueue, EitherKindServesTheSameCallerAlike) {
  DispatchQueue threaded("Threaded Queue");
  const std::vector<std::string> expected = {"first on queue", "second"};
  EXPECT_EQ(handOver(threaded), expected);
  EXPECT_EQ(handOver(queue), expected);
}

}  // namespace
}  // namespace foundation
