#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {
namespace {

// A loop of its own on a virtual clock that is also the process clock, so nothing leaks
// between tests.
class TimeRunLoop : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setCurrent(clock); }
  void TearDown() override { Clock::setCurrent(nullptr); }

  // Records (id, time) of each call as it fires.
  std::function<void()> record(int id) {
    return [this, id] { fired.push_back({id, clock->now()}); };
  }
  std::vector<int> firedIds() const {
    std::vector<int> ids;
    for (const auto& entry : fired) ids.push_back(entry.id);
    return ids;
  }

  struct Fired {
    int id;
    double time;
  };
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  RunLoop loop{clock};
  std::vector<Fired> fired;
};

// The debounce pattern: each change cancels the pending call and schedules it again.
TEST_F(TimeRunLoop, CancelledAndRescheduledCallFiresOnceAtTheLastTime) {
  const int target = 0;
  auto push = [&] {
    loop.cancelPrevious(&target, "pushCurve");
    loop.after(0.25, record(1), &target, "pushCurve");
  };
  push();
  loop.runFor(0.1);
  push();
  loop.runFor(0.2);
  push();  // at 0.3: the call is now due at 0.55
  loop.runFor(1.0);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_NEAR(fired[0].time, 0.55, 1e-9);

  // The same with the handle.
  fired.clear();
  CallHandle handle = loop.after(0.5, record(2));
  loop.runFor(0.4);
  EXPECT_TRUE(loop.cancel(handle));
  EXPECT_FALSE(loop.cancel(handle));
  handle = loop.after(0.5, record(2));
  loop.runFor(2.0);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_NEAR(fired[0].time, 1.7 + 0.5, 1e-9);
  EXPECT_FALSE(loop.isPending(handle));
}

TEST_F(TimeRunLoop, CallsRunByDueTimeThenFirstInFirstOut) {
  struct Case {
    double delay;
    int id;
  };
  const Case cases[] = {{0.3, 1}, {0.1, 2}, {0.0, 3}, {0.1, 4}, {0.0, 5}, {0.2, 6}, {-1.0, 7}, {0.1, 8}};
  for (const Case& c : cases) loop.after(c.delay, record(c.id));
  loop.post(record(9));
  loop.runFor(1.0);
  EXPECT_EQ(firedIds(), (std::vector<int>{3, 5, 7, 9, 2, 4, 8, 6, 1}));
}

TEST_F(TimeRunLoop, PostMadeDuringATurnRunsOnTheNextTurn) {
  loop.post([&] {
    fired.push_back({1, clock->now()});
    loop.post(record(3));  // delay 0 from inside a call: next turn
  });
  loop.post(record(2));
  EXPECT_EQ(loop.runOnce(), 2u);
  EXPECT_EQ(firedIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(loop.runOnce(), 1u);
  EXPECT_EQ(firedIds(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TimeRunLoop, CallCancelledByAnEarlierCallOfTheSameTurnDoesNotRun) {
  CallHandle second;
  loop.post([&] { loop.cancel(second); });
  second = loop.after(0.0, record(2));
  loop.runOnce();
  EXPECT_TRUE(fired.empty());
}

TEST_F(TimeRunLoop, CancelAllAndCancelPreviousRemoveOnlyTheirCalls) {
  const int viewA = 0, viewB = 0;
  loop.after(0.1, record(1), &viewA, "hideToast");
  loop.after(0.2, record(2), &viewA, "showNext");
  loop.after(0.3, record(3), &viewA, "hideToast");
  loop.after(0.1, record(4), &viewB, "hideToast");
  loop.after(0.2, record(5));
  loop.after(0.2, record(8), nullptr, "hideToast");
  auto timer = loop.scheduleTimer(0.5, false, record(6));

  EXPECT_EQ(loop.cancelPrevious(&viewB, "showNext"), 0u);
  EXPECT_EQ(loop.cancelPrevious(&viewA, "hideToast"), 2u);
  loop.after(0.4, record(7), &viewA, "hideToast");
  EXPECT_EQ(loop.cancelAll(&viewA), 2u);  // "showNext" and the new "hideToast"
  // A null target is no target: it names no calls to cancel.
  EXPECT_EQ(loop.cancelAll(nullptr), 0u);
  EXPECT_EQ(loop.cancelPrevious(nullptr, "hideToast"), 0u);
  loop.runFor(1.0);
  EXPECT_EQ(firedIds(), (std::vector<int>{4, 5, 8, 6}));
}

TEST_F(TimeRunLoop, RepeatingTimerFiresAtEachIntervalUntilInvalidated) {
  std::vector<double> ticks;
  auto timer = loop.scheduleTimer(0.1, true, [&] { ticks.push_back(clock->now()); });
  loop.runFor(0.3);  // the third tick, 0.1 + 2 * 0.1, comes out a rounding step after 0.3
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], 0.1 * static_cast<double>(i + 1), 1e-9);

  loop.runFor(0.25);  // 0.4 and 0.5, keeping the phase
  EXPECT_EQ(ticks.size(), 5u);
  EXPECT_NEAR(ticks.back(), 0.5, 1e-9);
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  loop.runFor(1.0);
  EXPECT_EQ(ticks.size(), 5u);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(TimeRunLoop, TimerInvalidatedInItsOwnCallbackStopsAndOneShotFiresOnce) {
  int repeats = 0, once = 0;
  std::shared_ptr<Timer> repeating;
  repeating = loop.scheduleTimer(0.25, true, [&] {
    if (++repeats == 3) repeating->invalidate();
  });
  auto oneShot = loop.scheduleTimer(0.25, false, [&] { ++once; });
  loop.runFor(5.0);
  EXPECT_EQ(repeats, 3);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(oneShot->isValid());
}

TEST_F(TimeRunLoop, TimerBehindSkipsMissedTicksAndKeepsItsPhase) {
  std::vector<double> ticks;
  auto timer = loop.scheduleTimer(0.25, true, [&] { ticks.push_back(clock->now()); });
  clock->advance(1.1);  // the loop was busy: ticks at 0.25 ... 1.0 are due together
  loop.runOnce();
  loop.runFor(0.5);
  EXPECT_EQ(ticks, (std::vector<double>{1.1, 1.25, 1.5}));
}

TEST_F(TimeRunLoop, PostsFromOtherThreadsArriveInTheirOrder) {
  constexpr int kCount = 200;
  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i) loop.post([&order, i] { order.push_back(i); });
  });
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == kCount; }, 10.0));
  poster.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST_F(TimeRunLoop, RunUntilMovesTimeToItsOwnCallsAndStopsAtTheDeadline) {
  bool done = false;
  loop.after(2.0, [&] { done = true; });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 5.0));
  EXPECT_DOUBLE_EQ(clock->now(), 2.0);

  // Nothing due before the deadline: after a short real wait for other threads, time moves to
  // the deadline and the later call stays pending.
  loop.after(10.0, [] {});
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  EXPECT_DOUBLE_EQ(clock->now(), 2.05);
  EXPECT_EQ(loop.pendingCount(), 1u);
}

// run() on its own thread waits through the virtual clock: moving time fires what is due there.
TEST_F(TimeRunLoop, RunOnAnotherThreadFiresWhenTimeMovesAndStops) {
  std::atomic<std::thread::id> firedOn{};
  loop.after(1.0, [&] {
    firedOn = std::this_thread::get_id();
    loop.stop();
  });
  auto runner = std::async(std::launch::async, [&] {
    loop.run();
    return std::this_thread::get_id();
  });
  while (clock->waiterCount() == 0) std::this_thread::yield();  // the loop is waiting
  clock->advance(1.0);
  ASSERT_EQ(runner.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(firedOn.load(), runner.get());

  loop.stop();  // before run(): that run returns at once
  loop.run();
}

}  // namespace
}  // namespace foundation
