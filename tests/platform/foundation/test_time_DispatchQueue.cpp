/*
 * Tests DispatchQueue: serial order, refusal of a sync that could never finish, delayed calls on
 * virtual time, stopping, and the main and global queues. The fixture installs a fresh
 * VirtualClock as the process clock and registers the test's own thread as main, so delays pass
 * without real waiting. Results come back from a worker through sync, whose return puts the
 * worker's writes before the test's reads. Where a test reads without that, the captured variables
 * are atomics.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {
namespace {

class TimeDispatchQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setCurrent(clock);
    RunLoop::setMainThread(std::this_thread::get_id());
  }
  // Runs after the test body, when its locals are gone. Calls still waiting on the shared main
  // loop may refer to them, so they are dropped rather than run.
  void TearDown() override {
    RunLoop::main().discardAll();
    Clock::setCurrent(nullptr);
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

std::string currentThreadName() {
  // Linux limits a thread name to 16 bytes with the terminating null, so 15 characters of "Video
  // Processing Queue" remain: "Video Processin".
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST_F(TimeDispatchQueue, SyncRunsOnTheQueueThreadNamedAfterTheCutLabel) {
  DispatchQueue queue("Video Processing Queue");
  std::thread::id ranOn;
  bool wasCurrent = false;
  std::string threadName;
  DispatchQueue* current = nullptr;
  EXPECT_TRUE(queue.sync([&] {
    ranOn = std::this_thread::get_id();
    wasCurrent = queue.isCurrent();
    current = DispatchQueue::current();
    threadName = currentThreadName();
  }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(wasCurrent);
  EXPECT_EQ(current, &queue);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(threadName, "Video Processin");
  EXPECT_EQ(queue.threadName(), "Video Processin");
  EXPECT_EQ(queue.label(), "Video Processing Queue");
}

TEST_F(TimeDispatchQueue, SyncFromTheQueueItselfIsRefusedWithoutDeadlock) {
  DispatchQueue queue("Movie Writing Queue");
  LogCapture log;
  // innerResult starts true so that the false checked below must have been written by the refused
  // inner call.
  bool innerRan = false, innerResult = true;
  EXPECT_TRUE(queue.sync([&] { innerResult = queue.sync([&] { innerRan = true; }); }));
  EXPECT_FALSE(innerResult);
  EXPECT_FALSE(innerRan);
  EXPECT_TRUE(log.contains("Movie Writing Queue"));
  // The queue still works afterwards.
  EXPECT_TRUE(queue.sync([&] { innerRan = true; }));
  EXPECT_TRUE(innerRan);
}

TEST_F(TimeDispatchQueue, AsyncCallsRunInOrderAndSyncWaitsBehindThem) {
  DispatchQueue queue("Audio Processing Queue");
  std::vector<int> order;  // touched only on the queue's thread until the sync returns
  for (int i = 0; i < 500; ++i) queue.async([&order, i] { order.push_back(i); });
  std::vector<int> seen;
  // The copy is itself a queued call behind the 500 pushes, so it sees all of them.
  queue.sync([&] { seen = order; });
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST_F(TimeDispatchQueue, AfterRunsWhenVirtualTimeReachesIt) {
  DispatchQueue queue("Thumbnail Queue");
  std::atomic<int> ran{0};
  std::atomic<double> ranAt{-1.0};
  queue.after(0.5, [&] {
    ranAt = clock->now();
    ran.fetch_add(1);
  });
  clock->advance(0.4);
  queue.sync([] {});  // the worker has looked at the time, and the call was not due
  EXPECT_EQ(ran.load(), 0);
  // 0.4 + 0.1 gives exactly 0.5 in double, so the call is due now and not a rounding step later.
  clock->advance(0.1);
  queue.sync([] {});  // due at the same time as this sync, and queued before it
  EXPECT_EQ(ran.load(), 1);
  EXPECT_DOUBLE_EQ(ranAt.load(), 0.5);
}

TEST_F(TimeDispatchQueue, StopDrainsDueWorkDropsLaterWorkAndRefusesMore) {
  DispatchQueue queue("Stopping Queue");
  LogCapture log;
  std::atomic<int> ran{0};
  std::atomic<bool> lateRan{false};
  for (int i = 0; i < 50; ++i) queue.async([&] { ran.fetch_add(1); });
  // Nothing advances the clock in this test, so this call is still 10 seconds away when stop() is
  // called, and it is the one counted in the log line.
  queue.after(10.0, [&] { lateRan = true; });
  EXPECT_TRUE(queue.stop());
  EXPECT_EQ(ran.load(), 50);
  EXPECT_FALSE(lateRan.load());
  EXPECT_TRUE(log.contains("1 delayed calls"));
  EXPECT_FALSE(queue.async([&] { ran.fetch_add(1); }));
  EXPECT_FALSE(queue.sync([&] { ran.fetch_add(1); }));
  EXPECT_EQ(ran.load(), 50);
  EXPECT_TRUE(queue.stop());  // again: nothing left to do
}

TEST_F(TimeDispatchQueue, MainQueueAsyncPostsToTheMainLoop) {
  std::atomic<bool> onMain{false};
  DispatchQueue worker("Worker Queue");
  // The worker only posts, so its sync returns before main has run anything; onMain stays false
  // until runUntil below turns the loop on this thread.
  worker.sync([&] { DispatchQueue::mainQueue().async([&] { onMain = RunLoop::isMainThread(); }); });
  EXPECT_FALSE(onMain.load());
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return onMain.load(); }, 1.0));
  EXPECT_TRUE(DispatchQueue::mainQueue().isCurrent());
  EXPECT_EQ(DispatchQueue::current(), &DispatchQueue::mainQueue());
}

TEST_F(TimeDispatchQueue, SyncOntoMainIsAllowedOnlyFromAWorkerWhileMainTurns) {
  LogCapture log;
  // From main itself: it would wait for itself.
  EXPECT_FALSE(DispatchQueue::mainQueue().sync([] {}));

  DispatchQueue worker("Worker Queue");
  // Main is not turning: nothing would ever run the call.
  bool refused = false;
  worker.sync([&] { refused = !DispatchQueue::mainQueue().sync([] {}); });
  EXPECT_TRUE(refused);
  // One line for each of the two refusals above.
  EXPECT_EQ(log.lines().size(), 2u);

  // Main turns while the worker waits on it: the worker is started from inside the turn.
  std::atomic<bool> done{false};
  std::atomic<bool> ranOnMain{false};
  RunLoop::main().post([&] {
    worker.async([&] {
      bool ran = DispatchQueue::mainQueue().sync([&] { ranOnMain = RunLoop::isMainThread(); });
      // Setting done through main as well means the loop stops turning only after the worker's
      // sync has returned. ran is captured by value because the worker's lambda may have ended by
      // the time this runs.
      DispatchQueue::mainQueue().async([&done, ran] { done = ran; });
    });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10.0));
  EXPECT_TRUE(ranOnMain.load());
}

TEST_F(TimeDispatchQueue, GlobalQueueIsOneBackgroundThread) {
  std::thread::id first, second;
  DispatchQueue::global().sync([&] { first = std::this_thread::get_id(); });
  DispatchQueue::global().sync([&] { second = std::this_thread::get_id(); });
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(DispatchQueue::global().label(), "Global Queue");
}

}  // namespace
}  // namespace foundation
