/*
 * Delivers named notifications to registered callbacks on the posting thread, and makes removal
 * wait until no other thread is inside the callback. Adding an observer puts a shared record in
 * the centre's list and gives the caller a token for it. A post copies the matching records and
 * calls them with no lock held, so a callback may itself post, add or remove. The centre's mutex
 * guards the list, each record's own mutex guards its flag and call count, and the two are never
 * held together.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace foundation {

namespace detail {

struct NotificationObserver {
  NotificationObserver(std::string observedName, const void* observedSender,
                       std::function<void(const Notification&)> fn)
      : name(std::move(observedName)), sender(observedSender), callback(std::move(fn)) {}

  const std::string name;
  const void* const sender;
  std::function<void(const Notification&)> callback;  // cleared on removal unless running here

  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;  // guarded by mutex
  int running = 0;       // calls in progress on any thread; guarded by mutex
};

// Tokens refer to this weakly, so a token that outlives its centre finds no list to leave and only
// shuts down its own record.
struct NotificationCenterState {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<NotificationObserver>> observers;  // in the order added
};

}  // namespace detail

namespace {

// The observers whose callbacks this thread is inside, so that removal from within a callback
// does not wait for itself.
thread_local std::vector<const detail::NotificationObserver*> callingOnThisThread;

void removeObserver(detail::NotificationCenterState* center,
                    const std::shared_ptr<detail::NotificationObserver>& observer) {
  if (center != nullptr) {
    std::lock_guard guard(center->mutex);
    std::erase(center->observers, observer);
  }
  std::function<void(const Notification&)> callback;
  {
    std::unique_lock lock(observer->mutex);
    observer->removed = true;
    // Calls made by this thread can't finish while it waits here, so they are left out. With two
    // nested calls here and one on another thread, running is 3 and own is 2: the wait ends when
    // the other call returns.
    const auto own = std::count(callingOnThisThread.begin(), callingOnThisThread.end(), observer.get());
    observer->idle.wait(lock, [&] { return observer->running == own; });
    if (own == 0) callback = std::move(observer->callback);
  }
  // The callback and its captures go here, on the remover's thread, once nothing runs it.
}

}  // namespace

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    reset();
    center_ = std::move(other.center_);
    observer_ = std::move(other.observer_);
  }
  return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
  if (!observer_) return;
  // Emptied before the wait, so a callback that resets this same token again finds nothing to do.
  auto observer = std::move(observer_);
  auto center = center_.lock();
  center_.reset();
  removeObserver(center.get(), observer);
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<detail::NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender,
                                              std::function<void(const Notification&)> callback) {
  ObserverToken token;
  if (!callback) return token;
  auto observer = std::make_shared<detail::NotificationObserver>(std::move(name), sender, std::move(callback));
  {
    std::lock_guard guard(state_->mutex);
    state_->observers.push_back(observer);
  }
  token.center_ = state_;
  token.observer_ = std::move(observer);
  return token;
}

void NotificationCenter::post(std::string name, const void* sender, Value userInfo) {
  std::vector<std::shared_ptr<detail::NotificationObserver>> matching;
  {
    std::lock_guard guard(state_->mutex);
    for (const auto& observer : state_->observers)
      if (observer->name == name && (observer->sender == nullptr || observer->sender == sender))
        matching.push_back(observer);
  }
  if (matching.empty()) return;
  const Notification notification{std::move(name), sender, std::move(userInfo)};
  for (const auto& observer : matching) {
    {
      std::lock_guard guard(observer->mutex);
      // The flag is tested and the call counted under one lock. A removal therefore either comes
      // first and is seen here, or finds the call counted and waits for it.
      if (observer->removed) continue;
      ++observer->running;
    }
    callingOnThisThread.push_back(observer.get());
    observer->callback(notification);
    callingOnThisThread.pop_back();
    std::lock_guard guard(observer->mutex);
    --observer->running;
    observer->idle.notify_all();
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard guard(state_->mutex);
  return state_->observers.size();
}

}  // namespace foundation
