#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

// What a handle tells the panel that carries it. All optional; `tag` is the handle's tag.
class AdjustCircleViewDelegate {
 public:
  virtual ~AdjustCircleViewDelegate() = default;
  virtual void circleStartWithValue(float value, std::int32_t tag) { (void)value, (void)tag; }
  virtual void circleValueChangeWithValue(float value, std::int32_t tag) { (void)value, (void)tag; }
  virtual void circleEndWithValue(float value, std::int32_t tag) { (void)value, (void)tag; }

 protected:
  AdjustCircleViewDelegate() = default;
  AdjustCircleViewDelegate(const AdjustCircleViewDelegate&) = default;
  AdjustCircleViewDelegate& operator=(const AdjustCircleViewDelegate&) = default;
};

// One handle of the arc sliders: an image view that rides its own arc of the panel and turns the
// height of its centre into a value v = 1 - (centre.y - min) / (max - min), 1 at the top of its
// range and 0 at the bottom. It reports the press and the release; the panel's pan moves it, and
// a pan that takes the touch over cancels the handle's touch, which does nothing. Its tag (0 to
// 4) says which quantity it stands for. Main thread only.
class AdjustCircleView : public ui::ImageView {
 public:
  static constexpr const char* kImageAtRest = "z_curve_control_point_small";
  static constexpr const char* kImagePressed = "z_curve_control_point_big";

  AdjustCircleView();
  explicit AdjustCircleView(const ui::Rect& frame);

  // The range of the centre's height in the panel's coordinates: top, bottom.
  void setMinValue(std::int32_t minValue, std::int32_t maxValue);
  std::int32_t minValue() const { return m_iMinValue; }
  std::int32_t maxValue() const { return m_iMaxValue; }
  // The value of the centre's height now.
  float valueOfCenter() const;
  // Takes the value of the centre's height and reports it (circleValueChangeWithValue).
  void showCurrentValue();
  void showImageAtRest();

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  // YES between a press inside the handle and its release.
  bool m_bCanMove = false;
  // The handle's title (or its value while it moves), a subview set by the panel.
  std::shared_ptr<ui::Label> m_lableTitle;
  // The last value taken from the centre.
  float m_fCurrentValue = 0;
  std::int32_t m_iMinValue = 0;
  std::int32_t m_iMaxValue = 1;
  std::weak_ptr<AdjustCircleViewDelegate> delegatge;
};
