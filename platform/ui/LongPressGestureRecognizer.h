#pragma once

#include <cstddef>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

// A press and hold: it begins when the required number of fingers have been down, without
// moving further than the allowable distance, for the minimum press duration (0.5 s); then
// every move is a change, and the first finger to lift ends it. More fingers than required, an
// early lift or too much movement before it begins make it fail.

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kDefaultMinimumPressDuration = 0.5;
  static constexpr float kDefaultAllowableMovement = 10;

  using GestureRecognizer::GestureRecognizer;
  ~LongPressGestureRecognizer() override;

  double minimumPressDuration() const { return minimumDuration_; }
  void setMinimumPressDuration(double seconds) { minimumDuration_ = seconds; }
  size_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(size_t n) { touchesRequired_ = n < 1 ? 1 : n; }
  float allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(float points) { allowableMovement_ = points; }

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void fail();

  double minimumDuration_ = kDefaultMinimumPressDuration;
  size_t touchesRequired_ = 1;
  float allowableMovement_ = kDefaultAllowableMovement;
  foundation::CallHandle pressTimer_;
};

}  // namespace ui
