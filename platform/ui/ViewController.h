#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

// A view controller: owns a view tree that it makes when first asked for it, and hears when
// that view appears and disappears. Controllers are made with std::make_shared.
//
// The view comes from loadView(): by default the interface file named at construction, loaded
// with the controller as owner (its "view" outlet gives the view), or a plain view of the
// screen's size when no file is named. viewDidLoad follows.
//
// Modal presentation puts the presented controller's view over the whole window of the
// presenting one. The callbacks come in the platform's order: the presented view loads, then
//   present: presenting viewWillDisappear, presented viewWillAppear, (the transition),
//            presenting viewDidDisappear, presented viewDidAppear, completion;
//   dismiss: presented viewWillDisappear, presenting viewWillAppear, (the transition),
//            presented viewDidDisappear, presenting viewDidAppear, completion.
// The presenting view leaves the window once it is covered and comes back for the dismissal.
// Without animation the "did" half and the completion come on the next turn of the main run
// loop; with it, when the transition's view animations end. A present or dismiss asked for
// while one runs, or a present from a controller that already presents, is refused (logged).
//
// A window's root controller appears when the window is shown (Window.cpp).

namespace ui {

class Window;

// The platform's numbering.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
namespace InterfaceOrientation {
inline constexpr int Portrait = 1;
inline constexpr int PortraitUpsideDown = 2;
inline constexpr int LandscapeRight = 3;
inline constexpr int LandscapeLeft = 4;
}  // namespace InterfaceOrientation

// Posted (by the shell or tests) when memory runs low; every controller then gets
// didReceiveMemoryWarning.
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

class ViewController : public Responder {
 public:
  static constexpr double kCoverVerticalDuration = 0.4;
  static constexpr double kFlipDuration = 0.6;
  static constexpr double kCrossDissolveDuration = 0.35;

  // `nibName`: the interface file of the view ("" for none).
  explicit ViewController(std::string nibName = {});
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  const std::string& nibName() const { return nibName_; }
  // Loads the view when it is not loaded.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidUnload() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  // The default lets go of a loaded view that is in no window and then calls viewDidUnload.
  virtual void didReceiveMemoryWarning();
  // The default accepts portrait only, as the platform's does.
  virtual bool shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }
  virtual void didRotateFromInterfaceOrientation(int fromOrientation) { (void)fromOrientation; }

  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion = {});
  void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated) {
    presentViewController(std::move(controller), animated);
  }
  // Called on the presenting controller it dismisses what it presents; called on a presented
  // one, it asks its presenting controller to dismiss it. What the dismissed one itself
  // presents goes with it, without a transition of its own.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
  void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  std::shared_ptr<ViewController> modalViewController() const { return presented_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  // True while this controller's view is in a window and has appeared.
  bool isAppeared() const { return appearance_ == Appearance::Appeared; }

  // The view's superview (a controller comes between its view and the view's superview).
  std::shared_ptr<Responder> nextResponder() const override;

  std::shared_ptr<ViewController> sharedController() {
    return std::static_pointer_cast<ViewController>(weak_from_this().lock());
  }

 private:
  friend class Window;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

  // Sends viewWillAppear / viewWillDisappear unless the controller is already on its way.
  void beginAppearance(bool appearing, bool animated);
  // Sends the matching "did" call.
  void endAppearance(bool animated);
  std::shared_ptr<Window> hostWindow() const;
  void finishPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                          std::function<void()> completion);
  void finishDismissal(const std::shared_ptr<ViewController>& presented, bool animated,
                       std::function<void()> completion);

  std::string nibName_;
  std::shared_ptr<View> view_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  std::weak_ptr<Window> window_;  // of the presentation this controller is in
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
  Appearance appearance_ = Appearance::Disappeared;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool transitioning_ = false;
  foundation::ObserverToken memoryWarning_;
};

}  // namespace ui
