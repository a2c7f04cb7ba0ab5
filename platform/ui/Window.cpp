/*
 * Drives a window's visibility, its root controller's appearance calls and its first responder.
 * Showing the window and replacing the root both begin an appearance at once and post its end to
 * the main run loop, while a hidden window swaps roots without any appearance calls. The first
 * responder is held weakly, so motion delivery and the resign check look it up afresh and treat an
 * expired one as none.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace ui {

Window::Window() : Window(Screen::bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
  setHidden(true);  // until made visible
}

Window::~Window() = default;

void Window::makeKeyAndVisible() {
  // Read before unhiding: a window already visible is only brought forward and made key, and its
  // root gets no second appearance.
  const bool wasHidden = isHidden();
  setHidden(false);
  if (auto self = std::static_pointer_cast<Window>(sharedView())) Application::shared().addWindow(self, true);
  makeKeyWindow();
  if (wasHidden && rootController_) {
    rootController_->beginAppearance(true, false);
    // "Did appear" comes on the next turn, once the window has been shown.
    std::weak_ptr<ViewController> weak = rootController_;
    foundation::RunLoop::main().post([weak] {
      if (auto c = weak.lock()) c->endAppearance(false);
    });
  }
}

void Window::makeKeyWindow() {
  if (auto self = std::static_pointer_cast<Window>(sharedView())) Application::shared().setKeyWindow(self);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> controller, std::shared_ptr<View> controllerView) {
  const bool visible = !isHidden();
  // This strong reference keeps the outgoing controller alive past the reassignment below, so its
  // disappearance can end after its view is gone.
  const std::shared_ptr<ViewController> old = rootController_;
  if (visible && old && old != controller) old->beginAppearance(false, false);
  if (rootView_ && rootView_ != controllerView) rootView_->removeFromSuperview();
  rootController_ = std::move(controller);
  rootView_ = std::move(controllerView);
  if (rootView_) {
    rootView_->setFrame(bounds());
    addSubview(rootView_);
  }
  // `controller` has been moved from by now, so the comparison uses rootController_. Setting the
  // same controller again sends no appearance calls.
  if (visible && old && old != rootController_) old->endAppearance(false);
  if (visible && rootController_ && old != rootController_) {
    rootController_->beginAppearance(true, false);
    // "Did appear" comes on the next turn, once the window has been shown.
    std::weak_ptr<ViewController> weak = rootController_;
    foundation::RunLoop::main().post([weak] {
      if (auto c = weak.lock()) c->endAppearance(false);
    });
  }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  // Fetched in its own statement because the next line moves `controller` away.
  std::shared_ptr<View> view = controller ? controller->view() : nullptr;
  setRootViewController(std::move(controller), std::move(view));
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
  // A first responder that is not a view is left in place.
  if (view && view->isDescendantOfView(&subtree)) firstResponder_.reset();
}

void Window::sendMotion(MotionType motion, bool began, bool cancelled) {
  std::shared_ptr<Responder> target = firstResponder();
  if (!target && canBecomeFirstResponder()) target = sharedView();
  if (!target) return;
  Event event(Event::Type::Motion, currentMediaTime());
  event.motion_ = motion;
  // `began` wins over `cancelled`; with both false the motion has ended.
  if (began)
    target->motionBegan(motion, event);
  else if (cancelled)
    target->motionCancelled(motion, event);
  else
    target->motionEnded(motion, event);
}

}  // namespace ui
