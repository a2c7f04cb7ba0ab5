/*
 * Draws a two-state control at a fixed size and turns it over when a touch ends close enough to
 * it. Both setOn and endTracking change the state and redraw, but only endTracking sends
 * ValueChanged.
 */
#include "platform/ui/Switch.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

namespace ui {

Switch::Switch() : Switch(Rect{}) {}

// The platform keeps a switch at its own size whatever frame it is given.
Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, kSize}) {}

void Switch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

Size Switch::sizeThatFits(Size) const { return kSize; }

void Switch::endTracking(const Touch& touch, const Event&) {
  // A lift farther than kTrackingMargin outside the bounds leaves the state alone and sends
  // nothing.
  if (!bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(touch.locationInView(this))) return;
  // Turned before the event goes out, so handlers read the new state.
  on_ = !on_;
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::drawRect(GraphicsContext& context, const Rect&) {
  const Rect b = bounds();
  const float radius = b.size.height / 2;
  context.setFillColor(on_ ? onTint_ : Color::white(0.93f));
  context.fillRoundedRect(b, radius);
  context.setStrokeColor(Color::white(on_ ? 0.35f : 0.7f));
  context.setLineWidth(1);
  context.strokeRoundedRect(b, radius);
  const float knob = b.size.height - 2;
  // At 79 by 27 the knob is 25 across, at x 1 when off and 53 when on.
  const float x = on_ ? b.maxX() - knob - 1 : b.minX() + 1;
  context.setFillColor(isHighlighted() ? Color::white(0.85f) : Color::white(1));
  context.fillEllipse({x, b.minY() + 1, knob, knob});
  context.setStrokeColor(Color::white(0.6f));
  context.strokeEllipse({x, b.minY() + 1, knob, knob});
  if (!isEnabled()) {
    context.setFillColor(Color::white(1, 0.5f));
    context.fillRoundedRect(b, radius);
  }
}

}  // namespace ui
