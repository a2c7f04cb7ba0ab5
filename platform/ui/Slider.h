#pragma once

#include <map>
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

// A horizontal slider: a thumb on a track between a minimum and a maximum value. A touch that
// lands on the thumb drags it; while continuous (the default) every move that changes the
// value sends ValueChanged, otherwise only the lift does. Setting the value from code sends
// nothing. The thumb and the two track parts may have images per state.

namespace ui {

class Slider : public Control {
 public:
  Slider();
  explicit Slider(const Rect& frame);

  float value() const { return value_; }
  // Clamped to the range.
  void setValue(float value, bool animated = false);
  float minimumValue() const { return min_; }
  void setMinimumValue(float value);
  float maximumValue() const { return max_; }
  void setMaximumValue(float value);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }

  void setThumbImage(std::shared_ptr<const Image> image, unsigned state);
  void setMinimumTrackImage(std::shared_ptr<const Image> image, unsigned state);
  void setMaximumTrackImage(std::shared_ptr<const Image> image, unsigned state);
  std::shared_ptr<const Image> thumbImageForState(unsigned state) const;
  std::shared_ptr<const Image> currentThumbImage() const { return thumbImageForState(state()); }

  // In the bounds.
  Rect thumbRect() const;
  Rect trackRect() const;

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 protected:
  bool beginTracking(const Touch& touch, const Event& event) override;
  bool continueTracking(const Touch& touch, const Event& event) override;
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  using Images = std::map<unsigned, std::shared_ptr<const Image>>;
  static std::shared_ptr<const Image> lookup(const Images& images, unsigned state);
  Size thumbSize() const;
  float valueAt(float x) const;

  float value_ = 0;
  float min_ = 0;
  float max_ = 1;
  bool continuous_ = true;
  bool changedWhileTracking_ = false;
  float grabOffset_ = 0;
  Images thumbs_, minTracks_, maxTracks_;
};

}  // namespace ui
