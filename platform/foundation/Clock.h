#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Date.h"

// Time for the whole program: real in the application, virtual in tests.
//
// Everything that waits or schedules (the run loop, dispatch queues, paced capture devices) asks
// the clock for the time and waits through it, so a test that installs a VirtualClock decides
// exactly when "0.25 s later" has come, without sleeping.

namespace foundation {

class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds on a monotonic scale. Only differences mean anything.
  virtual double now() const = 0;

  // The calendar date now; the system's date unless the clock keeps its own.
  virtual Date date() const;

  // Blocks on `cv` until `done()` holds or now() has reached `deadline`; returns done().
  // `lock` is held on entry and on return, and is released while blocked, as with
  // std::condition_variable::wait. The owner of `cv` notifies it when the state behind done()
  // changes; the clock wakes the waiter when its time reaches the deadline. An infinite deadline
  // waits for done() alone.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                         const std::function<bool()>& done) = 0;

  // Blocks the calling thread until now() has reached `deadline`.
  void sleepUntil(double deadline);

  // The process-wide clock; a RealClock until a test installs another. Setting nullptr goes back
  // to a real clock.
  static std::shared_ptr<Clock> current();
  static void setCurrent(std::shared_ptr<Clock> clock);
};

// std::chrono::steady_clock.
class RealClock final : public Clock {
 public:
  double now() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                 const std::function<bool()>& done) override;
};

// Time that moves only when told to. Threads waiting on it wake whenever time moves and go on
// waiting if their deadline has not come. Its date is its time counted from a date epoch, so the
// dates a run sees are the same on every machine and move exactly as the clock does.
//
// advance() and setTime() lock the mutex of each waiter to wake it, so they must not be called
// while holding a mutex that a waiter on this clock uses.
class VirtualClock final : public Clock {
 public:
  // The date at which the clock reads 0, unless set: 2026-01-01 00:00:00 UTC.
  static constexpr Date kDefaultDateEpoch = Date::fromUnix(1767225600.0);

  explicit VirtualClock(double start = 0.0);

  double now() const override;
  // dateEpoch() + now().
  Date date() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                 const std::function<bool()>& done) override;

  // Moves time forward by `seconds`; a negative step is refused and logged.
  void advance(double seconds);
  // Moves time forward to `time`; an earlier time is refused and logged, since the clock is
  // monotonic.
  void setTime(double time);

  // The date at which the clock reads 0; the dates of time already passed move with it.
  void setDateEpoch(Date epoch);
  Date dateEpoch() const;

  // How many threads are blocked on this clock, so a test can tell that a worker has reached
  // its wait before moving time.
  size_t waiterCount() const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
  };
  void wakeAll();

  std::atomic<double> time_;
  std::atomic<double> epoch_{kDefaultDateEpoch.timeIntervalSinceReferenceDate()};  // since the reference date
  mutable std::mutex waitersMutex_;  // taken without holding any waiter's mutex
  std::vector<Waiter*> waiters_;
};

}  // namespace foundation
