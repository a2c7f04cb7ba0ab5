#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Serial dispatch queues, each on its own named thread, plus adapters for the main run loop and
// a background queue.
//
// Work submitted to a queue runs on that queue's thread, one call at a time, in order: by due
// time, then first in, first out (a plain async() is due at once). sync() also runs on the
// queue's thread, never on the caller's, so that work which needs the queue's thread (a GL
// context current there) stays on it.

namespace foundation {

class DispatchQueue {
 public:
  // Starts the thread. Its name is the label cut to 15 bytes (the system's limit); label()
  // keeps the whole text.
  explicit DispatchQueue(std::string label);
  // Stops as stop() does. Destroying a queue from its own thread cannot join it: the thread then
  // finishes what is queued and ends by itself.
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // The background queue for work that belongs to no queue of its own: one serial thread,
  // "Global Queue", so its work runs in order. Made on first use, never destroyed.
  static DispatchQueue& global();
  // The main run loop seen as a queue: async() and after() post to RunLoop::main(), and the
  // "queue's thread" is the main thread. Never stopped through this adapter.
  static DispatchQueue& mainQueue();
  // The queue whose thread is calling (the main queue on the main thread), or null.
  static DispatchQueue* current();

  const std::string& label() const { return label_; }
  const std::string& threadName() const { return threadName_; }

  // False (and the call is dropped) once the queue has been stopped.
  bool async(std::function<void()> fn);
  // Runs `fn` after `delaySeconds` of Clock::current() time.
  bool after(double delaySeconds, std::function<void()> fn);
  // Runs `fn` on the queue's thread and waits for it; returns whether it ran. Refused, with a
  // log line, when called from the queue's own thread (it would wait for itself) and when the
  // queue is stopped. On the main queue it is allowed only from another thread while the main
  // loop is being turned there. Waiting in a cycle of queues (A waits on B while B waits on A)
  // is not detected; the design keeps the waits one-way.
  bool sync(const std::function<void()>& fn);
  bool isCurrent() const;

  // Runs what is already due, drops delayed calls whose time has not come (logging how many),
  // and joins the thread. Later submissions are refused. Refused from the queue's own thread.
  // Single objects own queues for the whole run, so their queues are stopped explicitly at exit.
  bool stop();

  struct State;  // shared with the thread, so the thread may outlive the object

 private:
  struct MainTag {};
  explicit DispatchQueue(MainTag);
  bool submit(double delaySeconds, std::function<void()> fn);

  std::string label_;
  std::string threadName_;
  bool isMain_ = false;
  std::shared_ptr<State> state_;
  std::mutex stopMutex_;  // one stop() joins at a time
  std::thread thread_;
};

}  // namespace foundation
