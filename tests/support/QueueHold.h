#pragma once

#include <future>

#include "platform/foundation/DispatchQueue.h"

namespace testsupport {

// Holds a serial queue from construction until release() (or destruction): work queued behind
// the hold waits, so a test decides when it runs and asserts on the state before, never on how
// far another thread has got.
class QueueHold {
 public:
  explicit QueueHold(foundation::DispatchQueue& queue) {
    queue.async([released = released_.get_future().share()] { released.wait(); });
  }
  ~QueueHold() { release(); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

  void release() {
    if (done_) return;
    done_ = true;
    released_.set_value();
  }

 private:
  std::promise<void> released_;
  bool done_ = false;
};

}  // namespace testsupport
