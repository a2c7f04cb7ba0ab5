/*
 * Drives the shared application object through launch, interruption, background, return and
 * termination, and checks what its delegate and its notification observers hear. Both write to one
 * log owned by the fixture, so a comparison shows how the two kinds of call interleave. The tests
 * empty that log with take() after a step, which means an expected list holds just the entries
 * since the previous check. The remaining tests cover device settings, opened URLs, window sizes
 * and key status, and shake events, which a window subclass writes to the same log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

class RecordingDelegate : public ApplicationDelegate {
 public:
  // The log is borrowed, not owned, so it must outlive every callback this delegate can receive.
  explicit RecordingDelegate(std::vector<std::string>* log) : log_(log) {}
  bool didFinishLaunching(Application&, const foundation::Value& options) override {
    log_->push_back("delegate launched " + options.stringValue());
    return true;
  }
  void willResignActive(Application&) override { log_->push_back("delegate resign"); }
  void didEnterBackground(Application& app) override {
    // The suffix records the state as seen from inside the callback, which proves that the state
    // changes before the delegate is told. didBecomeActive does the same.
    log_->push_back(std::string("delegate background") +
                    (app.state() == ApplicationState::Background ? " (in background)" : ""));
  }
  void willEnterForeground(Application&) override { log_->push_back("delegate foreground"); }
  void didBecomeActive(Application& app) override {
    log_->push_back(std::string("delegate active") + (app.state() == ApplicationState::Active ? " (active)" : ""));
  }
  void willTerminate(Application&) override { log_->push_back("delegate terminate"); }

 private:
  std::vector<std::string>* log_;
};

class ApplicationLifecycle : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Pairs each notification with the short word its observer logs, so "resign" appears as "note
    // resign" beside the delegate's own "delegate resign".
    const std::pair<const char*, const char*> names[] = {
        {kApplicationDidFinishLaunchingNotification, "launched"},
        {kApplicationWillResignActiveNotification, "resign"},
        {kApplicationDidEnterBackgroundNotification, "background"},
        {kApplicationWillEnterForegroundNotification, "foreground"},
        {kApplicationDidBecomeActiveNotification, "active"},
        {kApplicationWillTerminateNotification, "terminate"},
    };
    for (const auto& [name, word] : names)
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this, w = std::string(word)](const foundation::Notification& n) {
            EXPECT_EQ(n.sender, &Application::shared());
            log.push_back("note " + w);
          }));
  }
  // Hands over the entries so far and leaves the log empty in one step.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  Application& app = Application::shared();
  std::vector<std::string> log;
  // Members are destroyed in reverse order, so the tokens go before the log that their observers
  // write to.
  std::vector<foundation::ObserverToken> tokens;
};

TEST_F(ApplicationLifecycle, NotificationsComeInThePlatformsOrder) {
  EXPECT_TRUE(app.launch(std::make_shared<RecordingDelegate>(&log), foundation::Value("opts")));
  // In each pair the delegate hears first and the observers after it. Launching leads straight to
  // active, with no foreground pair between.
  EXPECT_EQ(take(), (std::vector<std::string>{"delegate launched opts", "note launched", "delegate active (active)",
                                              "note active"}));
  // A refused launch returns false, and its new delegate hears nothing.
  EXPECT_FALSE(app.launch(std::make_shared<RecordingDelegate>(&log)));  // once per run
  EXPECT_TRUE(take().empty());

  // The "home button": resign, then background.
  app.pressHomeButton();
  EXPECT_EQ(take(), (std::vector<std::string>{"delegate resign", "note resign", "delegate background (in background)",
                                              "note background"}));
  EXPECT_EQ(app.state(), ApplicationState::Background);
  app.pressHomeButton();  // already there: nothing
  EXPECT_TRUE(take().empty());

  app.returnToForeground();
  EXPECT_EQ(take(), (std::vector<std::string>{"delegate foreground", "note foreground", "delegate active (active)",
                                              "note active"}));

  // A passing interruption: inactive and back, without the background.
  app.resignActive();
  // The application never reached the background, so becoming active again brings no foreground
  // pair.
  app.becomeActive();
  EXPECT_EQ(take(),
            (std::vector<std::string>{"delegate resign", "note resign", "delegate active (active)", "note active"}));

  // Terminating an active application makes it resign first, but does not pass through the
  // background.
  app.terminate();
  EXPECT_EQ(take(),
            (std::vector<std::string>{"delegate resign", "note resign", "delegate terminate", "note terminate"}));
  EXPECT_EQ(app.state(), ApplicationState::NotRunning);
  // NotRunning is final for this call: coming back to the foreground does nothing once the
  // application has terminated.
  app.returnToForeground();
  EXPECT_TRUE(take().empty());
}

TEST_F(ApplicationLifecycle, DeviceStateIsKeptAndURLsRecorded) {
  EXPECT_FALSE(app.isStatusBarHidden());
  app.setStatusBarHidden(true, true);
  EXPECT_TRUE(app.isStatusBarHidden());
  app.setIdleTimerDisabled(true);
  EXPECT_TRUE(app.isIdleTimerDisabled());
  EXPECT_TRUE(app.openURL("store://review/app"));
  EXPECT_TRUE(app.openURL("mailto:support@example.com"));
  // The URLs are kept in the order they were opened, whatever their scheme.
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"store://review/app", "mailto:support@example.com"}));
  EXPECT_FALSE(app.canOpenURL(""));
  // The reset clears the list of URLs and the idle timer setting together.
  app.resetForTesting();
  EXPECT_TRUE(app.openedURLs().empty());
  EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST_F(ApplicationLifecycle, ScreenAndWindowFollowTheIdiom) {
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  EXPECT_EQ(Screen::bounds(), (Rect{0, 0, 480, 320}));
  // A window made without a frame takes the screen's bounds, which follow the idiom set at that
  // moment.
  EXPECT_EQ(std::make_shared<Window>()->bounds(), (Rect{0, 0, 480, 320}));
  foundation::Device::setIdiom(foundation::Idiom::Tablet);
  EXPECT_EQ(Screen::bounds(), (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(Screen::scale(), 1);

  auto window = std::make_shared<Window>();
  EXPECT_TRUE(window->isHidden());
  window->makeKeyAndVisible();
  EXPECT_FALSE(window->isHidden());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(app.keyWindow(), window);
  auto other = std::make_shared<Window>();
  // There is one key window at a time, so making this one key takes the status from the first.
  other->makeKeyWindow();
  EXPECT_FALSE(window->isKeyWindow());
  // The phone-sized window was a temporary and has gone. The two counted are window and other,
  // although other was never asked to become visible.
  EXPECT_EQ(app.windows().size(), 2u);

  // The root view controller's view fills the window.
  auto content = std::make_shared<View>(Rect{5, 5, 10, 10});
  // The view can be given without a controller. Its odd starting frame shows that the window
  // resizes it to its own bounds.
  window->setRootViewController(nullptr, content);
  EXPECT_EQ(content->superview(), window);
  EXPECT_EQ(content->frame(), (Rect{0, 0, 1024, 768}));
  auto next = std::make_shared<View>();
  window->setRootViewController(nullptr, next);
  // Setting a new root takes the old view out of the window, leaving the new one as the sole
  // subview.
  EXPECT_EQ(content->superview(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{next}));
}

// The application's window posts the shake notifications from its motion callbacks.
class ShakeWindow : public Window {
 public:
  explicit ShakeWindow(std::vector<std::string>* log) : log_(log) {}
  // Motion events go to a window that answers true here; the plain window in the test below does
  // not get them.
  bool canBecomeFirstResponder() const override { return true; }
  void motionBegan(MotionType m, const Event&) override { note("began", m); }
  void motionEnded(MotionType m, const Event&) override { note("ended", m); }
  void motionCancelled(MotionType m, const Event&) override { note("cancelled", m); }

 private:
  void note(const char* what, MotionType m) {
    log_->push_back(std::string(what) + (m == MotionType::Shake ? " shake" : ""));
  }
  std::vector<std::string>* log_;
};

TEST_F(ApplicationLifecycle, AShakeReachesAWindowThatCanBecomeFirstResponder) {
  auto shaky = std::make_shared<ShakeWindow>(&log);
  shaky->makeKeyAndVisible();
  app.shake();
  // The argument makes the shake end in a cancel, so "began" is followed by "cancelled" in place
  // of "ended".
  app.shake(true);
  EXPECT_EQ(take(), (std::vector<std::string>{"began shake", "ended shake", "began shake", "cancelled shake"}));

  // A plain window does not take motion: nothing to hear it.
  auto plain = std::make_shared<Window>();
  // The shaky window still exists and would write to the log, so an empty log also shows that it
  // no longer gets the motion once another window is key.
  plain->makeKeyAndVisible();
  app.shake();
  EXPECT_TRUE(take().empty());
}

}  // namespace
}  // namespace ui
