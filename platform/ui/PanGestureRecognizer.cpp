/*
 * Turns the movement of the fingers' centre into a translation and a velocity, both kept in window
 * coordinates and converted when read. Every touch callback calls follow() first, so the numbers
 * are current before setState() announces a state. reset() clears them for the next drag.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/View.h"

namespace ui {

bool PanGestureRecognizer::follow(double time) {
  const TouchSet active = activeTouches();
  const Point centre = centroid();
  // A changed finger count makes the centre jump without a drag. If a second finger moves it from
  // x 100 to 150, only the reference point is updated and the translation stays.
  const bool sameFingers = active.size() == lastCount_ && lastCount_ > 0;
  if (sameFingers) {
    const Point step = centre - lastCentre_;
    translation_ = translation_ + step;
    const double dt = time - lastTime_;
    // Two samples with the same time keep the earlier velocity instead of dividing by zero.
    if (dt > 0) velocity_ = step * static_cast<float>(1.0 / dt);
  }
  lastCentre_ = centre;
  lastCount_ = active.size();
  lastTime_ = time;
  return sameFingers;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  (void)touches;
  follow(event.timestamp());
  if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Changed);
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  (void)touches;
  follow(event.timestamp());
  if (state() == GestureState::Began || state() == GestureState::Changed) return setState(GestureState::Changed);
  const size_t down = activeTouches().size();
  if (down < minTouches_ || down > maxTouches_) return;
  for (const auto& touch : activeTouches())
    if (distance(touch->locationInView(nullptr), touch->startLocationInView(nullptr)) >= kHysteresis)
      return setState(GestureState::Began);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  (void)touches;
  follow(event.timestamp());
  const bool begun = state() == GestureState::Began || state() == GestureState::Changed;
  // follow() adds no step when the last finger goes, so translation and velocity keep their last
  // values at Ended.
  if (activeTouches().empty()) return setState(begun ? GestureState::Ended : GestureState::Failed);
  if (begun) setState(GestureState::Changed);
}

void PanGestureRecognizer::reset() {
  translation_ = {};
  velocity_ = {};
  lastCentre_ = {};
  lastCount_ = 0;
  lastTime_ = 0;
}

Point PanGestureRecognizer::windowVectorToView(Point vector, const View* view) const {
  if (!view) return vector;
  const Point base = lastCentre_;
  // Converting two points and subtracting cancels the view's offset: in a view scaled by 2, a
  // window vector of (20, 0) becomes (10, 0).
  return view->convertPointFromView(base + vector, nullptr) - view->convertPointFromView(base, nullptr);
}

Point PanGestureRecognizer::translationInView(const View* view) const { return windowVectorToView(translation_, view); }

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
  if (!view) {
    translation_ = translation;
    return;
  }
  const Point base = view->convertPointFromView(lastCentre_, nullptr);
  translation_ = view->convertPointToView(base + translation, nullptr) - view->convertPointToView(base, nullptr);
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return windowVectorToView(velocity_, view); }

}  // namespace ui
