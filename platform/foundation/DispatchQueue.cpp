#include "platform/foundation/DispatchQueue.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <limits>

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
};

namespace {

constexpr size_t kThreadNameLimit = 15;  // pthread names hold 16 bytes with the terminator

thread_local const DispatchQueue::State* currentQueueState = nullptr;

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
  if (!dropped.empty())
    FOUNDATION_LOG("Queue \"%s\" stopped with %zu delayed calls not yet due; dropped", label.c_str(), dropped.size());
  dropped.clear();
  currentQueueState = nullptr;
}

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

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), threadName_(cutThreadName(label_)), state_(std::make_shared<State>()) {
  state_->owner.store(this);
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
    thread_.detach();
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
  detail::ScheduledCall call;
  call.due = Clock::current()->now() + delaySeconds;
  call.fn = std::move(fn);
  {
    std::lock_guard guard(state_->mutex);
    if (!state_->stopping) {
      state_->schedule.add(std::move(call));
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

bool DispatchQueue::isCurrent() const { return isMain_ ? RunLoop::isMainThread() : currentQueueState == state_.get(); }

bool DispatchQueue::stop() {
  if (isMain_) return false;
  if (isCurrent()) {
    FOUNDATION_LOG("Queue \"%s\" cannot be stopped from its own thread", label_.c_str());
    return false;
  }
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
