/*
 * The constructor blocks one signal set and starts a watcher that sits in sigwait on it;
 * signalled_ and closing_ let that thread tell a first signal, a repeat and a shutdown apart.
 */
#include "TerminationSignals.h"

#include <pthread.h>
#include <unistd.h>

#include "RunLoop.h"

namespace foundation {

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal) {
  sigemptyset(&set_);
  for (const int number : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaddset(&set_, number);
  }
  // SIGTERM is always waited for: it is also how the destructor wakes the watcher.
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  watcher_ = std::thread([this, onSignal = std::move(onSignal)] {
    for (;;) {
      int number = 0;
      if (sigwait(&set_, &number) != 0) continue;
      if (closing_.load()) return;
      int none = 0;
      // The exchange succeeds only while signalled_ is 0, so a repeat exits here, skipping atexit
      // handlers; SIGINT gives 130.
      if (!signalled_.compare_exchange_strong(none, number)) _exit(128 + number);
      RunLoop::main().post([onSignal, number] { onSignal(number); });
    }
  });
}

TerminationSignals::~TerminationSignals() {
  // Must precede the wake-up signal, or the watcher would take it for a real one.
  closing_.store(true);
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
}

}  // namespace foundation
