/*
 * Answers what a touch or event is asked by working from stored window points and weak references
 * at the moment of the call, so nothing here keeps a view or recogniser alive.
 */
#include "platform/ui/Touch.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

Point inView(Point windowPoint, const View* view) {
  // Passing nullptr as the source view means the point is in window coordinates.
  return view ? view->convertPointFromView(windowPoint, nullptr) : windowPoint;
}

}  // namespace

Point Touch::locationInView(const View* view) const { return inView(location_, view); }

Point Touch::previousLocationInView(const View* view) const { return inView(previousLocation_, view); }

Point Touch::startLocationInView(const View* view) const { return inView(startLocation_, view); }

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> live;
  for (const auto& weak : recognizers_)
    if (auto r = weak.lock()) live.push_back(std::move(r));
  return live;
}

// An expired entry locks to null, so a recogniser that is gone cannot match a live one.
bool Touch::isWatchedBy(const GestureRecognizer* recognizer) const {
  return std::any_of(recognizers_.begin(), recognizers_.end(),
                     [&](const auto& weak) { return weak.lock().get() == recognizer; });
}

TouchSet Event::touchesForView(const View* view) const {
  TouchSet touches;
  // A touch that hit no view, or whose view is gone, is matched only by nullptr.
  for (const auto& touch : touches_)
    if (touch->view().get() == view) touches.push_back(touch);
  return touches;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
  TouchSet touches;
  for (const auto& touch : touches_)
    if (touch->isWatchedBy(recognizer)) touches.push_back(touch);
  return touches;
}

}  // namespace ui
