#pragma once

#include <cstddef>
#include <limits>

#include "platform/ui/GestureRecognizer.h"

// A drag: it begins once a finger has moved the hysteresis distance from where it came down,
// with a number of fingers in the allowed range; it changes with every move and every change of
// finger count, and ends when the last finger lifts. The translation follows the centre of the
// fingers and stays continuous when fingers come and go; it counts from where they came down,
// so at the beginning it already holds the hysteresis movement.

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr float kHysteresis = 10;  // points

  using GestureRecognizer::GestureRecognizer;

  size_t minimumNumberOfTouches() const { return minTouches_; }
  void setMinimumNumberOfTouches(size_t n) { minTouches_ = n < 1 ? 1 : n; }
  size_t maximumNumberOfTouches() const { return maxTouches_; }
  void setMaximumNumberOfTouches(size_t n) { maxTouches_ = n < 1 ? 1 : n; }

  // In `view`'s coordinates (nullptr: the window's).
  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  // Points per second over the last move.
  Point velocityInView(const View* view) const;

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  // Follows the centre of the fingers; true when it moved with the same fingers down.
  bool follow(double time);
  Point windowVectorToView(Point vector, const View* view) const;

  size_t minTouches_ = 1;
  size_t maxTouches_ = std::numeric_limits<size_t>::max();
  Point translation_;  // in the window
  Point velocity_;     // in the window
  Point lastCentre_;
  size_t lastCount_ = 0;
  double lastTime_ = 0;
};

}  // namespace ui
