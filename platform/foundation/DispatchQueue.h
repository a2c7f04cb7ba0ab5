#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Serial dispatch queues, each on its own named thread or drained by the main run loop, plus
// adapters for the main run loop and a background queue.
//
// Work submitted to a queue runs one call at a time, in order: by due time, then first in, first
// out (a plain async() is due at once). A queue with a thread of its own runs its work there,
// sync() included, never on the caller's thread, so that work which needs the queue's thread (a
// GL context current there) stays on it. A queue drained by the main loop has no thread: its
// calls run on the main loop's turns, so on a virtual clock the test that turns the loop decides
// when they run. Code holding a queue does not need to know which kind it has.

namespace foundation {

class DispatchQueue {
 public:
  // What runs the queue's work.
  enum class Drain {
    // A thread of its own, started with the queue.
    OwnThread,
    // The main run loop: each call is a call of RunLoop::main(), due when the queue's call is
    // due and run on the loop's thread (the main thread) with the queue current. sync() from
    // the main thread runs inline, after the queue's work that is due; from another thread it
    // waits while the main loop turns elsewhere and is refused otherwise. The work must not turn
    // the main loop itself.
    MainLoop,
  };

  // A queue labelled `label`. With its own thread, the thread is named after the label cut to
  // 15 bytes (the system's limit); label() keeps the whole text.
  explicit DispatchQueue(std::string label, Drain drain = Drain::OwnThread);
  // Stops as stop() does. Destroying a queue from its own work cannot wait for it: what is
  // queued then still runs, and the thread, if any, ends by itself.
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
  // The label cut as a thread name; only a queue with its own thread gives it to a thread.
  const std::string& threadName() const { return threadName_; }
  Drain drain() const { return drain_; }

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
  // A queue drained by the main loop runs its due work inline when stopped on the main thread;
  // stopped elsewhere, it leaves that work to the main loop's next turn.
  // Single objects own queues for the whole run, so their queues are stopped explicitly at exit.
  bool stop();

  struct State;  // shared with the thread or the main loop's calls, which may outlive the object

 private:
  struct MainTag {};
  explicit DispatchQueue(MainTag);
  bool submit(double delaySeconds, std::function<void()> fn);
  bool syncInline(const std::function<void()>& fn);
  bool stopDrained();

  std::string label_;
  std::string threadName_;
  Drain drain_ = Drain::OwnThread;
  bool isMain_ = false;
  std::shared_ptr<State> state_;
  std::mutex stopMutex_;  // one stop() joins at a time
  std::thread thread_;
};

}  // namespace foundation
