#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"

// The main run loop: posted calls, delayed calls that can be cancelled per target, and timers,
// all on the clock (Clock::current() unless a loop is given its own).
//
// Order is deterministic: by due time, then first in, first out. A post or a delay of 0 runs on
// the next turn, never inside the turn that made it. Posting, scheduling and cancelling are safe
// from any thread; the calls themselves run on the thread that turns the loop.

namespace foundation {

class RunLoop;
class Timer;

namespace detail {

// One pending call of a run loop or dispatch queue.
struct ScheduledCall {
  double due = 0.0;
  uint64_t seq = 0;  // insertion order, breaks ties between equal due times
  uint64_t id = 0;   // stable handle, kept when a repeating timer is put back
  std::function<void()> fn;
  const void* target = nullptr;
  std::string name;
  std::shared_ptr<Timer> timer;
};

// Pending calls ordered by (due, seq). Not thread-safe: its owner guards it. Removed calls are
// handed back so that their functions (and whatever they captured) are destroyed after the
// owner has let go of its lock.
class CallSchedule {
 public:
  // A call counts as due within this much of its time, so that steps such as 3 x 0.1 s reach a
  // call scheduled 0.3 s ahead despite rounding.
  static constexpr double kDueTolerance = 1e-9;

  uint64_t add(ScheduledCall call);  // fills seq, and id when it is 0; returns the id
  std::optional<ScheduledCall> remove(uint64_t id);
  template <class Pred>
  std::vector<ScheduledCall> removeIf(Pred pred) {
    std::vector<ScheduledCall> removed;
    for (auto it = calls_.begin(); it != calls_.end();) {
      if (pred(it->second)) {
        keys_.erase(it->second.id);
        removed.push_back(std::move(it->second));
        it = calls_.erase(it);
      } else {
        ++it;
      }
    }
    return removed;
  }
  // The first call if it is due at `now` and was added before sequence number `seqLimit`.
  std::optional<ScheduledCall> popDue(double now, uint64_t seqLimit = UINT64_MAX);
  std::optional<double> nextDue() const;
  uint64_t nextSeq() const { return nextSeq_; }
  bool contains(uint64_t id) const { return keys_.count(id) != 0; }
  size_t size() const { return calls_.size(); }
  std::vector<ScheduledCall> takeAll();

 private:
  using Key = std::pair<double, uint64_t>;
  std::map<Key, ScheduledCall> calls_;
  std::unordered_map<uint64_t, Key> keys_;
  uint64_t nextSeq_ = 1;
  uint64_t nextId_ = 1;
};

struct RunLoopState;

}  // namespace detail

// Identifies one delayed call for cancel(). Default-constructed: no call.
struct CallHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// A timer of a run loop. The loop keeps the timer until it is invalidated (or, when it does not
// repeat, until it has fired), whether or not anyone holds this handle.
class Timer {
 public:
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Stops the timer; it does not fire again. Safe from any thread and from its own callback.
  void invalidate();
  bool isValid() const { return valid_.load(); }
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }

 private:
  friend class RunLoop;
  Timer(std::weak_ptr<detail::RunLoopState> loop, double interval, bool repeats)
      : loop_(std::move(loop)), interval_(interval), repeats_(repeats) {}

  std::weak_ptr<detail::RunLoopState> loop_;
  const double interval_;
  const bool repeats_;
  std::atomic<bool> valid_{true};
  uint64_t id_ = 0;        // set once before the timer is shared
  double firstDue_ = 0.0;  // guarded by the loop's mutex
  uint64_t fired_ = 0;     // guarded by the loop's mutex
};

class RunLoop {
 public:
  // A loop on `clock`, or on whatever Clock::current() is at each call when `clock` is null.
  explicit RunLoop(std::shared_ptr<Clock> clock = nullptr);
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The application's main loop, made on first use and never destroyed. The thread that first
  // asks for it becomes the main thread, unless setMainThread() says otherwise.
  static RunLoop& main();
  static bool isMainThread();
  static void setMainThread(std::thread::id thread);

  std::shared_ptr<Clock> clock() const;

  // Runs `fn` on the next turn, after everything posted before it.
  void post(std::function<void()> fn);
  // Runs `fn` once `delaySeconds` have passed (0 or less: the next turn). `target` and `name`
  // identify the call for cancelPrevious() and cancelAll(); target is only compared, never used.
  CallHandle after(double delaySeconds, std::function<void()> fn, const void* target = nullptr, std::string name = {});
  // Each returns whether (or how many) pending calls it removed; a call already running is not
  // affected. Timers are not cancelled per target, and a null target names no calls.
  bool cancel(CallHandle handle);
  size_t cancelPrevious(const void* target, std::string_view name);
  size_t cancelAll(const void* target);
  bool isPending(CallHandle handle) const;
  size_t pendingCount() const;

  // A timer firing every `interval` seconds from now (at least 0.1 ms), or once if not
  // `repeats`. A repeating timer keeps its phase; ticks missed while the loop was busy are
  // dropped, not made up.
  std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, std::function<void()> fn);

  // One turn: runs the calls due now that were made before the turn began. Returns how many ran.
  size_t runOnce();
  // Runs for `seconds` of clock time. On a VirtualClock the loop moves time itself, from one
  // due call to the next, firing each at its own time, and ends with the clock at now+seconds.
  // On a real clock it sleeps until something is due or posted.
  size_t runFor(double seconds);
  // Turns until `predicate` holds or `timeoutSeconds` of clock time have passed; returns the
  // predicate. It is checked after each turn, so a change made on another thread is seen once
  // that thread posts to this loop (or at the deadline). On a VirtualClock the loop moves time
  // to its own next due call; when it has nothing due before the deadline it waits, for at most
  // `timeoutSeconds` of real time, for another thread to post, and then moves time to the
  // deadline.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
  class TurningScope;  // the mark of the thread turning the loop

  // Turns, without moving the clock, until `predicate` holds: runs what is due now and waits for
  // other threads, checking `predicate` at least every millisecond of real time.
  void turnUntil(const std::function<bool()>& predicate);

  // While one lives, the thread that made it counts as turning this loop (isTurningElsewhere),
  // so another thread's sync onto a queue the loop drains is queued and waited for, not
  // refused. For a driver that turns the loop step by step (runOnce, runFor) and never blocks
  // on another thread meanwhile.
  class TurnedHere {
   public:
    explicit TurnedHere(RunLoop& loop);
    ~TurnedHere();
    TurnedHere(const TurnedHere&) = delete;
    TurnedHere& operator=(const TurnedHere&) = delete;

   private:
    std::unique_ptr<TurningScope> scope_;
  };
  // Turns until stop(). A stop() that comes before run() starts makes it return at once.
  // Running the main loop makes the running thread the main thread for the duration.
  void run();
  void stop();

  // True while a thread other than the caller is inside run(), runFor(), runUntil() or
  // turnUntil() of this loop or holds a TurnedHere, so that a call posted now will be run
  // without the caller's help.
  bool isTurningElsewhere() const;

  // For tests: drops every pending call and timer.
  void discardAll();

 private:
  void runCall(detail::ScheduledCall& call, double turnTime);
  size_t drainNow();
  std::optional<double> nextDue() const;

  std::shared_ptr<Clock> fixedClock_;
  std::shared_ptr<detail::RunLoopState> state_;
};

}  // namespace foundation
