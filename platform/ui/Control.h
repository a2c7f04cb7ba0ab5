#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

// A control: a view that turns touches into control events and sends them, target-action
// style, to the actions registered for them.
//
// One finger is tracked at a time. Touch down highlights the control and sends TouchDown;
// moving sends TouchDragInside or TouchDragOutside (and TouchDragEnter / TouchDragExit when it
// crosses), highlighting the control only while inside; lifting sends TouchUpInside or
// TouchUpOutside; a cancelled touch (a gesture recogniser took it) sends TouchCancel. "Inside"
// is the bounds grown by kTrackingMargin on every side, so a finger that slides a little off a
// small button still presses it, as on the platform. Subclasses add their own events
// (ValueChanged, the editing events) on top.
//
// A disabled control takes no touches (they go to what lies beneath) and shows its disabled
// look; a control that is hidden, transparent or has interaction off takes none either.

namespace ui {

// The platform's bit values.
namespace ControlEvent {
inline constexpr unsigned TouchDown = 1u << 0;
inline constexpr unsigned TouchDownRepeat = 1u << 1;
inline constexpr unsigned TouchDragInside = 1u << 2;
inline constexpr unsigned TouchDragOutside = 1u << 3;
inline constexpr unsigned TouchDragEnter = 1u << 4;
inline constexpr unsigned TouchDragExit = 1u << 5;
inline constexpr unsigned TouchUpInside = 1u << 6;
inline constexpr unsigned TouchUpOutside = 1u << 7;
inline constexpr unsigned TouchCancel = 1u << 8;
inline constexpr unsigned ValueChanged = 1u << 12;
inline constexpr unsigned EditingDidBegin = 1u << 16;
inline constexpr unsigned EditingChanged = 1u << 17;
inline constexpr unsigned EditingDidEnd = 1u << 18;
inline constexpr unsigned EditingDidEndOnExit = 1u << 19;
inline constexpr unsigned AllTouchEvents = 0x00000FFFu;
inline constexpr unsigned AllEditingEvents = 0x000F0000u;
inline constexpr unsigned AllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

namespace ControlState {
inline constexpr unsigned Normal = 0;
inline constexpr unsigned Highlighted = 1u << 0;
inline constexpr unsigned Disabled = 1u << 1;
inline constexpr unsigned Selected = 1u << 2;
}  // namespace ControlState

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
 public:
  // The sender, and the touch event that caused the call (nullptr when sent by code).
  using Action = std::function<void(Control& sender, const Event* event)>;
  static constexpr float kTrackingMargin = 70;

  Control();
  explicit Control(const Rect& frame);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // The state bits above.
  unsigned state() const;
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
  }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
  }

  // Runs `action` for each of `events` that the control sends, after the actions added before
  // it. `target` only identifies the registration for removeTarget (it is never used).
  void addTarget(const void* target, Action action, unsigned events);
  void addTarget(Action action, unsigned events) { addTarget(nullptr, std::move(action), events); }
  // Removes the target's registrations for those events (nullptr: every registration).
  void removeTarget(const void* target, unsigned events = ControlEvent::AllEvents);
  // The events that have at least one action.
  unsigned allControlEvents() const;
  size_t actionCount(unsigned events) const;
  // Runs the actions of the events, in the order of their registration.
  void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);

  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  std::shared_ptr<View> hitTest(Point point, const Event* event) override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 protected:
  // Tracking hooks. beginTracking may refuse the touch (false: the control ignores it); the
  // defaults accept and continue.
  virtual bool beginTracking(const Touch& touch, const Event& event);
  virtual bool continueTracking(const Touch& touch, const Event& event);
  virtual void endTracking(const Touch& touch, const Event& event);
  virtual void cancelTracking(const Event& event);
  // Called after enabled, selected or highlighted changed, so that the look can follow.
  virtual void stateDidChange() {}

 private:
  struct Registration {
    const void* target;
    Action action;
    unsigned events;
  };

  std::vector<Registration> actions_;
  std::shared_ptr<Touch> trackedTouch_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace ui
