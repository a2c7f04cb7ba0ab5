/*
 * Keeps a list of segments and lays out, hit-tests and draws them from it. rectForSegmentAtIndex()
 * computes the layout afresh on each call, and both segmentAtPoint() and drawRect() use it, so
 * touches and picture agree. A touch goes through beginTracking(), which changes selected_ or,
 * when momentary, pressed_, and then sends ValueChanged. Changes to the list keep selected_ on the
 * same segment or set it to kNoSegment.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

namespace ui {

SegmentedControl::SegmentedControl() : Control(Rect{0, 0, 0, 30}) {}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl() {
  for (const std::string& title : titles) insertSegmentWithTitle(title, numberOfSegments());
  // 60 points for each title: three titles make a control 180 wide.
  setFrame({0, 0, 60.0f * static_cast<float>(titles.size()), 30});
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index) {
  // Out-of-range indexes insert at the nearer end.
  const int at = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + at, Segment{std::move(title), nullptr, true, 0});
  // Keeps the same segment selected: with 1 selected, inserting at 0 or 1 makes it 2, and
  // inserting at 2 leaves it. kNoSegment is below any position, so it stays.
  if (selected_ >= at) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithImage(std::shared_ptr<const Image> image, int index) {
  const int at = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + at, Segment{{}, std::move(image), true, 0});
  if (selected_ >= at) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(int index) {
  if (!valid(index)) return;
  segments_.erase(segments_.begin() + index);
  if (selected_ == index)
    selected_ = kNoSegment;
  else if (selected_ > index)
    --selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
  setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const {
  return valid(index) ? segments_[static_cast<size_t>(index)].title : std::string();
}

void SegmentedControl::setTitle(std::string title, int index) {
  if (!valid(index)) return;
  segments_[static_cast<size_t>(index)].title = std::move(title);
  // drawRect() prefers an image to a title, so the image has to go for the new title to show.
  segments_[static_cast<size_t>(index)].image.reset();
  setNeedsDisplay();
}

std::shared_ptr<const Image> SegmentedControl::imageForSegmentAtIndex(int index) const {
  return valid(index) ? segments_[static_cast<size_t>(index)].image : nullptr;
}

void SegmentedControl::setImage(std::shared_ptr<const Image> image, int index) {
  if (!valid(index)) return;
  segments_[static_cast<size_t>(index)].image = std::move(image);
  setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const {
  return valid(index) && segments_[static_cast<size_t>(index)].enabled;
}

void SegmentedControl::setEnabled(bool enabled, int index) {
  if (!valid(index)) return;
  segments_[static_cast<size_t>(index)].enabled = enabled;
  setNeedsDisplay();
}

float SegmentedControl::widthForSegmentAtIndex(int index) const {
  return valid(index) ? segments_[static_cast<size_t>(index)].width : 0;
}

void SegmentedControl::setWidth(float width, int index) {
  if (!valid(index)) return;
  // Negative widths become 0, which means an equal share.
  segments_[static_cast<size_t>(index)].width = std::max(0.0f, width);
  setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  selected_ = valid(index) ? index : kNoSegment;
  setNeedsDisplay();
}

Rect SegmentedControl::rectForSegmentAtIndex(int index) const {
  if (!valid(index)) return {};
  const Rect b = bounds();
  float fixed = 0;
  int shared = 0;
  for (const Segment& s : segments_) {
    if (s.width > 0)
      fixed += s.width;
    else
      ++shared;
  }
  // What the fixed widths leave is split among the others: in 320 points, widths of 100, 0 and 0
  // give shares of 110 and segments starting at 0, 100 and 210. If the fixed widths take up
  // everything, the share is 0.
  const float share = shared > 0 ? std::max(0.0f, b.size.width - fixed) / static_cast<float>(shared) : 0;
  float x = b.origin.x;
  for (int i = 0; i < index; ++i) {
    const Segment& s = segments_[static_cast<size_t>(i)];
    x += s.width > 0 ? s.width : share;
  }
  const Segment& s = segments_[static_cast<size_t>(index)];
  return {x, b.origin.y, s.width > 0 ? s.width : share, b.size.height};
}

int SegmentedControl::segmentAtPoint(Point p) const {
  for (int i = 0; i < numberOfSegments(); ++i)
    if (rectForSegmentAtIndex(i).contains(p)) return i;
  return kNoSegment;
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event&) {
  const int index = segmentAtPoint(touch.locationInView(this));
  // Also covers a touch outside the segments, since kNoSegment is not a valid index.
  if (!isEnabledForSegmentAtIndex(index)) return false;
  if (momentary_) {
    // selected_ is left alone; pressed_ only lights the segment until tracking ends or is
    // cancelled.
    pressed_ = index;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
  } else if (index != selected_) {
    selected_ = index;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
  }
  // A touch on the segment already selected is tracked too, but sends nothing.
  return true;
}

void SegmentedControl::endTracking(const Touch&, const Event&) {
  // Only the highlight ends here; the selection was made and reported on touch down.
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::cancelTracking(const Event&) {
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::drawRect(GraphicsContext& context, const Rect&) {
  const Rect b = bounds();
  const float radius = 5;
  context.setFillColor(Color::white(1));
  context.fillRoundedRect(b, radius);
  for (int i = 0; i < numberOfSegments(); ++i) {
    const Rect r = rectForSegmentAtIndex(i);
    const Segment& s = segments_[static_cast<size_t>(i)];
    const bool on = i == selected_ || i == pressed_;
    context.saveState();
    context.beginPath();
    context.addRect(r);
    context.clipToPath();
    if (on) {
      context.setFillColor(tint_);
      // Fills the whole control's rounded shape through the segment's clip, so the end segments
      // get rounded outer corners and the inner ones straight sides.
      context.fillRoundedRect(b, radius);
    }
    // Dimmed when either the segment or the whole control is disabled.
    const float alpha = (s.enabled && isEnabled()) ? 1.0f : 0.4f;
    if (s.image) {
      context.drawImage(*s.image, r, ContentMode::Center, alpha);
    } else if (!s.title.empty()) {
      context.setFillColor((on ? Color::white(1) : tint_).withAlpha(alpha));
      const float w = font_.widthOfText(s.title);
      // The height is that of the baseline: with a line height of 16 and an ascender of 12, a
      // middle at 15 gives 15 - 8 + 12 = 19.
      context.drawText(s.title, font_, Point{r.midX() - w / 2, r.midY() - font_.lineHeight() / 2 + font_.ascender()});
    }
    // Lifts the clip before the divider, which straddles the segment's edge and would lose half
    // its width, and before the next segment, whose clip would otherwise be cut by this one.
    context.restoreState();
    if (i > 0) {
      context.setStrokeColor(tint_);
      context.setLineWidth(1);
      context.strokeLine({r.minX(), b.minY()}, {r.minX(), b.maxY()});
    }
  }
  // Drawn last so that the segments' fills don't cover the outline.
  context.setStrokeColor(tint_);
  context.setLineWidth(1);
  context.strokeRoundedRect(b, radius);
}

}  // namespace ui
