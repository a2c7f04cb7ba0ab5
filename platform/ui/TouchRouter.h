#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

// A window's touch handling: turns injected finger changes into touches and events, finds the
// view under each new touch and the recognisers that watch it, lets the recognisers decide
// (and settles between them), sends their actions, and then delivers to the views what the
// recognisers left them. See GestureRecognizer.h for the rules between recognisers and views.

namespace ui {

class Window;

struct TouchChange {
  int finger = 0;
  TouchPhase phase = TouchPhase::Began;  // Began, Moved, Ended or Cancelled
  Point location;                        // in the window
};

class TouchRouter {
 public:
  explicit TouchRouter(Window& window) : window_(window) {}
  TouchRouter(const TouchRouter&) = delete;
  TouchRouter& operator=(const TouchRouter&) = delete;

  // One event. A change for a finger that is not down (or a Began for one that is) is ignored.
  void send(const std::vector<TouchChange>& changes);
  void cancelAll();
  size_t activeTouchCount() const { return fingers_.size(); }
  // The touch of a finger that is down, or nullptr.
  std::shared_ptr<Touch> touchOf(int finger) const;

 private:
  friend class GestureRecognizer;
  TouchSet applyChanges(const std::vector<TouchChange>& changes);
  void findTargets(const TouchSet& changed, const Event& event);
  std::vector<std::shared_ptr<GestureRecognizer>> runRecognizers(const TouchSet& changed, const Event& event);
  void deliverToViews(const TouchSet& changed, const Event& event);
  // A recogniser asks for a state. Its actions run at once; the views hear of the touches it
  // takes after the recognisers' turn of an event, or at once when a timer decided.
  void transition(GestureRecognizer& recognizer, GestureState state);
  bool canRecognize(GestureRecognizer& recognizer);
  void claimTouches(GestureRecognizer& recognizer);
  void releaseHeldEnds();
  static bool awaitsDecision(const Touch& touch);
  void deliverCancels();
  void resetFinished(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers);
  std::shared_ptr<Event> makeEvent(const TouchSet& ended) const;

  Window& window_;
  std::map<int, std::shared_ptr<Touch>> fingers_;
  TouchSet held_;      // ended touches whose end the views have not heard yet
  TouchSet toCancel_;  // claimed touches whose views must hear touchesCancelled
  bool inEvent_ = false;
  std::shared_ptr<Event> currentEvent_;
};

}  // namespace ui
