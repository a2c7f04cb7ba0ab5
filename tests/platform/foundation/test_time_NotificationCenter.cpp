/*
 * Tests NotificationCenter: which observers a post reaches, in what order, and when removal takes
 * effect. addObserver returns an ObserverToken that owns the registration, so each test keeps its
 * tokens in locals and ends a registration by resetting, overwriting or destroying one. Callbacks
 * run inside post(), so the single-threaded tests can check their results as soon as it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace foundation {
namespace {

const std::string kShakeBegan = "NOTIFICATION_SHAKE_BEGAN";
const std::string kShakeEnd = "NOTIFICATION_SHAKE_END";

TEST(TimeNotificationCenter, ObserversAreCalledInOrderWithNameSenderAndUserInfo) {
  NotificationCenter center;
  // Only the address matters: it serves as the sender's identity.
  const int window = 0;
  std::vector<std::string> calls;
  auto first = center.addObserver(kShakeBegan, nullptr, [&](const Notification& n) {
    calls.push_back("first " + n.name + " " + n.userInfo.get("level").stringValue());
    EXPECT_EQ(n.sender, &window);
  });
  auto other = center.addObserver(kShakeEnd, nullptr, [&](const Notification&) { calls.push_back("other"); });
  auto second = center.addObserver(kShakeBegan, nullptr, [&](const Notification&) { calls.push_back("second"); });

  Value info = Value::dictionary();
  info.set("level", 3);
  center.post(kShakeBegan, &window, info);
  EXPECT_EQ(calls, (std::vector<std::string>{"first NOTIFICATION_SHAKE_BEGAN 3", "second"}));
}

TEST(TimeNotificationCenter, SenderFilter) {
  const int cameraA = 0, cameraB = 0;
  struct Case {
    const void* observed;
    const void* posted;
    bool called;
  };
  // A null observed sender accepts posts from any sender. A set one accepts only the same address,
  // so a post without a sender does not reach it.
  const Case cases[] = {
      {nullptr, nullptr, true},    {nullptr, &cameraA, true},  {&cameraA, &cameraA, true},
      {&cameraA, &cameraB, false}, {&cameraA, nullptr, false},
  };
  for (const Case& c : cases) {
    NotificationCenter center;
    bool called = false;
    auto token = center.addObserver("didStopRunning", c.observed, [&](const Notification&) { called = true; });
    center.post("didStopRunning", c.posted);
    EXPECT_EQ(called, c.called) << "observed " << c.observed << " posted " << c.posted;
  }
}

TEST(TimeNotificationCenter, DestroyedOrMovedAwayTokenReceivesNothing) {
  NotificationCenter center;
  int count = 0;
  {
    auto token = center.addObserver(kShakeEnd, nullptr, [&](const Notification&) { ++count; });
    center.post(kShakeEnd);
  }
  center.post(kShakeEnd);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(center.observerCount(), 0u);

  ObserverToken kept;
  {
    auto token = center.addObserver(kShakeEnd, nullptr, [&](const Notification&) { ++count; });
    kept = std::move(token);  // the moved-from token going away removes nothing
  }
  center.post(kShakeEnd);
  EXPECT_EQ(count, 2);
  kept = ObserverToken();  // assigning over a token removes its observer
  center.post(kShakeEnd);
  EXPECT_EQ(count, 2);
}

TEST(TimeNotificationCenter, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Declared before the callbacks so that these can reset or fill them while a post is under way.
  ObserverToken second, third, late;
  auto first = center.addObserver(kShakeBegan, nullptr, [&](const Notification&) {
    calls.push_back("first");
    second.reset();
  });
  second = center.addObserver(kShakeBegan, nullptr, [&](const Notification&) { calls.push_back("second"); });
  third = center.addObserver(kShakeBegan, nullptr, [&](const Notification&) {
    calls.push_back("third");
    third.reset();  // removing itself from within its own call
    late = center.addObserver(kShakeBegan, nullptr, [&](const Notification&) { calls.push_back("late"); });
  });
  // In the first post, first removes second before its turn, and third removes itself and adds
  // late, which is not called yet. The second post therefore reaches only first and late.
  center.post(kShakeBegan);
  center.post(kShakeBegan);
  // The observer added during the first post is called from the second on.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "first", "late"}));
}

// Removal waits for a call in progress on another thread, so what the callback uses may be
// freed as soon as the token is gone.
TEST(TimeNotificationCenter, RemovalWaitsForACallRunningOnAnotherThread) {
  NotificationCenter center;
  // entered tells the test that the callback is running; release holds the callback there until
  // the test lets it go on.
  std::promise<void> entered, release;
  auto releasedFuture = release.get_future().share();
  std::atomic<bool> finished{false};
  auto token = center.addObserver("capture", nullptr, [&](const Notification&) {
    entered.set_value();
    releasedFuture.wait();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // room for a removal that does not wait
    finished = true;
  });
  auto poster = std::async(std::launch::async, [&] { center.post("capture"); });
  entered.get_future().wait();
  // This must come before reset(): the removal waits for the callback, and the callback waits for
  // this promise, so the other order would never end.
  release.set_value();
  token.reset();
  // True only if reset() waited, since the callback sets it as its last step.
  EXPECT_TRUE(finished.load());
  poster.get();
}

}  // namespace
}  // namespace foundation
