#pragma once

#include "platform/ui/Control.h"

// An on/off switch, made at the platform's size (79 x 27 points) whatever frame it is made
// with. A tap (touch up inside) turns it over and sends ValueChanged; setting `on` from code
// sends nothing.

namespace ui {

class Switch : public Control {
 public:
  static constexpr Size kSize{79, 27};

  Switch();
  explicit Switch(const Rect& frame);

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  const Color& onTintColor() const { return onTint_; }
  void setOnTintColor(const Color& color) {
    onTint_ = color;
    setNeedsDisplay();
  }

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 protected:
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  bool on_ = false;
  Color onTint_ = Color::rgba(0.0f, 0.5f, 0.92f);
};

}  // namespace ui
