#pragma once

#include <functional>
#include <optional>

#include "platform/ui/TimingFunction.h"

// An explicit animation transaction: between begin() and commit(), changes to layers of their
// own (not a view's layer) that are part of a layer tree animate implicitly with the
// transaction's duration (0.25 s unless set) and timing (the standard curve unless set); and
// the completion block runs once every animation added meanwhile has stopped: the implicit
// ones and those given to Layer::addAnimation(). Transactions nest; each setting belongs to the
// innermost one.
//
// Outside a transaction nothing animates implicitly: a change takes effect at once, so there is
// never anything to flush. Main thread only.

namespace ui {

class Transaction {
 public:
  static void begin();
  static void commit();
  // Kept for code that flushes before adding an animation; nothing is pending here.
  static void flush() {}

  static double animationDuration();
  static void setAnimationDuration(double seconds);
  static std::optional<TimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::optional<TimingFunction> timing);
  static bool disableActions();
  static void setDisableActions(bool disable);
  // Runs on the main run loop; with no animations at all, on the turn after commit().
  static void setCompletionBlock(std::function<void()> completion);
};

}  // namespace ui
