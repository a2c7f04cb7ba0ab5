#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace foundation {
namespace {

// Waits for a worker to reach its wait on the clock. This is a hand-shake, not a timing: it
// returns as soon as the worker is there.
void awaitWaiters(const VirtualClock& clock, size_t count) {
  while (clock.waiterCount() < count) std::this_thread::yield();
}

// Guards against a hang if a wake-up is lost: a failing test fails instead of stalling the run.
template <class T>
bool finishes(std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

TEST(TimeVirtualClock, WorkerBlockedUntilDeadlineWakesOnlyWhenTimeReachesIt) {
  auto clock = std::make_shared<VirtualClock>();
  std::atomic<int> wakeups{0};
  auto worker = std::async(std::launch::async, [&] {
    clock->sleepUntil(1.0);
    wakeups.fetch_add(1);
    return clock->now();
  });
  awaitWaiters(*clock, 1);

  clock->advance(0.6);  // wakes the worker, which must go back to waiting
  awaitWaiters(*clock, 1);
  EXPECT_EQ(wakeups.load(), 0);

  clock->advance(0.4);
  ASSERT_TRUE(finishes(worker));
  EXPECT_DOUBLE_EQ(worker.get(), 1.0);
  EXPECT_EQ(clock->waiterCount(), 0u);
}

// A paced producer, like a capture device: waits for its next frame time or for a stop.
TEST(TimeVirtualClock, PacedWaitEndsAtDeadlineOrWhenTheConditionHolds) {
  auto clock = std::make_shared<VirtualClock>();
  std::mutex mutex;
  std::condition_variable cv;
  bool stopped = false;
  std::atomic<int> frames{0};

  auto producer = std::async(std::launch::async, [&] {
    std::unique_lock lock(mutex);
    for (double next = 0.1;; next += 0.1) {
      if (clock->waitUntil(lock, cv, next, [&] { return stopped; })) return;
      frames.fetch_add(1);
    }
  });
  awaitWaiters(*clock, 1);
  clock->setTime(0.1);
  // The frame at 0.1 is made and the producer waits for 0.2.
  while (frames.load() < 1) std::this_thread::yield();
  awaitWaiters(*clock, 1);
  EXPECT_EQ(frames.load(), 1);

  {
    std::lock_guard guard(mutex);
    stopped = true;
  }
  cv.notify_all();  // the stop wakes it without time moving
  ASSERT_TRUE(finishes(producer));
  EXPECT_EQ(frames.load(), 1);
  EXPECT_DOUBLE_EQ(clock->now(), 0.1);
}

TEST(TimeVirtualClock, RefusesToGoBack) {
  VirtualClock clock(5.0);
  LogCapture log;
  clock.setTime(4.0);
  clock.advance(-1.0);
  EXPECT_DOUBLE_EQ(clock.now(), 5.0);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(TimeClock, CurrentIsRealUntilReplacedAndAfterReset) {
  auto virtualClock = std::make_shared<VirtualClock>(42.0);
  Clock::setCurrent(virtualClock);
  EXPECT_EQ(Clock::current(), virtualClock);
  Clock::setCurrent(nullptr);
  EXPECT_NE(dynamic_cast<RealClock*>(Clock::current().get()), nullptr);
}

TEST(TimeRealClock, WaitReturnsWhenTheConditionIsSignalled) {
  RealClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  auto signaller = std::async(std::launch::async, [&] {
    std::lock_guard guard(mutex);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  // A deadline an hour away: only the signal can end this wait in time.
  EXPECT_TRUE(clock.waitUntil(lock, cv, clock.now() + 3600.0, [&] { return ready; }));
}

}  // namespace
}  // namespace foundation
