#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

// A tap: the required number of fingers come down (together or one after another, while none
// has lifted) and all lift again, without more fingers and without any moving further than the
// allowable distance; repeated for the required number of taps, each within the tap interval
// of the last. Recognised when the last finger of the last tap lifts.

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr float kAllowableMovement = 10;      // points
  static constexpr double kMaximumTapInterval = 0.35;  // seconds from one tap to the next

  using GestureRecognizer::GestureRecognizer;
  ~TapGestureRecognizer() override;

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

 protected:
  bool isDiscrete() const override { return true; }
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
  int tapsDone_ = 0;
  size_t mostDown_ = 0;
  foundation::CallHandle nextTapDeadline_;
};

}  // namespace ui
