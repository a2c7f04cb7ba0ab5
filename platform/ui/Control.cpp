/*
 * Turns the touches delivered to a view into control events and runs the actions registered for
 * them. touchesBegan picks the one touch to follow, and the later handlers ignore a call whose set
 * lacks it. In each phase the tracking hook runs first, then the highlight and tracking flags are
 * settled, and the events are sent last, so an action sees the new state. The handlers hold a
 * shared pointer to the control meanwhile, since a hook or an action may drop its last other
 * owner.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Touch.h"

namespace ui {

Control::Control() : Control(Rect{}) {}

Control::Control(const Rect& frame) : View(frame) { setOpaque(false); }

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Cleared directly and not through setHighlighted, so that stateDidChange runs once for both
  // changes.
  if (!enabled_) highlighted_ = false;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsDisplay();
}

unsigned Control::state() const {
  unsigned s = ControlState::Normal;
  if (highlighted_) s |= ControlState::Highlighted;
  if (!enabled_) s |= ControlState::Disabled;
  if (selected_) s |= ControlState::Selected;
  return s;
}

void Control::addTarget(const void* target, Action action, unsigned events) {
  // Calling an empty std::function throws, and a registration without events could never run, so
  // neither is stored.
  if (!action || events == 0) return;
  actions_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (target == nullptr || it->target == target) {
      // A registration for TouchDown and TouchCancel (0x101) that loses TouchCancel stays as
      // 0x001; it is erased once no bit is left. erase returns the next element, hence the
      // continue past the increment.
      it->events &= ~events;
      if (it->events == 0) {
        it = actions_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

unsigned Control::allControlEvents() const {
  unsigned all = 0;
  for (const Registration& r : actions_) all |= r.events;
  return all;
}

size_t Control::actionCount(unsigned events) const {
  return static_cast<size_t>(
      std::count_if(actions_.begin(), actions_.end(), [&](const Registration& r) { return (r.events & events) != 0; }));
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event) {
  // An action may change the registrations or release the control: work from a copy, with the
  // control kept alive for the call.
  const std::shared_ptr<View> keep = sharedView();
  const std::vector<Registration> registrations = actions_;
  // Events go out from the lowest bit to the highest: with TouchDragInside and TouchDragEnter
  // together, the inside actions run first. The shift past the top bit gives 0, which ends the
  // loop.
  for (unsigned bit = 1; bit != 0; bit <<= 1) {
    if ((events & bit) == 0) continue;
    for (const Registration& r : registrations)
      if (r.events & bit) r.action(*this, event);
  }
}

std::shared_ptr<View> Control::hitTest(Point point, const Event* event) {
  if (!enabled_) return nullptr;
  return View::hitTest(point, event);
}

// ---- tracking ----

bool Control::beginTracking(const Touch&, const Event&) { return true; }
bool Control::continueTracking(const Touch&, const Event&) { return true; }
void Control::endTracking(const Touch&, const Event&) {}
void Control::cancelTracking(const Event&) {}

namespace {

bool insideWithMargin(const Control& control, Point p) {
  // A negative inset grows the rectangle: with bounds 40 wide from 0, x from -70 to 110 counts as
  // inside.
  const float m = Control::kTrackingMargin;
  return control.bounds().insetBy(-m, -m).contains(p);
}

}  // namespace

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
  if (tracking_ || touches.empty() || !enabled_) return;
  const std::shared_ptr<View> keep = sharedView();
  trackedTouch_ = touches.front();
  touchInside_ = true;
  tracking_ = beginTracking(*trackedTouch_, event);
  if (!tracking_) {
    trackedTouch_.reset();
    return;
  }
  setHighlighted(true);
  sendActionsForControlEvents(ControlEvent::TouchDown, &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
  if (!tracking_ || std::find(touches.begin(), touches.end(), trackedTouch_) == touches.end()) return;
  const std::shared_ptr<View> keep = sharedView();
  const bool wasInside = touchInside_;
  touchInside_ = insideWithMargin(*this, trackedTouch_->locationInView(this));
  setHighlighted(touchInside_);
  // A false result ends the drag events, but the touch is kept, so that lifting it still clears
  // the highlight and sends the touch-up event.
  tracking_ = continueTracking(*trackedTouch_, event);
  unsigned events = touchInside_ ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
  if (wasInside != touchInside_) events |= touchInside_ ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
  sendActionsForControlEvents(events, &event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
  if (!trackedTouch_ || std::find(touches.begin(), touches.end(), trackedTouch_) == touches.end()) return;
  const std::shared_ptr<View> keep = sharedView();
  // The move empties the member before a hook or an action runs, so a nested call finds no tracked
  // touch; the local pointer keeps the touch alive for endTracking.
  const std::shared_ptr<Touch> touch = std::move(trackedTouch_);
  touchInside_ = insideWithMargin(*this, touch->locationInView(this));
  const bool wasTracking = tracking_;
  tracking_ = false;
  if (wasTracking) endTracking(*touch, event);
  setHighlighted(false);
  sendActionsForControlEvents(touchInside_ ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, &event);
  // Reset after the send, so that the actions can still read isTouchInside for this lift.
  touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (!trackedTouch_ || std::find(touches.begin(), touches.end(), trackedTouch_) == touches.end()) return;
  const std::shared_ptr<View> keep = sharedView();
  trackedTouch_.reset();
  tracking_ = false;
  touchInside_ = false;
  cancelTracking(event);
  setHighlighted(false);
  sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
}

}  // namespace ui
