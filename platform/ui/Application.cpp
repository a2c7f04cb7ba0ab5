#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace ui {

Application& Application::shared() {
  static Application* application = new Application();
  return *application;
}

void Application::post(const char* name) { foundation::NotificationCenter::defaultCenter().post(name, this); }

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Value& options) {
  if (state_ != ApplicationState::NotRunning) return false;
  delegate_ = std::move(delegate);
  state_ = ApplicationState::Inactive;
  const bool answer = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
  post(kApplicationDidFinishLaunchingNotification);
  becomeActive();
  return answer;
}

void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  if (delegate_) delegate_->willResignActive(*this);
  post(kApplicationWillResignActiveNotification);
  state_ = ApplicationState::Inactive;
}

void Application::enterBackground() {
  if (state_ != ApplicationState::Inactive) return;
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->didEnterBackground(*this);
  post(kApplicationDidEnterBackgroundNotification);
}

void Application::becomeActive() {
  if (state_ != ApplicationState::Inactive) return;
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->didBecomeActive(*this);
  post(kApplicationDidBecomeActiveNotification);
}

void Application::pressHomeButton() {
  resignActive();
  enterBackground();
}

void Application::returnToForeground() {
  if (state_ != ApplicationState::Background) return;
  if (delegate_) delegate_->willEnterForeground(*this);
  post(kApplicationWillEnterForegroundNotification);
  state_ = ApplicationState::Inactive;
  becomeActive();
}

void Application::terminate() {
  if (state_ == ApplicationState::NotRunning) return;
  resignActive();
  if (delegate_) delegate_->willTerminate(*this);
  post(kApplicationWillTerminateNotification);
  state_ = ApplicationState::NotRunning;
}

void Application::shake(bool cancelled) {
  const std::shared_ptr<Window> window = keyWindow();
  if (!window) return;
  window->sendMotion(MotionType::Shake, true, false);
  window->sendMotion(MotionType::Shake, false, cancelled);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> alive;
  for (const auto& weak : windows_)
    if (auto window = weak.lock()) alive.push_back(window);
  return alive;
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  keyWindow_ = window;
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                 windows_.end());
  if (std::none_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.lock() == window; }))
    windows_.push_back(window);
}

void Application::setStatusBarHidden(bool hidden, bool animated) {
  (void)animated;  // there is no status bar to slide
  statusBarHidden_ = hidden;
}

bool Application::openURL(const std::string& url) {
  openedURLs_.push_back(url);
  return true;
}

bool Application::canOpenURL(const std::string& url) const { return !url.empty(); }

void Application::resetForTesting() {
  delegate_.reset();
  state_ = ApplicationState::NotRunning;
  keyWindow_.reset();
  windows_.clear();
  statusBarHidden_ = false;
  idleTimerDisabled_ = false;
  openedURLs_.clear();
}

}  // namespace ui
