/*
 * Counts taps by following how many fingers are down, and ends or fails the gesture from that.
 * Each completed tap short of the required number starts a deadline on the main run loop, which
 * the next touch, a reset or destruction cancels.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace ui {

TapGestureRecognizer::~TapGestureRecognizer() { foundation::RunLoop::main().cancel(nextTapDeadline_); }

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
  foundation::RunLoop::main().cancel(nextTapDeadline_);
  const size_t down = activeTouches().size();
  if (down > static_cast<size_t>(touchesRequired_)) return setState(GestureState::Failed);
  mostDown_ = std::max(mostDown_, down);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  (void)event;
  for (const auto& touch : touches)
    if (distance(touch->locationInView(nullptr), touch->startLocationInView(nullptr)) > kAllowableMovement)
      return setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  touchesMoved(touches, event);  // the lift may come at a new place
  // The move check above may just have failed the gesture, and a tap is complete only when the
  // last finger is up.
  if (state() != GestureState::Possible || !activeTouches().empty()) return;
  // With two fingers required, a lone finger leaves mostDown_ at 1 and fails here.
  if (mostDown_ != static_cast<size_t>(touchesRequired_)) return setState(GestureState::Failed);
  mostDown_ = 0;
  if (++tapsDone_ >= tapsRequired_) return setState(GestureState::Ended);
  const std::weak_ptr<GestureRecognizer> self = weak_from_this();
  // The weak pointer is locked before any member is touched.
  nextTapDeadline_ = foundation::RunLoop::main().after(kMaximumTapInterval, [self, this] {
    if (auto keep = self.lock(); keep && state() == GestureState::Possible) setState(GestureState::Failed);
  });
}

void TapGestureRecognizer::reset() {
  foundation::RunLoop::main().cancel(nextTapDeadline_);
  tapsDone_ = 0;
  mostDown_ = 0;
}

}  // namespace ui
