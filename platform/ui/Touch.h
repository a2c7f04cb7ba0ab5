#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

// A finger on the screen for the length of one contact, and the events that carry touches and
// motion to responders. A touch keeps the view it first landed on (found by hit testing when it
// began) and the gesture recognisers that watch it, for as long as it lasts, without owning
// them: a view owns its recognisers and they own the touches of their gesture, so a touch that
// owned its view would keep the three alive in a ring. A view (or recogniser) dropped while a
// finger is down goes at once, and the rest of that touch is not delivered to it.

namespace ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  double timestamp() const { return timestamp_; }
  // Always 1: taps are counted by the tap recogniser, not per touch.
  int tapCount() const { return 1; }
  // In `view`'s coordinates; nullptr gives the window's.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  // Where the touch began.
  Point startLocationInView(const View* view) const;
  // Null once the view is gone.
  std::shared_ptr<View> view() const { return view_.lock(); }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // The recognisers that watch it and still exist, in the order they were found.
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;
  bool isWatchedBy(const GestureRecognizer* recognizer) const;
  bool isActive() const { return phase_ != TouchPhase::Ended && phase_ != TouchPhase::Cancelled; }

 private:
  friend class TouchRouter;
  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_ = 0;
  Point location_;          // in the window
  Point previousLocation_;  // in the window
  Point startLocation_;     // in the window, where it began
  std::weak_ptr<View> view_;
  std::weak_ptr<Window> window_;
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
  bool viewSawBegin_ = false;      // touchesBegan reached the view
  bool cancelledForView_ = false;  // a recogniser took it: the view has had touchesCancelled
};

class Event {
 public:
  enum class Type { Touches, Motion };

  Event(Type type, double timestamp) : type_(type), timestamp_(timestamp) {}

  Type type() const { return type_; }
  MotionType subtype() const { return motion_; }
  double timestamp() const { return timestamp_; }
  // Every touch of the window that is down, plus those that ended in this event.
  const TouchSet& allTouches() const { return touches_; }
  TouchSet touchesForView(const View* view) const;
  TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

 private:
  friend class TouchRouter;
  friend class Window;
  Type type_;
  double timestamp_;
  MotionType motion_ = MotionType::None;
  TouchSet touches_;
};

}  // namespace ui
