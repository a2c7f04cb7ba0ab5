#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class CircleView;

// What a knob tells the panel that carries it. All optional; `tag` is the knob's tag.
class CircleViewDelegate {
 public:
  virtual ~CircleViewDelegate() = default;
  virtual void circleStartWithValue(float value, int tag) {
    (void)value;
    (void)tag;
  }
  virtual void circleValueChangeWithValue(float value, int tag) {
    (void)value;
    (void)tag;
  }
  virtual void circleEndWithValue(float value, int tag) {
    (void)value;
    (void)tag;
  }
};

// A knob of the zoom dial: an image view that slides along an arc of its panel and turns the
// height of its centre into a value, 1 at the top of its range and 0 at the bottom. It tells its
// delegate when a finger comes down on it and when it lifts; the panel's pan moves it. It shows
// "bt_camera_zoom" at rest and "bt_camera_zoombig" while held. Main thread only.
class CircleView : public ui::ImageView {
 public:
  static constexpr const char* kImageAtRest = "bt_camera_zoom";
  static constexpr const char* kImageHeld = "bt_camera_zoombig";

  CircleView();
  explicit CircleView(const ui::Rect& frame);

  // The range of the centre's height in the panel's coordinates: top, bottom.
  void setMinValue(int minValue, int maxValue);
  int minValue() const { return m_iMinValue; }
  int maxValue() const { return m_iMaxValue; }
  // The value of the centre's height now.
  float valueOfCenter() const;
  // Takes the value of the centre's height and reports it (circleValueChangeWithValue).
  void showCurrentValue();
  void showImageAtRest();
  void showImageHeld();

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  // The knob's title, a subview set by the panel.
  std::shared_ptr<ui::Label> m_lableTitle;
  // The last value taken from the centre.
  float m_fCurrentValue = 0;
  std::weak_ptr<CircleViewDelegate> delegatge;

 private:
  int m_iMinValue = 0;
  int m_iMaxValue = 1;
};
