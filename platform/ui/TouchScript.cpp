/*
 * Turns scripted finger steps into batches of changes, each sent to the application as one event,
 * and returns the script so that steps chain. Fingers the caller names are remembered in where_
 * with their last position, and steps that don't fit that record are ignored. The tap, press and
 * drag helpers take numbers from freeFinger and stay out of where_, so the caller cannot move or
 * lift their fingers.
 */
#include "platform/ui/TouchScript.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ui {

// Converts in two steps, view to window and then window to screen through the window's layer. A
// view without a window gets only the first.
Point TouchScript::in(const View& view, Point point) {
  const Point inWindow = view.convertPointToView(point, nullptr);
  const std::shared_ptr<Window> window = view.window();
  return window ? window->layer()->convertPointToSuperlayer(inWindow) : inWindow;
}

void TouchScript::send(const std::vector<TouchChange>& changes) {
  // A batch whose fingers were all skipped produces no event.
  if (!changes.empty()) Application::shared().sendTouches(changes);
}

TouchScript& TouchScript::down(int finger, Point point) { return down({{finger, point}}); }

TouchScript& TouchScript::move(int finger, Point point) { return move({{finger, point}}); }

TouchScript& TouchScript::up(int finger) { return up({finger}); }

TouchScript& TouchScript::cancel(int finger) {
  auto it = where_.find(finger);
  if (it == where_.end()) return *this;
  send({{finger, TouchPhase::Cancelled, it->second}});
  where_.erase(it);
  return *this;
}

TouchScript& TouchScript::down(std::initializer_list<std::pair<int, Point>> fingers) {
  std::vector<TouchChange> changes;
  for (const auto& [finger, point] : fingers) {
    // The position is recorded at once, so a finger listed twice goes down only once.
    if (where_.count(finger)) continue;
    where_[finger] = point;
    changes.push_back({finger, TouchPhase::Began, point});
  }
  send(changes);
  return *this;
}

TouchScript& TouchScript::move(std::initializer_list<std::pair<int, Point>> fingers) {
  std::vector<TouchChange> changes;
  for (const auto& [finger, point] : fingers) {
    if (!where_.count(finger)) continue;
    where_[finger] = point;
    changes.push_back({finger, TouchPhase::Moved, point});
  }
  send(changes);
  return *this;
}

TouchScript& TouchScript::up(std::initializer_list<int> fingers) {
  std::vector<TouchChange> changes;
  for (int finger : fingers) {
    auto it = where_.find(finger);
    if (it == where_.end()) continue;
    // The last position has to be read before the entry is erased.
    changes.push_back({finger, TouchPhase::Ended, it->second});
    where_.erase(it);
  }
  send(changes);
  return *this;
}

TouchScript& TouchScript::wait(double seconds) {
  foundation::RunLoop::main().runFor(seconds);
  return *this;
}

// Skips numbers the caller has down: if 1000 is taken, this returns 1001 and the next search
// starts at 1002.
int TouchScript::freeFinger() {
  while (where_.count(nextFinger_)) ++nextFinger_;
  return nextFinger_++;
}

TouchScript& TouchScript::tap(Point point, double hold) { return tap(std::vector<Point>{point}, hold); }

TouchScript& TouchScript::tap(const std::vector<Point>& points, double hold) {
  std::vector<TouchChange> downs, ups;
  for (const Point& point : points) {
    const int finger = freeFinger();
    downs.push_back({finger, TouchPhase::Began, point});
    ups.push_back({finger, TouchPhase::Ended, point});
  }
  // One batch for all the downs and one for the ups makes several points a single multi-finger
  // tap.
  send(downs);
  wait(hold);
  send(ups);
  return *this;
}

TouchScript& TouchScript::press(Point point, double duration) {
  const int finger = freeFinger();
  send({{finger, TouchPhase::Began, point}});
  wait(duration);
  send({{finger, TouchPhase::Ended, point}});
  return *this;
}

TouchScript& TouchScript::drag(Point from, Point to, double duration, int steps) {
  const int finger = freeFinger();
  // Keeps the divisions below from dividing by zero.
  if (steps < 1) steps = 1;
  send({{finger, TouchPhase::Began, from}});
  for (int i = 1; i <= steps; ++i) {
    wait(duration / steps);
    // Computed from i, not accumulated, so the last step has t exactly 1. With 10 steps over 0.2
    // seconds, moves come 0.02 seconds apart and the third has t = 0.3.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    send({{finger, TouchPhase::Moved, from + (to - from) * t}});
  }
  send({{finger, TouchPhase::Ended, to}});
  return *this;
}

}  // namespace ui
