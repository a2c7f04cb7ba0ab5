#include "platform/foundation/DispatchQueue.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <unordered_map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

struct DispatchQueue::State {
  std::mutex mutex;
  std::condition_variable cv;
  detail::CallSchedule schedule;
  uint64_t generation = 0;
  bool stopping = false;
  std::atomic<DispatchQueue*> owner{nullptr};
  // Drained by the main loop: the loop's call that runs each of the schedule's calls, by the
  // call's id, so that a call run or dropped by the queue itself leaves nothing in the loop.
  std::unordered_map<uint64_t, CallHandle> loopCalls;
};

namespace {

constexpr size_t kThreadNameLimit = 15;  // pthread names hold 16 bytes with the terminator

thread_local const DispatchQueue::State* currentQueueState = nullptr;

// Makes a queue current on this thread while one of its calls runs here; nests.
class CurrentScope {
 public:
  explicit CurrentScope(const DispatchQueue::State* state) : previous_(currentQueueState) { currentQueueState = state; }
  ~CurrentScope() { currentQueueState = previous_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  const DispatchQueue::State* previous_;
};

void logDropped(const std::string& label, size_t count) {
  if (count > 0)
    FOUNDATION_LOG("Queue \"%s\" stopped with %zu delayed calls not yet due; dropped", label.c_str(), count);
}

std::string cutThreadName(const std::string& label) {
  if (label.size() <= kThreadNameLimit) return label;
  size_t length = kThreadNameLimit;
  // Never split a UTF-8 sequence: step back over continuation bytes.
  while (length > 0 && (static_cast<unsigned char>(label[length]) & 0xC0) == 0x80) --length;
  return label.substr(0, length);
}

void runQueue(const std::shared_ptr<DispatchQueue::State>& state, const std::string& label,
              const std::string& threadName) {
  pthread_setname_np(pthread_self(), threadName.c_str());
  currentQueueState = state.get();
  std::unique_lock lock(state->mutex);
  for (;;) {
    auto clock = Clock::current();
    if (auto call = state->schedule.popDue(clock->now())) {
      lock.unlock();
      call->fn();
      call.reset();  // the call's captures go before the next call starts
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    const uint64_t generation = state->generation;
    std::optional<double> next = state->schedule.nextDue();
    clock->waitUntil(lock, state->cv, next ? *next : std::numeric_limits<double>::infinity(),
                     [&] { return state->generation != generation || state->stopping; });
  }
  std::vector<detail::ScheduledCall> dropped = state->schedule.takeAll();
  lock.unlock();
  logDropped(label, dropped.size());
  dropped.clear();
  currentQueueState = nullptr;
}

// ---- Drained by the main loop ------------------------------------------------------------------

// Forgets the main loop's call for `id`, cancelling it unless it is the one running. Under the
// state's mutex (the loop's mutex is taken after it, never before).
void forgetLoopCall(DispatchQueue::State& state, uint64_t id, bool cancel) {
  auto it = state.loopCalls.find(id);
  if (it == state.loopCalls.end()) return;
  if (cancel) RunLoop::main().cancel(it->second);
  state.loopCalls.erase(it);
}

void runCall(const DispatchQueue::State* state, detail::ScheduledCall& call) {
  CurrentScope scope(state);
  call.fn();
  call.fn = nullptr;  // the call's captures go while the queue is still current, as on a thread
}

// The main loop's call for one of the queue's calls; nothing when the queue ran or dropped it.
void runDrainedCall(const std::shared_ptr<DispatchQueue::State>& state, uint64_t id) {
  std::optional<detail::ScheduledCall> call;
  {
    std::lock_guard guard(state->mutex);
    call = state->schedule.remove(id);
    forgetLoopCall(*state, id, false);
  }
  if (call) runCall(state.get(), *call);
}

// Runs, on the calling thread and in order, the calls due now that were added before `seqLimit`.
void runDueCalls(const std::shared_ptr<DispatchQueue::State>& state, uint64_t seqLimit) {
  for (;;) {
    std::optional<detail::ScheduledCall> call;
    {
      std::lock_guard guard(state->mutex);
      call = state->schedule.popDue(RunLoop::main().clock()->now(), seqLimit);
      if (call) forgetLoopCall(*state, call->id, true);
    }
    if (!call) return;
    runCall(state.get(), *call);
  }
}

// Whether the calling thread is the one that turns the main loop, or would be.
bool drainsMainLoop() { return RunLoop::isMainThread() && !RunLoop::main().isTurningElsewhere(); }

// Tells a waiting sync() that its call is finished, or was dropped, when the last copy of the
// queued function goes away.
struct SyncCompletion {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  bool ran = false;
};

struct SyncGuard {
  explicit SyncGuard(std::shared_ptr<SyncCompletion> completion) : completion(std::move(completion)) {}
  ~SyncGuard() {
    std::lock_guard guard(completion->mutex);
    completion->finished = true;
    completion->cv.notify_all();
  }
  SyncGuard(const SyncGuard&) = delete;
  SyncGuard& operator=(const SyncGuard&) = delete;
  std::shared_ptr<SyncCompletion> completion;
};

}  // namespace

DispatchQueue::DispatchQueue(std::string label, Drain drain)
    : label_(std::move(label)), threadName_(cutThreadName(label_)), drain_(drain), state_(std::make_shared<State>()) {
  state_->owner.store(this);
  if (drain_ == Drain::OwnThread)
    thread_ = std::thread([state = state_, label = label_, name = threadName_] { runQueue(state, label, name); });
}

DispatchQueue::DispatchQueue(MainTag) : label_("Main Queue"), threadName_(label_), isMain_(true) {}

DispatchQueue::~DispatchQueue() {
  if (isMain_) return;
  state_->owner.store(nullptr);
  if (isCurrent()) {
    {
      std::lock_guard guard(state_->mutex);
      state_->stopping = true;
      ++state_->generation;
    }
    state_->cv.notify_all();
    if (thread_.joinable()) thread_.detach();
    return;
  }
  stop();
}

DispatchQueue& DispatchQueue::global() {
  static auto* queue = new DispatchQueue("Global Queue");
  return *queue;
}

DispatchQueue& DispatchQueue::mainQueue() {
  static auto* queue = new DispatchQueue(MainTag{});
  return *queue;
}

DispatchQueue* DispatchQueue::current() {
  if (currentQueueState != nullptr) return currentQueueState->owner.load();
  return RunLoop::isMainThread() ? &mainQueue() : nullptr;
}

bool DispatchQueue::submit(double delaySeconds, std::function<void()> fn) {
  if (!fn) return false;
  if (isMain_) {
    RunLoop::main().after(delaySeconds, std::move(fn));
    return true;
  }
  if (!(delaySeconds > 0.0)) delaySeconds = 0.0;
  const bool drained = drain_ == Drain::MainLoop;
  detail::ScheduledCall call;
  call.due = (drained ? RunLoop::main().clock() : Clock::current())->now() + delaySeconds;
  call.fn = std::move(fn);
  {
    std::lock_guard guard(state_->mutex);
    if (!state_->stopping) {
      const uint64_t id = state_->schedule.add(std::move(call));
      if (drained) {
        state_->loopCalls[id] = RunLoop::main().after(
            delaySeconds, [state = state_, id] { runDrainedCall(state, id); }, state_.get());
        return true;
      }
      ++state_->generation;
      state_->cv.notify_all();
      return true;
    }
  }
  FOUNDATION_LOG("Queue \"%s\" is stopped; call refused", label_.c_str());
  return false;
}

bool DispatchQueue::async(std::function<void()> fn) { return submit(0.0, std::move(fn)); }

bool DispatchQueue::after(double delaySeconds, std::function<void()> fn) { return submit(delaySeconds, std::move(fn)); }

bool DispatchQueue::sync(const std::function<void()>& fn) {
  if (!fn) return false;
  if (isCurrent()) {
    FOUNDATION_LOG("sync onto queue \"%s\" from its own thread refused", label_.c_str());
    return false;
  }
  if (isMain_ && !RunLoop::main().isTurningElsewhere()) {
    FOUNDATION_LOG("sync onto the main queue refused: the main loop is not running on another thread");
    return false;
  }
  if (drain_ == Drain::MainLoop) {
    if (drainsMainLoop()) return syncInline(fn);
    if (!RunLoop::main().isTurningElsewhere()) {
      FOUNDATION_LOG("sync onto queue \"%s\" refused: the main loop that drains it is not running", label_.c_str());
      return false;
    }
  }
  auto completion = std::make_shared<SyncCompletion>();
  {
    auto guard = std::make_shared<SyncGuard>(completion);
    auto task = [guard, &fn] {
      fn();
      std::lock_guard lock(guard->completion->mutex);
      guard->completion->ran = true;
    };
    if (!submit(0.0, std::move(task))) return false;
  }
  std::unique_lock lock(completion->mutex);
  completion->cv.wait(lock, [&] { return completion->finished; });
  return completion->ran;
}

bool DispatchQueue::syncInline(const std::function<void()>& fn) {
  uint64_t seqLimit = 0;
  {
    std::lock_guard guard(state_->mutex);
    seqLimit = state_->schedule.nextSeq();
    if (state_->stopping) seqLimit = 0;
  }
  if (seqLimit == 0) {
    FOUNDATION_LOG("Queue \"%s\" is stopped; call refused", label_.c_str());
    return false;
  }
  // What was queued before this call and is due runs first, as it would on a thread.
  runDueCalls(state_, seqLimit);
  CurrentScope scope(state_.get());
  fn();
  return true;
}

bool DispatchQueue::stopDrained() {
  {
    std::lock_guard guard(state_->mutex);
    state_->stopping = true;
  }
  if (drainsMainLoop()) runDueCalls(state_, UINT64_MAX);
  std::vector<detail::ScheduledCall> dropped;
  {
    std::lock_guard guard(state_->mutex);
    const double now = RunLoop::main().clock()->now();
    dropped = state_->schedule.removeIf(
        [now](const detail::ScheduledCall& call) { return call.due > now + detail::CallSchedule::kDueTolerance; });
    for (const auto& call : dropped) forgetLoopCall(*state_, call.id, true);
  }
  logDropped(label_, dropped.size());
  return true;
}

bool DispatchQueue::isCurrent() const { return isMain_ ? RunLoop::isMainThread() : currentQueueState == state_.get(); }

bool DispatchQueue::stop() {
  if (isMain_) return false;
  if (isCurrent()) {
    FOUNDATION_LOG("Queue \"%s\" cannot be stopped from its own thread", label_.c_str());
    return false;
  }
  if (drain_ == Drain::MainLoop) return stopDrained();
  std::lock_guard stopGuard(stopMutex_);
  {
    std::lock_guard guard(state_->mutex);
    state_->stopping = true;
    ++state_->generation;
  }
  state_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace foundation
