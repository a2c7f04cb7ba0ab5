/*
 * Times a press with one delayed call on the main run loop, scheduled once the required fingers
 * are down. That call moves the recognizer from Possible to Began; from then on moves report
 * Changed and a lift reports Ended. Failing, resetting and destruction cancel the call.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

namespace ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { foundation::RunLoop::main().cancel(pressTimer_); }

void LongPressGestureRecognizer::fail() {
  foundation::RunLoop::main().cancel(pressTimer_);
  setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
  if (state() != GestureState::Possible) return;  // fingers added to a running press change nothing
  const size_t down = activeTouches().size();
  if (down > touchesRequired_) return fail();
  if (down < touchesRequired_) return;
  const std::weak_ptr<GestureRecognizer> self = weak_from_this();
  // The timer holds the recognizer weakly, so waiting does not keep it alive, and it tests state
  // and finger count again since either may have changed meanwhile.
  pressTimer_ = foundation::RunLoop::main().after(minimumDuration_, [self, this] {
    const auto keep = self.lock();
    if (keep && state() == GestureState::Possible && activeTouches().size() == touchesRequired_)
      setState(GestureState::Began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  (void)event;
  if (state() == GestureState::Began || state() == GestureState::Changed) return setState(GestureState::Changed);
  // Distance is from each finger's start: with 10 allowed, exactly 10 passes and 10.5 fails.
  for (const auto& touch : touches)
    if (distance(touch->locationInView(nullptr), touch->startLocationInView(nullptr)) > allowableMovement_)
      return fail();
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
  if (state() == GestureState::Began || state() == GestureState::Changed) return setState(GestureState::Ended);
  fail();
}

void LongPressGestureRecognizer::reset() { foundation::RunLoop::main().cancel(pressTimer_); }

}  // namespace ui
