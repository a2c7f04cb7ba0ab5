// View controllers: the lazy view, appearance callbacks in the platform's order, modal
// presentation and dismissal with their transitions and completions, memory warnings.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using ui::ModalTransitionStyle;
using ui::ViewController;

// Collects the callbacks of several screens in one list, so that their order relative to each
// other can be checked.
class Journal {
 public:
  void add(std::string entry) { entries.push_back(std::move(entry)); }
  // Hands over the entries and leaves the list empty, so each check covers what happened since the
  // last take().
  std::vector<std::string> take() { return std::exchange(entries, {}); }
  std::vector<std::string> entries;
};

// Writes each appearance callback into the shared journal as "name.callback", with a "*" added
// when it was told the change is animated. The journal is held by reference and must outlive the
// screen.
class Screen : public ViewController {
 public:
  Screen(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  void viewDidLoad() override { journal_.add(name_ + ".viewDidLoad"); }
  void viewDidUnload() override { journal_.add(name_ + ".viewDidUnload"); }
  void viewWillAppear(bool animated) override { journal_.add(name_ + ".willAppear" + (animated ? "*" : "")); }
  void viewDidAppear(bool animated) override { journal_.add(name_ + ".didAppear" + (animated ? "*" : "")); }
  void viewWillDisappear(bool animated) override { journal_.add(name_ + ".willDisappear" + (animated ? "*" : "")); }
  void viewDidDisappear(bool animated) override { journal_.add(name_ + ".didDisappear" + (animated ? "*" : "")); }

 private:
  std::string name_;
  Journal& journal_;
};

using Entries = std::vector<std::string>;

class ViewControllerTest : public ui::testing::UiTest {
 protected:
  // Starts the tests with logo fully on screen. The turn of the run loop is needed for its
  // didAppear, and the take() then throws away the start-up entries so that they do not show up in
  // a test's first check.
  void SetUp() override {
    UiTest::SetUp();
    window->setRootViewController(logo);
    window->makeKeyAndVisible();
    runFor(0);
    journal.take();
  }
  // Runs until just after `seconds` of a transition.
  void runTransition(double seconds) { runFor(seconds + 1e-6); }

  // Declared before the screens, which are given a reference to it when they are built; members
  // are destroyed in reverse order, so it also outlives them.
  Journal journal;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<Screen> logo = std::make_shared<Screen>("logo", journal);
  std::shared_ptr<Screen> camera = std::make_shared<Screen>("camera", journal);
};

// Has no window or root of its own, because its test follows both from before they are connected.
class RootControllerTest : public ui::testing::UiTest {};

TEST_F(RootControllerTest, TheViewIsMadeWhenFirstAskedForAndTheRootAppearsWithItsWindow) {
  Journal journal;
  auto root = std::make_shared<Screen>("root", journal);
  EXPECT_FALSE(root->isViewLoaded());
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(root);  // loads the view; the window is not shown yet
  EXPECT_EQ(journal.take(), Entries{"root.viewDidLoad"});
  EXPECT_EQ(root->view()->superview(), window);
  EXPECT_EQ(root->view()->frame(), ui::Screen::bounds());
  // Events climb from the view to its controller and from there to the window that holds the view.
  EXPECT_EQ(root->view()->nextResponder(), root);
  EXPECT_EQ(root->nextResponder(), window);
  window->makeKeyAndVisible();
  // Showing the window gives willAppear within the call; didAppear waits for the next turn of the
  // run loop.
  EXPECT_EQ(journal.take(), Entries{"root.willAppear"});
  runFor(0);
  EXPECT_EQ(journal.take(), Entries{"root.didAppear"});
  EXPECT_TRUE(root->isAppeared());
  // A new root while shown: the old one goes, the new one comes.
  auto next = std::make_shared<Screen>("next", journal);
  window->setRootViewController(next);
  runFor(0);
  // The new view is loaded before the old screen hears that it is leaving. The extra parentheses
  // keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(journal.take(), (Entries{"next.viewDidLoad", "root.willDisappear", "root.didDisappear", "next.willAppear",
                                     "next.didAppear"}));
  EXPECT_EQ(root->view()->superview(), nullptr);
}

TEST_F(ViewControllerTest, PresentingAndDismissingAnimatedCallInThePlatformsOrder) {
  bool presented = false;
  logo->presentViewController(camera, true, [&] {
    presented = true;
    journal.add("presented");
  });
  // All of this happens inside the call, before any time passes: the view is loaded, then the
  // leaving screen is told before the arriving one.
  EXPECT_EQ(journal.take(), (Entries{"camera.viewDidLoad", "logo.willDisappear*", "camera.willAppear*"}));
  EXPECT_TRUE(camera->isBeingPresented());
  EXPECT_EQ(logo->presentedViewController(), camera);
  EXPECT_EQ(camera->presentingViewController(), logo);
  EXPECT_EQ(camera->view()->superview(), window);
  // Cover vertical: the new screen rises from below.
  runFor(ViewController::kCoverVerticalDuration / 2);
  // The model frame already has its final place, so the movement can be seen in the presentation
  // only. The checks ask for a place between the two ends, which holds whatever the curve.
  const float y = camera->view()->layer()->presentation().frame().origin.y;
  EXPECT_GT(y, 0);
  EXPECT_LT(y, ui::Screen::bounds().size.height);
  // No callback may come while the transition is under way; the second set waits for its end.
  EXPECT_TRUE(journal.entries.empty());
  runTransition(ViewController::kCoverVerticalDuration / 2);
  EXPECT_TRUE(presented);
  // The completion comes after both did-callbacks, so code in it finds the new screen already
  // appeared.
  EXPECT_EQ(journal.take(), (Entries{"logo.didDisappear*", "camera.didAppear*", "presented"}));
  EXPECT_FALSE(camera->isBeingPresented());
  EXPECT_EQ(logo->view()->window(), nullptr);  // covered: out of the window
  EXPECT_EQ(camera->view()->frame(), ui::Screen::bounds());

  camera->dismissViewControllerAnimated(true, [&] { journal.add("dismissed"); });
  EXPECT_EQ(journal.take(), (Entries{"camera.willDisappear*", "logo.willAppear*"}));
  // The covered view had left the window, so it is put back at the start of the dismissal to be
  // there while the other slides away.
  EXPECT_EQ(logo->view()->superview(), window);
  EXPECT_TRUE(camera->isBeingDismissed());
  runTransition(ViewController::kCoverVerticalDuration);
  // Mirrors the presentation: the leaving screen first, then the one coming back, then the
  // completion.
  EXPECT_EQ(journal.take(), (Entries{"camera.didDisappear*", "logo.didAppear*", "dismissed"}));
  EXPECT_EQ(camera->view()->superview(), nullptr);
  EXPECT_EQ(logo->presentedViewController(), nullptr);
  EXPECT_EQ(camera->presentingViewController(), nullptr);
}

TEST_F(ViewControllerTest, WithoutAnimationTheSecondHalfComesOnTheNextTurn) {
  // Even with a flip chosen, passing false skips the transition and takes no time, as the
  // elapsed() check below shows.
  camera->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  logo->presentViewController(camera, false, [&] { journal.add("presented"); });
  EXPECT_EQ(journal.take(), (Entries{"camera.viewDidLoad", "logo.willDisappear", "camera.willAppear"}));
  runFor(0);
  // The same order as in the animated case, without the "*" marks.
  EXPECT_EQ(journal.take(), (Entries{"logo.didDisappear", "camera.didAppear", "presented"}));
  EXPECT_NEAR(elapsed(), 0, 1e-9);
  logo->dismissModalViewControllerAnimated(false);  // from the presenting side
  runFor(0);
  EXPECT_EQ(journal.take(),
            (Entries{"camera.willDisappear", "logo.willAppear", "camera.didDisappear", "logo.didAppear"}));
}

TEST_F(ViewControllerTest, TheFlipTurnsTheOldScreenAwayThenTheNewOneIn) {
  camera->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  logo->presentViewController(camera, true);
  // A quarter of the way the old screen is still turning and the new one stays hidden.
  runFor(ViewController::kFlipDuration / 4);
  EXPECT_TRUE(camera->view()->isHidden());
  const ui::Transform3D turning = logo->view()->layer()->presentation().transform;
  // A rotation about the vertical axis puts plus or minus the sine of its angle into m13, so the
  // absolute value leaves the direction open.
  EXPECT_GT(std::fabs(turning.m13), 0.1f);  // turned about the vertical axis
  // Now at three quarters: the two screens have changed places, and the old one's transform is
  // back to identity, so it will not come back turned.
  runFor(ViewController::kFlipDuration / 2);
  EXPECT_FALSE(camera->view()->isHidden());
  EXPECT_TRUE(logo->view()->layer()->transform().isIdentity());
  // The quarters add up to 1/4 + 1/2 + 1/4, the whole flip, after which the new screen must be
  // left unturned as well.
  runTransition(ViewController::kFlipDuration / 4);
  EXPECT_TRUE(camera->view()->layer()->transform().isIdentity());
  EXPECT_TRUE(camera->isAppeared());
}

TEST_F(ViewControllerTest, ADismissalTakesAlongWhatTheDismissedScreenPresents) {
  auto library = std::make_shared<Screen>("library", journal);
  logo->presentViewController(camera, false);
  runFor(0);
  camera->presentViewController(library, false);
  runFor(0);
  journal.take();
  // Called on the bottom of the stack logo, camera, library. Library is the one on screen, so it
  // gets the disappearing callbacks; camera gets none, having been covered before.
  logo->dismissViewControllerAnimated(true, [&] { journal.add("dismissed"); });
  runTransition(ViewController::kCoverVerticalDuration);
  EXPECT_EQ(journal.take(), (Entries{"library.willDisappear*", "logo.willAppear*", "library.didDisappear*",
                                     "logo.didAppear*", "dismissed"}));
  EXPECT_EQ(library->view()->window(), nullptr);
  EXPECT_EQ(camera->view()->window(), nullptr);
  // Both links of the stack are undone, not just the one logo asked for.
  EXPECT_EQ(camera->presentedViewController(), nullptr);
  EXPECT_EQ(library->presentingViewController(), nullptr);
  EXPECT_EQ(logo->view()->window(), window);
}

TEST_F(ViewControllerTest, PresentationsAreRefusedWhileOneRunsOrFromAScreenThatPresents) {
  auto other = std::make_shared<Screen>("other", journal);
  logo->presentViewController(camera, true);
  journal.take();
  logo->presentViewController(other, false);     // one is already shown
  camera->dismissViewControllerAnimated(false);  // the presentation still runs
  runTransition(ViewController::kCoverVerticalDuration);
  // Just the first presentation's second half shows up, so neither of the two calls above left a
  // trace.
  EXPECT_EQ(journal.take(), (Entries{"logo.didDisappear*", "camera.didAppear*"}));
  // The refusal comes before the screen's view is asked for, so a refused screen costs no loading.
  EXPECT_FALSE(other->isViewLoaded());
  EXPECT_EQ(logo->presentedViewController(), camera);
  // A screen whose view is in no window cannot present.
  auto loose = std::make_shared<Screen>("loose", journal);
  loose->presentViewController(other, false);
  EXPECT_EQ(loose->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, AMemoryWarningReleasesOnlyViewsOutOfTheWindow) {
  logo->presentViewController(camera, false);
  runFor(0);
  journal.take();
  // Sent the way the application would send it. Logo's view is covered and out of the window,
  // while camera's is on screen.
  foundation::NotificationCenter::defaultCenter().post(ui::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(journal.take(), Entries{"logo.viewDidUnload"});
  EXPECT_FALSE(logo->isViewLoaded());
  EXPECT_TRUE(camera->isViewLoaded());
  camera->dismissViewControllerAnimated(false);
  // The released view is made anew when the dismissal needs it, and that loading comes ahead of
  // the appearance callbacks.
  EXPECT_EQ(journal.take(), (Entries{"logo.viewDidLoad", "camera.willDisappear", "logo.willAppear"}));
  runFor(0);
  EXPECT_EQ(logo->view()->window(), window);
}

}  // namespace
