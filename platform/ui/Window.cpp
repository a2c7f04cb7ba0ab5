#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace ui {

Window::Window() : Window(Screen::bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
  setHidden(true);  // until made visible
}

Window::~Window() = default;

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  if (auto self = std::static_pointer_cast<Window>(sharedView())) Application::shared().setKeyWindow(self);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> controller, std::shared_ptr<View> controllerView) {
  if (rootView_ && rootView_ != controllerView) rootView_->removeFromSuperview();
  rootController_ = std::move(controller);
  rootView_ = std::move(controllerView);
  if (rootView_) {
    rootView_->setFrame(bounds());
    addSubview(rootView_);
  }
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
  const std::shared_ptr<Responder> current = firstResponder();
  if (current == responder) return true;
  if (current && !current->canResignFirstResponder()) return false;
  firstResponder_ = responder;
  return true;
}

void Window::subtreeLeaving(const View& subtree) {
  auto view = std::dynamic_pointer_cast<View>(firstResponder());
  if (view && view->isDescendantOfView(&subtree)) firstResponder_.reset();
}

void Window::sendMotion(MotionType motion, bool began, bool cancelled) {
  std::shared_ptr<Responder> target = firstResponder();
  if (!target && canBecomeFirstResponder()) target = sharedView();
  if (!target) return;
  Event event(Event::Type::Motion, currentMediaTime());
  event.motion_ = motion;
  if (began)
    target->motionBegan(motion, event);
  else if (cancelled)
    target->motionCancelled(motion, event);
  else
    target->motionEnded(motion, event);
}

}  // namespace ui
