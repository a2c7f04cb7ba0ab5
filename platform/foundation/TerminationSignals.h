#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

// SIGINT and SIGTERM as the end of a program's run (the application's, the recorder's). Made first thing in the
// process, it blocks both signals (every thread made afterwards inherits the mask) and waits for them on a thread of
// its own: the first one is handed to the main run loop, where `onSignal` runs; a second one ends the process at once,
// with 128 + its number. A SIGINT ignored by whoever started the program (a background job's) stays ignored.
namespace foundation {

class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  // Wakes the watcher and waits for it.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The first signal that came, 0 for none.
  int signalled() const { return signalled_.load(); }

 private:
  sigset_t set_{};
  std::atomic<int> signalled_{0};
  std::atomic<bool> closing_{false};
  std::thread watcher_;
};

}  // namespace foundation
