/*
 * Runs queued calls in order of due time, then insertion, on whichever thread turns the loop. One
 * mutex in RunLoopState guards the schedule, and timers hold that state weakly. A turn fixes its
 * time and a sequence limit, then pops and runs calls one by one with the lock released, so a call
 * may itself post, cancel or invalidate. The longer-running drivers repeat such turns and, between
 * them, sleep on the condition variable or move a VirtualClock forward. Removed calls are carried
 * out of the locked section before they are destroyed.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/foundation/Log.h"

namespace foundation {

namespace detail {

// The sequence number is always new, so a repeating timer that is put back queues behind calls
// with the same due time. An id already set is kept, so the timer can still be removed by it.
uint64_t CallSchedule::add(ScheduledCall call) {
  call.seq = nextSeq_++;
  if (call.id == 0) call.id = nextId_++;
  Key key{call.due, call.seq};
  uint64_t id = call.id;
  keys_[id] = key;
  calls_.emplace(key, std::move(call));
  return id;
}

std::optional<ScheduledCall> CallSchedule::remove(uint64_t id) {
  auto key = keys_.find(id);
  if (key == keys_.end()) return std::nullopt;
  // Both maps gain and lose entries together, so an id found in keys_ has its call in calls_ and
  // the result needs no check.
  auto it = calls_.find(key->second);
  keys_.erase(key);
  ScheduledCall call = std::move(it->second);
  calls_.erase(it);
  return call;
}

std::optional<ScheduledCall> CallSchedule::popDue(double now, uint64_t seqLimit) {
  if (calls_.empty()) return std::nullopt;
  auto first = calls_.begin();
  // Calls made during a turn sort after every call that was due when it began, so looking at
  // the first call alone is enough.
  if (first->second.due > now + kDueTolerance || first->second.seq >= seqLimit) return std::nullopt;
  keys_.erase(first->second.id);
  ScheduledCall call = std::move(first->second);
  calls_.erase(first);
  return call;
}

std::optional<double> CallSchedule::nextDue() const {
  if (calls_.empty()) return std::nullopt;
  return calls_.begin()->second.due;
}

// The sequence and id counters run on, so a handle from before the call cannot match a call added
// later.
std::vector<ScheduledCall> CallSchedule::takeAll() {
  std::vector<ScheduledCall> all;
  all.reserve(calls_.size());
  for (auto& entry : calls_) all.push_back(std::move(entry.second));
  calls_.clear();
  keys_.clear();
  return all;
}

struct RunLoopState {
  mutable std::mutex mutex;
  std::condition_variable cv;  // new calls, stop requests
  CallSchedule schedule;
  uint64_t generation = 0;  // bumped on every change a waiting loop must look at
  bool stopRequested = false;
  std::atomic<std::thread::id> turningThread{};

  // Call with the mutex held. It guards generation, and a waiter that has checked its condition
  // but not yet gone to sleep would otherwise miss the notification.
  void changed() {
    ++generation;
    cv.notify_all();
  }
};

}  // namespace detail

namespace {

// Also keeps the interval that runCall() divides by above zero.
constexpr double kMinimumTimerInterval = 1e-4;
constexpr double kForever = std::numeric_limits<double>::infinity();

std::atomic<std::thread::id>& mainThreadSlot() {
  static std::atomic<std::thread::id> id{};
  return id;
}

// Lets run() tell whether it is the main loop without creating that loop as a side effect.
std::atomic<const RunLoop*> mainLoop{nullptr};

// Destroys removed calls after the loop's lock is released: their captures may do anything.
void discard(std::vector<detail::ScheduledCall>&& calls) {
  // invalidate() locks the loop's mutex, which is not recursive, so the caller must have released
  // it. The timer's call has already left the schedule, so its removal there finds nothing.
  for (auto& call : calls)
    if (call.timer) call.timer->invalidate();
  calls.clear();
}

}  // namespace

void Timer::invalidate() {
  // The flag is cleared before the mutex is taken. If runCall() is putting the timer back just
  // then, it either sees the flag and stops, or adds the call first and the removal below finds
  // it.
  if (!valid_.exchange(false)) return;
  auto loop = loop_.lock();
  if (!loop) return;
  // Declared outside the locked block so that the function and its captures are destroyed after
  // the unlock.
  std::optional<detail::ScheduledCall> removed;
  {
    std::lock_guard guard(loop->mutex);
    removed = loop->schedule.remove(id_);
  }
}

// Marks the calling thread as the one turning the loop, for isTurningElsewhere(); nests.
class RunLoop::TurningScope {
 public:
  // Keeps the thread recorded before, so when a call turns the loop again from inside a turn, the
  // end of the inner scope restores the outer mark instead of clearing it.
  explicit TurningScope(detail::RunLoopState& state)
      : state_(state), previous_(state.turningThread.exchange(std::this_thread::get_id())) {}
  ~TurningScope() { state_.turningThread.store(previous_); }
  TurningScope(const TurningScope&) = delete;
  TurningScope& operator=(const TurningScope&) = delete;

 private:
  detail::RunLoopState& state_;
  std::thread::id previous_;
};

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : fixedClock_(std::move(clock)), state_(std::make_shared<detail::RunLoopState>()) {}

RunLoop::~RunLoop() { discardAll(); }

RunLoop& RunLoop::main() {
  static RunLoop* loop = [] {
    std::thread::id none{};
    // Takes effect only while no main thread is recorded, so an earlier setMainThread() stands.
    mainThreadSlot().compare_exchange_strong(none, std::this_thread::get_id());
    auto* made = new RunLoop();
    mainLoop.store(made);
    return made;
  }();
  return *loop;
}

bool RunLoop::isMainThread() {
  main();  // the first caller may be asking
  return mainThreadSlot().load() == std::this_thread::get_id();
}

void RunLoop::setMainThread(std::thread::id thread) { mainThreadSlot().store(thread); }

std::shared_ptr<Clock> RunLoop::clock() const { return fixedClock_ ? fixedClock_ : Clock::current(); }

void RunLoop::post(std::function<void()> fn) { after(0.0, std::move(fn)); }

CallHandle RunLoop::after(double delaySeconds, std::function<void()> fn, const void* target, std::string name) {
  // An empty function schedules nothing and gives the handle with id 0, which matches no call
  // because ids start at 1.
  if (!fn) return {};
  if (!(delaySeconds > 0.0)) delaySeconds = 0.0;  // also catches NaN
  detail::ScheduledCall call;
  call.due = clock()->now() + delaySeconds;
  call.fn = std::move(fn);
  call.target = target;
  call.name = std::move(name);
  std::lock_guard guard(state_->mutex);
  CallHandle handle{state_->schedule.add(std::move(call))};
  state_->changed();
  return handle;
}

// Returns false for a call that has run or been removed. The loop is not woken: if it sleeps
// towards this call's due time, it finds nothing due there and waits again.
bool RunLoop::cancel(CallHandle handle) {
  std::optional<detail::ScheduledCall> removed;
  {
    std::lock_guard guard(state_->mutex);
    removed = state_->schedule.remove(handle.id);
  }
  return removed.has_value();
}

size_t RunLoop::cancelPrevious(const void* target, std::string_view name) {
  if (target == nullptr) return 0;
  std::vector<detail::ScheduledCall> removed;
  {
    std::lock_guard guard(state_->mutex);
    removed = state_->schedule.removeIf(
        [&](const detail::ScheduledCall& call) { return !call.timer && call.target == target && call.name == name; });
  }
  size_t count = removed.size();
  discard(std::move(removed));
  return count;
}

size_t RunLoop::cancelAll(const void* target) {
  if (target == nullptr) return 0;
  std::vector<detail::ScheduledCall> removed;
  {
    std::lock_guard guard(state_->mutex);
    removed = state_->schedule.removeIf(
        [&](const detail::ScheduledCall& call) { return !call.timer && call.target == target; });
  }
  size_t count = removed.size();
  discard(std::move(removed));
  return count;
}

// False as soon as the call has been popped, so also while it is running.
bool RunLoop::isPending(CallHandle handle) const {
  std::lock_guard guard(state_->mutex);
  return state_->schedule.contains(handle.id);
}

size_t RunLoop::pendingCount() const {
  std::lock_guard guard(state_->mutex);
  return state_->schedule.size();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats, std::function<void()> fn) {
  // Written as a negation so that NaN becomes the minimum too.
  if (!(interval >= kMinimumTimerInterval)) interval = kMinimumTimerInterval;
  std::shared_ptr<Timer> timer(new Timer(state_, interval, repeats));
  if (!fn) {
    timer->valid_.store(false);
    return timer;
  }
  detail::ScheduledCall call;
  call.due = clock()->now() + interval;
  call.fn = std::move(fn);
  call.timer = timer;
  std::lock_guard guard(state_->mutex);
  // Set under the lock, before the thread turning the loop can pop the call and read these fields
  // in runCall().
  timer->firstDue_ = call.due;
  timer->id_ = state_->schedule.add(std::move(call));
  state_->changed();
  return timer;
}

void RunLoop::runCall(detail::ScheduledCall& call, double turnTime) {
  if (call.timer && !call.timer->isValid()) return;  // invalidated on another thread meanwhile
  // Runs without the mutex, since the function may call back into this loop.
  call.fn();
  if (!call.timer) return;
  Timer& timer = *call.timer;
  if (!timer.repeats_) {
    // Cleared after the callback, so a timer that fires once still reports itself valid inside it.
    timer.valid_.store(false);
    return;
  }
  std::lock_guard guard(state_->mutex);
  if (!timer.valid_.load()) return;
  // Tick k is due at firstDue + k * interval, so the timer keeps its phase. Ticks that passed
  // while the loop was busy are skipped.
  auto dueOf = [&](uint64_t tick) { return timer.firstDue_ + static_cast<double>(tick) * timer.interval_; };
  uint64_t next = timer.fired_ + 1;
  // With firstDue 1.0, interval 0.5 and turnTime 2.2, floor(2.4) + 1 gives tick 3, due at 2.5; the
  // ticks at 1.5 and 2.0 are skipped. The loop below steps on when rounding leaves the result one
  // tick short.
  const double ticksBehind = std::floor((turnTime - timer.firstDue_) / timer.interval_) + 1.0;
  if (ticksBehind > static_cast<double>(next)) next = static_cast<uint64_t>(ticksBehind);
  while (dueOf(next) <= turnTime + detail::CallSchedule::kDueTolerance) ++next;
  // Holds the number of the tick now scheduled, skipped ones included, not how often the timer
  // fired.
  timer.fired_ = next;
  call.due = dueOf(next);
  state_->schedule.add(std::move(call));
  state_->changed();
}

size_t RunLoop::runOnce() {
  const double now = clock()->now();
  uint64_t limit;
  {
    std::lock_guard guard(state_->mutex);
    // Calls added from here on get this number or a higher one, so popDue() leaves them for a
    // later turn even if they are due at once.
    limit = state_->schedule.nextSeq();
  }
  size_t count = 0;
  for (;;) {
    std::optional<detail::ScheduledCall> call;
    {
      std::lock_guard guard(state_->mutex);
      call = state_->schedule.popDue(now, limit);
    }
    if (!call) break;
    runCall(*call, now);
    ++count;
  }
  return count;
}

// Returns when a turn finds nothing due, so a call that keeps reposting itself without delay keeps
// it going.
size_t RunLoop::drainNow() {
  size_t total = 0;
  while (size_t count = runOnce()) total += count;
  return total;
}

// Takes the mutex itself; code that already holds it must ask the schedule directly.
std::optional<double> RunLoop::nextDue() const {
  std::lock_guard guard(state_->mutex);
  return state_->schedule.nextDue();
}

size_t RunLoop::runFor(double seconds) {
  TurningScope turning(*state_);
  auto clock = this->clock();
  auto* virtualClock = dynamic_cast<VirtualClock*>(clock.get());
  const double end = clock->now() + std::max(seconds, 0.0);
  size_t count = 0;
  for (;;) {
    count += drainNow();
    const double now = clock->now();
    if (virtualClock != nullptr) {
      std::optional<double> next = nextDue();
      if (!next || *next > end + detail::CallSchedule::kDueTolerance) break;
      // Time never moves back or past the end. With the clock at 0, a run of 1 s and a call due at
      // 0.3, time goes to 0.3, the call runs, and the last step sets 1.0.
      virtualClock->setTime(std::max(now, std::min(*next, end)));
      continue;
    }
    if (now >= end) break;
    std::unique_lock lock(state_->mutex);
    // Read under the same lock as the next due time: a call added before this point shows in
    // nextDue(), and one added later changes the generation and ends the wait.
    const uint64_t generation = state_->generation;
    std::optional<double> next = state_->schedule.nextDue();
    clock->waitUntil(lock, state_->cv, next ? std::min(*next, end) : end,
                     [&] { return state_->generation != generation; });
  }
  if (virtualClock != nullptr && virtualClock->now() < end) virtualClock->setTime(end);
  return count;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  TurningScope turning(*state_);
  auto clock = this->clock();
  auto* virtualClock = dynamic_cast<VirtualClock*>(clock.get());
  timeoutSeconds = std::max(timeoutSeconds, 0.0);
  const double deadline = clock->now() + timeoutSeconds;
  for (;;) {
    if (predicate()) return true;
    // One turn at a time rather than drainNow(), so the predicate is checked before the next turn
    // runs.
    if (runOnce() > 0) continue;
    const double now = clock->now();
    if (now >= deadline) return predicate();
    if (virtualClock != nullptr) {
      std::optional<double> next = nextDue();
      if (next && *next <= deadline + detail::CallSchedule::kDueTolerance) {
        virtualClock->setTime(std::max(now, std::min(*next, deadline)));
        continue;
      }
    }
    std::unique_lock lock(state_->mutex);
    const uint64_t generation = state_->generation;
    std::optional<double> next = state_->schedule.nextDue();
    // Something became due (or, on a virtual clock, due before the deadline) while unlocked.
    if (next && *next <= (virtualClock != nullptr ? deadline : now) + detail::CallSchedule::kDueTolerance) continue;
    auto changed = [&] { return state_->generation != generation; };
    if (virtualClock == nullptr) {
      clock->waitUntil(lock, state_->cv, next ? std::min(*next, deadline) : deadline, changed);
      continue;
    }
    // Nothing of ours is due before the deadline: only another thread can help now.
    bool posted = std::isinf(timeoutSeconds)
                      ? (state_->cv.wait(lock, changed), true)
                      : state_->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), changed);
    if (posted) continue;
    // drainNow() locks the mutex itself, so it must be free by now.
    lock.unlock();
    virtualClock->setTime(deadline);
    drainNow();
    return predicate();
  }
}

RunLoop::TurnedHere::TurnedHere(RunLoop& loop) : scope_(std::make_unique<TurningScope>(*loop.state_)) {}
// Defined here because the header only declares TurningScope, and unique_ptr needs the full type
// to delete it.
RunLoop::TurnedHere::~TurnedHere() = default;

void RunLoop::turnUntil(const std::function<bool()>& predicate) {
  TurningScope turning(*state_);
  auto clock = this->clock();
  for (;;) {
    if (predicate()) return;
    if (runOnce() > 0) continue;
    std::unique_lock lock(state_->mutex);
    const uint64_t generation = state_->generation;
    std::optional<double> next = state_->schedule.nextDue();
    if (next && *next <= clock->now() + detail::CallSchedule::kDueTolerance) continue;
    // The short timeout lets a predicate that changes without a post be noticed, and the loop's
    // clock is left alone.
    state_->cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return state_->generation != generation; });
  }
}

void RunLoop::run() {
  TurningScope turning(*state_);
  const bool isMain = this == mainLoop.load();
  const std::thread::id previousMain = mainThreadSlot().load();
  if (isMain) setMainThread(std::this_thread::get_id());
  auto clock = this->clock();
  for (;;) {
    {
      std::lock_guard guard(state_->mutex);
      if (state_->stopRequested) break;
    }
    if (runOnce() > 0) continue;
    std::unique_lock lock(state_->mutex);
    const uint64_t generation = state_->generation;
    std::optional<double> next = state_->schedule.nextDue();
    clock->waitUntil(lock, state_->cv, next ? *next : kForever,
                     [&] { return state_->generation != generation || state_->stopRequested; });
  }
  {
    std::lock_guard guard(state_->mutex);
    // Uses up the request, so the next run() does not end at once.
    state_->stopRequested = false;
  }
  if (isMain) setMainThread(previousMain);
}

// Ends run() after the turn in progress. runFor(), runUntil() and turnUntil() do not look at the
// request, which stays set until a run() consumes it.
void RunLoop::stop() {
  std::lock_guard guard(state_->mutex);
  state_->stopRequested = true;
  state_->changed();
}

bool RunLoop::isTurningElsewhere() const {
  // A default id means that no thread is turning the loop.
  std::thread::id turning = state_->turningThread.load();
  return turning != std::thread::id{} && turning != std::this_thread::get_id();
}

void RunLoop::discardAll() {
  std::vector<detail::ScheduledCall> removed;
  {
    std::lock_guard guard(state_->mutex);
    removed = state_->schedule.takeAll();
    state_->changed();
  }
  discard(std::move(removed));
}

}  // namespace foundation
