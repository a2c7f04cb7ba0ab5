#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TouchRouter.h"

// The running application: its delegate, its windows, the lifecycle as the platform drives it,
// and the bits of device state the system sets (status bar, idle timer) or asks for (opening a
// URL, which here is only recorded). A desktop has no home button and no phone calls, so the
// lifecycle moves are called by the program's shell or by tests.
//
// Every move calls the delegate first and then posts the notification of the same name on the
// default notification centre (sender: the application), in the platform's order:
//   launch: did finish launching, did become active;
//   home button: will resign active, did enter background;
//   back again: will enter foreground, did become active;
//   terminate: (will resign active, if active) will terminate.
// A move that does not fit the current state does nothing. Main thread only.
//
// Touches reach the windows through sendTouches, the one road for injected fingers (tests, the
// headless driver, the desktop window's mouse): a finger that comes down goes to the topmost
// visible window whose hit test takes the point, and stays with it until it lifts. So while an
// alert is up, its window (above the others, and key) gets every new finger, and the windows
// below get none.

namespace ui {

class Window;
class Application;

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

// The desktop's opener of URLs, looked up on PATH.
inline constexpr const char* kDesktopURLOpener = "xdg-open";

enum class ApplicationState { NotRunning, Active, Inactive, Background };

// All optional.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching(Application& application, const foundation::Value& options) {
    (void)application;
    (void)options;
    return true;
  }
  virtual void willResignActive(Application& application) { (void)application; }
  virtual void didEnterBackground(Application& application) { (void)application; }
  virtual void willEnterForeground(Application& application) { (void)application; }
  virtual void didBecomeActive(Application& application) { (void)application; }
  virtual void willTerminate(Application& application) { (void)application; }
};

class Application {
 public:
  // Made on first use and never destroyed.
  static Application& shared();

  // Keeps the delegate (for the run, as the platform's entry does), lets it finish launching,
  // then becomes active. Returns the delegate's answer; a second launch is refused (false).
  bool launch(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Value& options = {});
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  ApplicationState state() const { return state_; }

  void pressHomeButton();
  void returnToForeground();
  // Something covers the application for a moment (a call, a system panel) and goes away.
  void resignActive();
  void becomeActive();
  void terminate();
  // A shake of the device: motion began, then ended (or cancelled) at the key window.
  void shake(bool cancelled = false);

  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  // The windows that have been key or made visible, back to front: by level, then by the order
  // they were last made key and visible.
  std::vector<std::shared_ptr<Window>> windows() const;

  // Touches in screen coordinates: each change names a finger (any number the caller chooses)
  // with its phase and location; the changes of one call form one event for each window they
  // reach. A finger goes Began, then Moved any number of times, then Ended or Cancelled; a
  // change for a finger that is not down (or a Began for one that is) is ignored, and so is a
  // finger that comes down where no window takes it.
  void sendTouches(const std::vector<TouchChange>& changes);
  // Ends every finger still down, on every window, as cancelled.
  void cancelAllTouches();
  // The window under a new finger at `point`, or nullptr.
  std::shared_ptr<Window> windowForTouchAt(Point point) const;

  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, bool animated = false);
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
  // Records the URL (openedURLs) and answers true. With an opener set, a URL with a scheme
  // ("https:", "mailto:", ...) also goes to it as its one argument, never through a shell.
  bool openURL(const std::string& url);
  // The program that opens URLs on the desktop the application runs on (kDesktopURLOpener with
  // the window), looked up on PATH; empty (the default, headless): URLs are only recorded.
  void setURLOpener(std::string program) { urlOpener_ = std::move(program); }
  bool canOpenURL(const std::string& url) const;
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  // Back to the state before launch, without notifications (tests).
  void resetForTesting();

 private:
  friend class Window;
  Application() = default;
  void setKeyWindow(const std::shared_ptr<Window>& window);
  // Adds the window if it is not listed; `toFront` also puts it above the others of its level.
  void addWindow(const std::shared_ptr<Window>& window, bool toFront);
  void enterBackground();
  void post(const char* name);

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::NotRunning;
  std::weak_ptr<Window> keyWindow_;
  std::vector<std::weak_ptr<Window>> windows_;         // in the order they were last brought to front
  std::map<int, std::weak_ptr<Window>> touchWindows_;  // the window of each finger that is down
  bool statusBarHidden_ = false;
  bool idleTimerDisabled_ = false;
  std::vector<std::string> openedURLs_;
  std::string urlOpener_;
};

}  // namespace ui
