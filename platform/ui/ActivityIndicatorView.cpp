/*
 * Draws a wheel of twelve spokes whose bright spoke moves round once a second while animating. No
 * step counter is kept: startAnimating() records the time, phase() works out the leading spoke
 * from the clock, and drawRect() shades the others by their distance behind it. Starting and
 * stopping also control whether the view is hidden.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{{0, 0}, sizeForStyle(style)}), style_(style) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  setHidden(true);  // stopped, and hiding when stopped
}

ActivityIndicatorViewStyle ActivityIndicatorView::styleFromNumber(int style) {
  switch (style) {
    case 0:
      return ActivityIndicatorViewStyle::WhiteLarge;
    case 2:
      return ActivityIndicatorViewStyle::Gray;
    // 1 and unknown numbers alike give White.
    default:
      return ActivityIndicatorViewStyle::White;
  }
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
  return style == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  // The center is read before the resize and set again afterwards, so a change from 20 to 37
  // points grows the wheel around the same middle.
  const Point c = center();
  const Size s = sizeForStyle(style);
  setBounds({bounds().origin, s});
  setCenter(c);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While the wheel turns the choice is just remembered; stopAnimating() applies it.
  if (!animating_) setHidden(hides);
}

Color ActivityIndicatorView::color() const {
  if (color_) return *color_;
  return style_ == ActivityIndicatorViewStyle::Gray ? Color::white(0.5f) : Color::white(1);
}

void ActivityIndicatorView::startAnimating() {
  // A repeated start must not reset startTime_, or the wheel would jump back to its first spoke.
  if (animating_) return;
  animating_ = true;
  startTime_ = currentMediaTime();
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

int ActivityIndicatorView::phase() const {
  if (!animating_) return 0;
  const double turns = std::max(0.0, currentMediaTime() - startTime_);
  // Twelve steps make a turn: 1.3 seconds gives 15.6, floored to 15, so spoke 3 leads. The tiny
  // addition keeps a product just under a whole step from falling back to the previous one.
  return static_cast<int>(std::floor(turns * 12.0 + 1e-9)) % 12;
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return sizeForStyle(style_); }

void ActivityIndicatorView::drawRect(GraphicsContext& context, const Rect&) {
  const Rect b = bounds();
  const float radius = std::min(b.size.width, b.size.height) / 2;
  const float inner = radius * 0.45f, width = std::max(1.5f, radius * 0.18f);
  const Color base = color();
  const int lead = phase();
  for (int i = 0; i < 12; ++i) {
    // Spokes are 30 degrees apart, and the quarter turn taken off puts spoke 0 at the top.
    const float angle = static_cast<float>(i) * static_cast<float>(M_PI) / 6 - static_cast<float>(M_PI) / 2;
    // The leading spoke is brightest; those behind it fade.
    const int behind = ((lead - i) % 12 + 12) % 12;
    const float alpha = animating_ ? 1.0f - static_cast<float>(behind) / 14.0f : 0.4f + (i == 0 ? 0.6f : 0.0f);
    context.setStrokeColor(base.withAlpha(base.alpha * alpha));
    context.setLineWidth(width);
    const Point c = b.center();
    const Point from{c.x + inner * std::cos(angle), c.y + inner * std::sin(angle)};
    // The round cap reaches half a line width past the end point, so the line stops that much
    // short and its tip just touches the radius.
    const Point to{c.x + (radius - width / 2) * std::cos(angle), c.y + (radius - width / 2) * std::sin(angle)};
    cairo_set_line_cap(context.cairo(), CAIRO_LINE_CAP_ROUND);
    context.strokeLine(from, to);
  }
}

}  // namespace ui
