/*
 * Maps a value in a range to a thumb position and back, and draws the track and thumb from that.
 * thumbRect turns the value into a place and valueAt undoes it; a drag uses both, with the offset
 * saved by beginTracking applied in continueTracking. Changes made by dragging send ValueChanged,
 * at once or when the touch ends, while the setters only redraw.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {
constexpr float kThumbSide = 23;
constexpr float kTrackHeight = 9;
}  // namespace

Slider::Slider() : Slider(Rect{0, 0, 118, kThumbSide}) {}

Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(float value, bool) {
  // std::clamp needs an upper bound no lower than its lower one, hence the std::max.
  value_ = std::clamp(value, min_, std::max(min_, max_));
  setNeedsDisplay();
}

void Slider::setMinimumValue(float value) {
  min_ = value;
  // The newest limit wins: a minimum of 5 over a maximum of 1 moves both to 5, and setValue then
  // pulls the value in.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void Slider::setMaximumValue(float value) {
  max_ = value;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

std::shared_ptr<const Image> Slider::lookup(const Images& images, unsigned state) {
  // An exact match for the state wins, then the Normal image. A null image stored for a state
  // counts as a match, so it doesn't fall back to Normal.
  if (auto it = images.find(state); it != images.end()) return it->second;
  if (auto it = images.find(ControlState::Normal); it != images.end()) return it->second;
  return nullptr;
}

void Slider::setThumbImage(std::shared_ptr<const Image> image, unsigned state) {
  thumbs_[state] = std::move(image);
  setNeedsDisplay();
}

void Slider::setMinimumTrackImage(std::shared_ptr<const Image> image, unsigned state) {
  minTracks_[state] = std::move(image);
  setNeedsDisplay();
}

void Slider::setMaximumTrackImage(std::shared_ptr<const Image> image, unsigned state) {
  maxTracks_[state] = std::move(image);
  setNeedsDisplay();
}

std::shared_ptr<const Image> Slider::thumbImageForState(unsigned state) const { return lookup(thumbs_, state); }

Size Slider::thumbSize() const {
  if (auto image = currentThumbImage()) return image->size();
  return {kThumbSide, kThumbSide};
}

Rect Slider::trackRect() const {
  const Rect b = bounds();
  return {b.origin.x, b.midY() - kTrackHeight / 2, b.size.width, kTrackHeight};
}

Rect Slider::thumbRect() const {
  const Rect b = bounds();
  const Size t = thumbSize();
  const float range = max_ - min_;
  const float fraction = range > 0 ? (value_ - min_) / range : 0;
  // The thumb travels the width less its own: 118 wide with a 23 thumb leaves 95, so a fraction of
  // 0.5 puts it at 47.5.
  const float x = b.origin.x + fraction * std::max(0.0f, b.size.width - t.width);
  return {x, b.midY() - t.height / 2, t.width, t.height};
}

float Slider::valueAt(float thumbX) const {
  const Rect b = bounds();
  // The small floor avoids dividing by zero when the thumb is as wide as the slider.
  const float travel = std::max(1e-3f, b.size.width - thumbSize().width);
  const float fraction = std::clamp((thumbX - b.origin.x) / travel, 0.0f, 1.0f);
  return min_ + fraction * (max_ - min_);
}

Size Slider::sizeThatFits(Size size) const { return {size.width, std::max(kThumbSide, thumbSize().height)}; }

bool Slider::beginTracking(const Touch& touch, const Event&) {
  const Point p = touch.locationInView(this);
  const Rect thumb = thumbRect().insetBy(-10, -10);
  if (!thumb.contains(p)) return false;
  // Remembers where on the thumb the touch landed, so the thumb doesn't jump at the first move.
  grabOffset_ = p.x - thumbRect().origin.x;
  changedWhileTracking_ = false;
  return true;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
  const float next = valueAt(touch.locationInView(this).x - grabOffset_);
  if (next != value_) {
    value_ = next;
    setNeedsDisplay();
    changedWhileTracking_ = true;
    if (continuous_) sendActionsForControlEvents(ControlEvent::ValueChanged);
  }
  return true;
}

void Slider::endTracking(const Touch&, const Event&) {
  // One event stands for the whole drag, sent if some move changed the value, even if it came back
  // to where it began.
  if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ControlEvent::ValueChanged);
  changedWhileTracking_ = false;
}

void Slider::drawRect(GraphicsContext& context, const Rect&) {
  const Rect track = trackRect();
  const Rect thumb = thumbRect();
  // Both track parts meet under the thumb's centre; the thumb is drawn last, over the join.
  const float split = thumb.midX();
  const Rect left{track.origin.x, track.origin.y, split - track.origin.x, track.size.height};
  const Rect right{split, track.origin.y, track.maxX() - split, track.size.height};
  if (auto image = lookup(minTracks_, state()))
    context.drawImage(*image, left);
  else {
    context.setFillColor(Color::rgba(0.0f, 0.5f, 0.92f));
    context.fillRoundedRect(left, kTrackHeight / 2);
  }
  if (auto image = lookup(maxTracks_, state()))
    context.drawImage(*image, right);
  else {
    context.setFillColor(Color::white(0.8f));
    context.fillRoundedRect(right, kTrackHeight / 2);
  }
  if (auto image = currentThumbImage()) {
    context.drawImage(*image, thumb);
  } else {
    context.setFillColor(Color::white(isHighlighted() ? 0.85f : 1));
    context.fillEllipse(thumb);
    context.setStrokeColor(Color::white(0.55f));
    context.strokeEllipse(thumb);
  }
}

}  // namespace ui
