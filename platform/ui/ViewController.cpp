/*
 * Loads a controller's view on first use, tracks whether that view is coming or going, and runs
 * modal presentations and dismissals. Both work in two steps: the first links or checks the
 * controllers, places the incoming view, sends the "will" callbacks and starts the transition; a
 * finish closure then runs the second, which tidies the views and sends the "did" callbacks. The
 * transitioning_ flags span the two steps and make requests in between fail. A presenter holds the
 * controller it presents strongly, while the link back is weak, so a chain lives as long as its
 * first controller holds it.
 */
#include "platform/ui/ViewController.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Styles without a case of their own, PartialCurl among them, take the cover time, matching the
// default branches of the transitions below.
double durationOf(ModalTransitionStyle style) {
  switch (style) {
    case ModalTransitionStyle::FlipHorizontal:
      return ViewController::kFlipDuration;
    case ModalTransitionStyle::CrossDissolve:
      return ViewController::kCrossDissolveDuration;
    default:
      return ViewController::kCoverVerticalDuration;
  }
}

// A quarter turn about the vertical axis, seen in perspective.
Transform3D flipTurn(float angle) { return Transform3D::rotate(Transform3D::makePerspective(1000), angle, 0, 1, 0); }

}  // namespace

// The callback captures a plain this, so the registration must not outlast the controller; its
// token is kept in memoryWarning_.
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {
  memoryWarning_ = foundation::NotificationCenter::defaultCenter().addObserver(
      kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [this](const foundation::Notification&) { didReceiveMemoryWarning(); });
}

// Others may still hold the view, so its link back to this controller is cleared.
ViewController::~ViewController() {
  if (view_) view_->setViewController({});
}

// viewDidLoad runs after view_ is set, so it may call view() itself. An override of loadView must
// not do so before calling setView, or the load would start again.
const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::bounds()));
    viewDidLoad();
  }
  return view_;
}

// The old view loses its link before the new one gets it, so a replaced view no longer names this
// controller. weak_from_this() is empty during construction, so a view set there would get no
// link.
void ViewController::setView(std::shared_ptr<View> view) {
  if (view_) view_->setViewController({});
  view_ = std::move(view);
  if (view_) view_->setViewController(weak_from_this());
}

// Leaving view_ empty is allowed: view() then makes a plain view of the screen's size.
void ViewController::loadView() {
  if (nibName_.empty()) return;
  const std::vector<std::shared_ptr<Responder>> objects = loadInterfaceFile(nibName_, sharedController());
  if (view_) return;
  // A file whose "view" outlet is not connected: take its first view, as a forgiving loader.
  for (const auto& object : objects)
    if (auto v = std::dynamic_pointer_cast<View>(object)) {
      FOUNDATION_LOG("Interface file %s does not connect the view outlet; using its first view", nibName_.c_str());
      setView(v);
      return;
    }
}

// A view in a window is in use and stays. Otherwise it is dropped, and the next view() call loads
// it and calls viewDidLoad again. It is already gone when viewDidUnload runs.
void ViewController::didReceiveMemoryWarning() {
  if (!view_ || view_->window()) return;
  setView(nullptr);
  viewDidUnload();
}

std::shared_ptr<Responder> ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

// The state changes before the callback, so a repeated call from inside it returns at once. A
// controller that is still disappearing may turn to appearing directly; it then gets
// viewWillAppear without a viewDidDisappear.
void ViewController::beginAppearance(bool appearing, bool animated) {
  if (appearing) {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    appearance_ = Appearance::Appearing;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
  }
}

// Only a begun change is completed; in a settled state this does nothing, so a second call sends
// no second callback.
void ViewController::endAppearance(bool animated) {
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(animated);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(animated);
  }
}

// A loaded view may be out of its window, for instance while covered; the window remembered from
// the controller's own presentation then serves.
std::shared_ptr<Window> ViewController::hostWindow() const {
  if (view_)
    if (auto w = view_->window()) return w;
  return window_.lock();
}

// ---- presenting ----

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  // Null when the controller is not held by a shared_ptr. Otherwise it keeps the controller alive
  // through the callbacks below.
  const std::shared_ptr<ViewController> self = sharedController();
  if (!self || !controller) return;
  // The candidate is checked too, since a controller has room for only one presenting_ link.
  if (presented_ || transitioning_ || controller->presentingViewController() || controller == self) {
    FOUNDATION_LOG("Refused to present a view controller: a presentation is running or already shown");
    return;
  }
  const std::shared_ptr<Window> window = hostWindow();
  if (!window) {
    FOUNDATION_LOG("Refused to present a view controller from one whose view is in no window");
    return;
  }
  // The links and flags are set before the view loads, so viewDidLoad and the "will" callbacks
  // already see who presents the controller.
  presented_ = controller;
  controller->presenting_ = self;
  controller->window_ = window;
  controller->beingPresented_ = true;
  transitioning_ = controller->transitioning_ = true;

  const std::shared_ptr<View> incoming = controller->view();
  beginAppearance(false, animated);
  controller->beginAppearance(true, animated);
  const Rect full = window->bounds();
  // Keeps an animation block the caller may have open from animating the first placement.
  View::performWithoutAnimation([&] {
    incoming->setFrame(full);
    incoming->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  });
  window->addSubview(incoming);

  std::weak_ptr<ViewController> weakSelf = self;
  // Holds the presented controller strongly but the presenter weakly: if the presenter goes away
  // during the transition, the finish does nothing.
  auto finish = [weakSelf, controller, animated, completion = std::move(completion)]() {
    if (auto me = weakSelf.lock()) me->finishPresentation(controller, animated, completion);
  };
  // Leaves before the switch, so no start state such as alpha 0 is applied and the view stays at
  // its full frame.
  if (!animated || !View::areAnimationsEnabled()) {
    foundation::RunLoop::main().post(finish);
    return;
  }
  const double duration = durationOf(controller->modalTransitionStyle());
  switch (controller->modalTransitionStyle()) {
    case ModalTransitionStyle::CrossDissolve:
      View::performWithoutAnimation([&] { incoming->setAlpha(0); });
      View::animateWithDuration(
          duration, [incoming] { incoming->setAlpha(1); }, [finish](bool) { finish(); });
      break;
    // The flip has two halves of 0.3 s each. The old view turns from 0 to 90 degrees, where it is
    // edge-on, then the new one turns from -90 to 0. The new view is already in the window, so it
    // stays hidden for the first half.
    case ModalTransitionStyle::FlipHorizontal: {
      const std::shared_ptr<View> outgoing = view_;
      View::performWithoutAnimation([&] { incoming->setHidden(true); });
      View::animateWithDuration(
          duration / 2,
          [outgoing] {
            if (outgoing) outgoing->layer()->setTransform(flipTurn(float(M_PI) / 2));
          },
          [outgoing, incoming, duration, finish](bool) {
            // At the edge-on moment the views swap. The old view's transform is reset here so that
            // it returns unturned at the dismissal.
            View::performWithoutAnimation([&] {
              if (outgoing) outgoing->layer()->setTransform(Transform3D::identity());
              incoming->setHidden(false);
              incoming->layer()->setTransform(flipTurn(-float(M_PI) / 2));
            });
            View::animateWithDuration(
                duration / 2, [incoming] { incoming->layer()->setTransform(Transform3D::identity()); },
                [finish](bool) { finish(); });
          });
      break;
    }
    default:
      // Starts one window height lower: in a window 480 high, y runs from 480 to 0.
      View::performWithoutAnimation([&] { incoming->setFrame(full.offsetBy(0, full.size.height)); });
      View::animateWithDuration(
          duration, [incoming, full] { incoming->setFrame(full); }, [finish](bool) { finish(); });
      break;
  }
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                                        std::function<void()> completion) {
  // Keeps the presenter alive while the callbacks run, as they may drop the last other reference
  // to it.
  const std::shared_ptr<ViewController> self = sharedController();
  // Covered by the new screen: the presenting view leaves the window until the dismissal.
  if (view_ && view_->window() && view_ != presented->view_) view_->removeFromSuperview();
  // Cleared before the callbacks, so viewDidAppear or the completion can present or dismiss again
  // at once.
  transitioning_ = presented->transitioning_ = false;
  presented->beingPresented_ = false;
  endAppearance(animated);
  presented->endAppearance(animated);
  if (completion) completion();
}

// ---- dismissing ----

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  const std::shared_ptr<ViewController> self = sharedController();
  if (!self) return;
  // A controller that presents nothing passes the call to its presenter, whose presented_ is set,
  // so the call goes up one step. With neither link nothing happens, and the completion is not
  // called.
  if (!presented_) {
    if (auto presenting = presentingViewController())
      presenting->dismissViewControllerAnimated(animated, std::move(completion));
    return;
  }
  // If A presents B and B presents C, dismissing on A gives target B and top C. C's view is the
  // one on screen, since B's left the window when C covered it.
  const std::shared_ptr<ViewController> target = presented_;
  std::shared_ptr<ViewController> top = target;
  while (top->presented_) top = top->presented_;
  if (transitioning_ || top->transitioning_ || target->transitioning_) {
    FOUNDATION_LOG("Refused to dismiss a view controller while a presentation runs");
    return;
  }
  const std::shared_ptr<Window> window = target->window_.lock();
  transitioning_ = target->transitioning_ = top->transitioning_ = true;
  target->beingDismissed_ = true;

  const std::shared_ptr<View> outgoing = top->view_;
  // view() rather than view_, because a memory warning may have released the view while it was
  // covered; it is then loaded again here.
  const std::shared_ptr<View> incoming = view();
  // The returning view goes below the outgoing one, so the transition uncovers it.
  if (window && !incoming->window()) {
    const Rect full = window->bounds();
    View::performWithoutAnimation([&] { incoming->setFrame(full); });
    if (outgoing && outgoing->superview() == window)
      window->insertSubviewBelow(incoming, outgoing.get());
    else
      window->addSubview(incoming);
  }
  // Only the top controller gets disappearance calls; those between were told when they were
  // covered.
  top->beginAppearance(false, animated);
  beginAppearance(true, animated);

  std::weak_ptr<ViewController> weakSelf = self;
  auto finish = [weakSelf, target, animated, completion = std::move(completion)]() {
    if (auto me = weakSelf.lock()) me->finishDismissal(target, animated, completion);
  };
  // Without a view to move or a window to move it in, the dismissal still completes, only without
  // a transition.
  if (!animated || !View::areAnimationsEnabled() || !outgoing || !window) {
    foundation::RunLoop::main().post(finish);
    return;
  }
  // The style comes from the controller this one presented, even when the view that moves belongs
  // to one higher in the chain.
  const double duration = durationOf(target->modalTransitionStyle());
  const Rect full = window->bounds();
  switch (target->modalTransitionStyle()) {
    case ModalTransitionStyle::CrossDissolve:
      View::animateWithDuration(
          duration, [outgoing] { outgoing->setAlpha(0); }, [finish](bool) { finish(); });
      break;
    // Runs the presenting flip backwards: the outgoing view turns from 0 to -90 degrees, then the
    // returning one from 90 to 0. The outgoing view is hidden at the swap and restored in
    // finishDismissal.
    case ModalTransitionStyle::FlipHorizontal:
      View::performWithoutAnimation([&] { incoming->setHidden(true); });
      View::animateWithDuration(
          duration / 2, [outgoing] { outgoing->layer()->setTransform(flipTurn(-float(M_PI) / 2)); },
          [outgoing, incoming, duration, finish](bool) {
            View::performWithoutAnimation([&] {
              outgoing->setHidden(true);
              incoming->setHidden(false);
              incoming->layer()->setTransform(flipTurn(float(M_PI) / 2));
            });
            View::animateWithDuration(
                duration / 2, [incoming] { incoming->layer()->setTransform(Transform3D::identity()); },
                [finish](bool) { finish(); });
          });
      break;
    default:
      View::animateWithDuration(
          duration, [outgoing, full] { outgoing->setFrame(full.offsetBy(0, full.size.height)); },
          [finish](bool) { finish(); });
      break;
  }
}

void ViewController::finishDismissal(const std::shared_ptr<ViewController>& target, bool animated,
                                     std::function<void()> completion) {
  const std::shared_ptr<ViewController> self = sharedController();
  std::shared_ptr<ViewController> top = target;
  while (top->presented_) top = top->presented_;
  if (const std::shared_ptr<View>& gone = top->view_) {
    gone->removeFromSuperview();
    // Left as it was before the presentation, for a later one.
    View::performWithoutAnimation([&] {
      gone->setAlpha(1);
      gone->setHidden(false);
      gone->layer()->setTransform(Transform3D::identity());
    });
  }
  if (target->view_ && target->view_ != top->view_) target->view_->removeFromSuperview();
  // Sent while the links and beingDismissed_ still stand, so viewDidDisappear can ask who
  // presented the controller.
  top->endAppearance(animated);
  // Undo the links of the whole dismissed chain.
  for (std::shared_ptr<ViewController> c = target; c;) {
    // Copied before the links are cut, since resetting presented_ could otherwise free the next
    // controller. For A, B, C dismissed on A, the loop handles B, then C.
    std::shared_ptr<ViewController> next = c->presented_;
    c->presented_.reset();
    c->presenting_.reset();
    c->window_.reset();
    c->transitioning_ = false;
    c->beingDismissed_ = false;
    c = next;
  }
  // With the link and flag cleared, viewDidAppear and the completion can present another
  // controller straight away.
  presented_.reset();
  transitioning_ = false;
  endAppearance(animated);
  if (completion) completion();
}

}  // namespace ui
