/*
 * Implements waiting and time reading behind one interface, with a real clock on the system's
 * monotonic time and a virtual one on a stored number. A virtual wait registers itself in a shared
 * list, then blocks on the caller's condition variable; moving time stores the new value and then
 * notifies each registered waiter, which checks its own condition and deadline again. The
 * process-wide clock sits in a mutex-guarded slot and is handed out as a shared pointer.
 */
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/Log.h"

namespace foundation {
namespace {

std::mutex& currentMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<Clock>& currentSlot() {
  static auto* slot = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *slot;
}

}  // namespace

void Clock::sleepUntil(double deadline) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  // The condition never holds, so only the deadline ends the wait; an infinite one would block for
  // good.
  waitUntil(lock, cv, deadline, [] { return false; });
}

std::shared_ptr<Clock> Clock::current() {
  std::lock_guard guard(currentMutex());
  return currentSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<RealClock>();
  std::lock_guard guard(currentMutex());
  // Threads that already got the old clock from current() keep it alive through their own pointer
  // and go on using it.
  currentSlot() = std::move(clock);
}

Date Clock::date() const {
  return Date::fromUnix(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

double RealClock::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool RealClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                          const std::function<bool()>& done) {
  // Beyond a few years the time_point arithmetic could overflow; treat it as "no deadline".
  constexpr double kForever = 1e8;
  double remaining = deadline - now();
  // 1e8 seconds is a little over three years. A NaN also lands here, as it would slip through the
  // comparison alone.
  if (std::isnan(remaining) || remaining > kForever) {
    cv.wait(lock, done);
    return done();
  }
  // A deadline already past is clamped to zero, so the wait returns at once with whatever done()
  // says.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(std::max(remaining, 0.0)));
  return cv.wait_until(lock, until, done);
}

VirtualClock::VirtualClock(double start) : time_(start) {}

double VirtualClock::now() const { return time_.load(); }

// With the default epoch and the clock at 90, the date is 2026-01-01 00:01:30 UTC.
Date VirtualClock::date() const { return dateEpoch().addingTimeInterval(now()); }

void VirtualClock::setDateEpoch(Date epoch) { epoch_.store(epoch.timeIntervalSinceReferenceDate()); }

Date VirtualClock::dateEpoch() const { return Date(epoch_.load()); }

bool VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                             const std::function<bool()>& done) {
  // Tested before the deadline, so a condition that already holds wins even when time has run out.
  if (done()) return true;
  if (now() >= deadline) return false;

  // Register without holding the caller's mutex: wakeAll() takes the waiter list first and each
  // waiter's mutex second, so this side must never hold them in the other order.
  Waiter waiter{lock.mutex(), &cv};
  lock.unlock();
  {
    std::lock_guard guard(waitersMutex_);
    waiters_.push_back(&waiter);
  }
  lock.lock();
  // Time is stored before wakeAll() locks our mutex, so a change between this check and the
  // wait cannot be missed.
  while (!done() && now() < deadline) cv.wait(lock);
  // The waiter lives on this stack frame, so it must leave the list before returning. The caller's
  // mutex is dropped first to keep the same lock order as above.
  lock.unlock();
  {
    std::lock_guard guard(waitersMutex_);
    std::erase(waiters_, &waiter);
  }
  lock.lock();
  // Asked afresh, since the state may have changed while the mutex was released.
  return done();
}

void VirtualClock::advance(double seconds) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(seconds >= 0.0)) {
    FOUNDATION_LOG("VirtualClock: refused to step time by %g s", seconds);
    return;
  }
  setTime(now() + seconds);
}

// A failed exchange reloads the previous time and repeats the check: moving from 5 to 7 while
// another thread stores 8 ends in a refusal. Setting the current time again is accepted and still
// wakes the waiters.
void VirtualClock::setTime(double time) {
  double previous = time_.load();
  do {
    if (!(time >= previous)) {
      FOUNDATION_LOG("VirtualClock: refused to move time back from %g to %g", previous, time);
      return;
    }
  } while (!time_.compare_exchange_weak(previous, time));
  wakeAll();
}

size_t VirtualClock::waiterCount() const {
  std::lock_guard guard(waitersMutex_);
  return waiters_.size();
}

void VirtualClock::wakeAll() {
  // Held through the whole loop, so no waiter can unregister and go out of scope while its
  // pointers are in use.
  std::lock_guard guard(waitersMutex_);
  for (Waiter* waiter : waiters_) {
    std::lock_guard waiterGuard(*waiter->mutex);
    waiter->cv->notify_all();
  }
}

}  // namespace foundation
