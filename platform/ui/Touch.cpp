#include "platform/ui/Touch.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

Point inView(Point windowPoint, const View* view) {
  return view ? view->convertPointFromView(windowPoint, nullptr) : windowPoint;
}

}  // namespace

Point Touch::locationInView(const View* view) const { return inView(location_, view); }

Point Touch::previousLocationInView(const View* view) const { return inView(previousLocation_, view); }

Point Touch::startLocationInView(const View* view) const { return inView(startLocation_, view); }

TouchSet Event::touchesForView(const View* view) const {
  TouchSet touches;
  for (const auto& touch : touches_)
    if (touch->view().get() == view) touches.push_back(touch);
  return touches;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
  TouchSet touches;
  for (const auto& touch : touches_) {
    const auto& list = touch->gestureRecognizers();
    if (std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == recognizer; }))
      touches.push_back(touch);
  }
  return touches;
}

}  // namespace ui
