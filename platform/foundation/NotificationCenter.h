#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

// Notifications by name, delivered synchronously on the posting thread.
//
// Observers are held by ObserverToken: while the token lives the observer is called; destroying
// (or reset()ing) the token removes it. Once removal returns, the callback is not running on any
// other thread and will never be called again, so whatever it captured may go right after.

namespace foundation {

struct Notification {
  std::string name;
  const void* sender = nullptr;  // only compared, never used
  Value userInfo;
};

namespace detail {
struct NotificationObserver;
struct NotificationCenterState;
}  // namespace detail

class ObserverToken {
 public:
  ObserverToken() = default;
  ObserverToken(ObserverToken&& other) noexcept = default;
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;
  ~ObserverToken();

  // Removes the observer now. If its callback is running on another thread, waits for it to
  // return (the callback must not wait on this thread). Called from within its own callback, it
  // removes without waiting for that call.
  void reset();
  bool isActive() const { return observer_ != nullptr; }

 private:
  friend class NotificationCenter;
  std::weak_ptr<detail::NotificationCenterState> center_;
  std::shared_ptr<detail::NotificationObserver> observer_;
};

class NotificationCenter {
 public:
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The application's centre, made on first use and never destroyed.
  static NotificationCenter& defaultCenter();

  // Calls `callback` for each post of `name` from `sender` (nullptr: from any sender).
  [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender,
                                          std::function<void(const Notification&)> callback);

  // Calls the matching observers in the order they were added, on this thread, before
  // returning. Observers added during the post are not called by it; observers removed during
  // it are not called after their removal.
  void post(std::string name, const void* sender = nullptr, Value userInfo = {});

  size_t observerCount() const;

 private:
  std::shared_ptr<detail::NotificationCenterState> state_;
};

}  // namespace foundation
