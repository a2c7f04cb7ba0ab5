#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TouchRouter.h"
#include "platform/ui/View.h"

// The root of a view tree on the screen. Its bounds are the screen's coordinates, in which
// touches arrive. A window is hidden until it is made visible, and a hidden window takes no
// touches. It keeps the first responder, turns the touches the application routes to it into
// events for views and gesture recognisers, and receives motion (shake) events when nothing
// else takes them.
//
// Windows stack by level (alerts above the normal windows), and within a level in the order
// they were last made key and visible. Touches come in through Application::sendTouches, which
// gives each new finger to the topmost window that takes it.

namespace ui {

class ViewController;  // defined with the view controllers; the window only holds it

// The platform's levels.
inline constexpr float kWindowLevelNormal = 0;
inline constexpr float kWindowLevelStatusBar = 1000;
inline constexpr float kWindowLevelAlert = 2000;

class Window : public View {
 public:
  // The screen's bounds by default.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  // Makes this the application's key window and shows it, in front of the windows of its level.
  void makeKeyAndVisible();
  // Makes this the key window without showing it or changing the order.
  void makeKeyWindow();
  bool isKeyWindow() const;
  float windowLevel() const { return level_; }
  void setWindowLevel(float level) { level_ = level; }

  // The controller whose view fills the window. The controller's class passes its view here
  // (the view becomes the window's content, sized to its bounds); the window keeps both.
  // While the window is visible the old root disappears and the new one appears; a root set
  // before the window is shown appears when it is (viewWillAppear at once, viewDidAppear on the
  // next turn of the main run loop).
  void setRootViewController(std::shared_ptr<ViewController> controller, std::shared_ptr<View> controllerView);
  // The same with the controller's own view (loaded now).
  void setRootViewController(std::shared_ptr<ViewController> controller);
  const std::shared_ptr<ViewController>& rootViewController() const { return rootController_; }

  // The responder that gets motion events first; nullptr when none.
  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
  // Makes `responder` first responder (nullptr: none); false when the current one refuses to
  // resign.
  bool makeFirstResponder(const std::shared_ptr<Responder>& responder);

  // Ends every finger still down on this window as cancelled (the system took the touches away).
  void cancelAllTouches() { router_.cancelAll(); }
  // The touches on this window, for reading (touches are sent through the application).
  TouchRouter& touchRouter() { return router_; }

  // Motion: to the first responder, else to the window if it can become first responder.
  void sendMotion(MotionType motion, bool began, bool cancelled);

 private:
  friend class View;
  friend class Application;
  // Touches in this window's coordinates, as the application routes them: each change names a
  // finger with its phase and location; the changes of one call form one event.
  void sendTouches(const std::vector<TouchChange>& changes) { router_.send(changes); }
  // A subtree is leaving this window: it can no longer hold the first responder.
  void subtreeLeaving(const View& subtree);

  std::shared_ptr<ViewController> rootController_;
  std::shared_ptr<View> rootView_;
  std::weak_ptr<Responder> firstResponder_;
  TouchRouter router_{*this};
  float level_ = kWindowLevelNormal;
};

}  // namespace ui
