#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Geometry.h"

// Puts fingers on the screen on the main run loop's clock, for tests and the headless driver:
// each step is one touch event, and wait() lets clock time pass (timers, animations, long
// presses and delayed calls fire at their exact times on a virtual clock).
//
//   TouchScript().down(0, p).wait(0.6).move(0, q).up(0);
//   TouchScript().tap(TouchScript::in(*button, button->bounds().center()));
//
// The touches go through Application::sendTouches, so they reach whichever window is on top
// where they land (an alert's, while one is up), as a user's fingers would. Points are screen
// coordinates; in() converts from a view's. Fingers are numbers chosen by the caller; the
// gesture helpers use fingers of their own.

namespace ui {

class View;
struct TouchChange;

class TouchScript {
 public:
  TouchScript() = default;

  static Point in(const View& view, Point point);

  TouchScript& down(int finger, Point point);
  TouchScript& move(int finger, Point point);
  // Lifts where the finger is.
  TouchScript& up(int finger);
  TouchScript& cancel(int finger);
  // Several fingers in one event.
  TouchScript& down(std::initializer_list<std::pair<int, Point>> fingers);
  TouchScript& move(std::initializer_list<std::pair<int, Point>> fingers);
  TouchScript& up(std::initializer_list<int> fingers);

  // Turns the main run loop for `seconds` of clock time.
  TouchScript& wait(double seconds);

  // Down, hold for `hold` seconds, up: one finger, or several coming down and lifting together.
  TouchScript& tap(Point point, double hold = 0.05);
  TouchScript& tap(const std::vector<Point>& points, double hold = 0.05);
  // Down, hold still for `duration`, up.
  TouchScript& press(Point point, double duration);
  // Down at `from`, `steps` moves spread evenly over `duration` to `to`, up.
  TouchScript& drag(Point from, Point to, double duration = 0.2, int steps = 10);

  bool isDown(int finger) const { return where_.count(finger) != 0; }

 private:
  int freeFinger();
  static void send(const std::vector<TouchChange>& changes);

  std::map<int, Point> where_;
  int nextFinger_ = 1000;
};

}  // namespace ui
