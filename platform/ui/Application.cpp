/*
 * Drives the application's lifecycle as a small state machine, keeps the window list and routes
 * touches. The lifecycle moves test state_ and return when it does not fit, which lets them be
 * chained without further checks. Windows are held weakly, so the lists can contain expired
 * entries; readers skip them and later updates remove them. Each finger is bound to one window
 * while it is down, and sendTouches splits a mixed batch into one event per window.
 */
#include "platform/ui/Application.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AnimationScope.h"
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
  // Set before the delegate is called, so a launch from inside didFinishLaunching is refused, and
  // becomeActive below finds the state it requires.
  state_ = ApplicationState::Inactive;
  // A false answer is only passed back to the caller; the application becomes active all the same.
  // Without a delegate the answer is true.
  const bool answer = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
  post(kApplicationDidFinishLaunchingNotification);
  becomeActive();
  return answer;
}

void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  // The delegate and the observers still see Active here; the state changes after both have heard.
  // enterBackground and becomeActive do it the other way round and change the state first.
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
  // From Active both steps run. From Inactive the first does nothing and the second still moves to
  // Background; from Background neither has an effect.
  resignActive();
  enterBackground();
}

void Application::returnToForeground() {
  if (state_ != ApplicationState::Background) return;
  if (delegate_) delegate_->willEnterForeground(*this);
  post(kApplicationWillEnterForegroundNotification);
  // becomeActive accepts only Inactive, so the way back from Background has to pass through it.
  state_ = ApplicationState::Inactive;
  becomeActive();
}

void Application::terminate() {
  if (state_ == ApplicationState::NotRunning) return;
  resignActive();
  if (delegate_) delegate_->willTerminate(*this);
  post(kApplicationWillTerminateNotification);
  // The delegate is kept, and NotRunning allows launch to be called again.
  state_ = ApplicationState::NotRunning;
}

void Application::shake(bool cancelled) {
  // The strong pointer keeps the window alive for both messages, even if handling the first one
  // drops it.
  const std::shared_ptr<Window> window = keyWindow();
  if (!window) return;
  window->sendMotion(MotionType::Shake, true, false);
  window->sendMotion(MotionType::Shake, false, cancelled);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> alive;
  for (const auto& weak : windows_)
    if (auto window = weak.lock()) alive.push_back(window);
  // Stability keeps list order within a level: A, B, C with levels 0, 2, 0 come out as A, C, B.
  std::stable_sort(alive.begin(), alive.end(),
                   [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
  return alive;
}

void Application::addWindow(const std::shared_ptr<Window>& window, bool toFront) {
  // Expired entries go on every call. With toFront the window's own entry goes too, so the push
  // below puts it last, which is frontmost in its level; without it, a listed window keeps its
  // place.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](const auto& w) { return w.expired() || (toFront && w.lock() == window); }),
                 windows_.end());
  if (std::none_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.lock() == window; }))
    windows_.push_back(window);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  keyWindow_ = window;
  addWindow(window, false);
}

std::shared_ptr<Window> Application::windowForTouchAt(Point point) const {
  // This copy owns the windows, so a hit test that changes the window list cannot disturb the
  // walk, which goes from the front backwards.
  const std::vector<std::shared_ptr<Window>> stack = windows();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    Window& window = **it;
    const Point local = window.layer()->convertPointFromSuperlayer(point);
    // A NaN coordinate means the point has no usable place in this window, so the search moves on
    // to the one behind.
    if (!std::isnan(local.x) && window.hitTest(local, nullptr)) return *it;
  }
  return nullptr;
}

void Application::sendTouches(const std::vector<TouchChange>& changes) {
  // Each finger's change goes to its window, in the window's coordinates; a window's changes
  // form one event, and the windows hear in the order they first appear.
  std::vector<std::pair<std::shared_ptr<Window>, std::vector<TouchChange>>> events;
  for (const TouchChange& change : changes) {
    std::shared_ptr<Window> window;
    if (auto it = touchWindows_.find(change.finger); it != touchWindows_.end()) {
      window = it->second.lock();
      // A finger left behind by a window that has gone, or that the window no longer has down.
      if (!window || !window->touchRouter().touchOf(change.finger)) {
        // Once the stale binding is gone, a Began for the same finger can pick a new window just
        // below.
        touchWindows_.erase(it);
        window.reset();
      }
    }
    // Only Began may bind a finger; a Moved or Ended without a window is dropped.
    if (!window && change.phase == TouchPhase::Began) {
      window = windowForTouchAt(change.location);
      if (window) touchWindows_[change.finger] = window;
    }
    if (!window) continue;
    auto event = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.first == window; });
    // With fingers 1 and 2 on window A and 3 on B, the changes 1, 3, 2 become an event for A with
    // 1 and 2, then one for B with 3.
    if (event == events.end()) {
      events.emplace_back(window, std::vector<TouchChange>{});
      event = events.end() - 1;
    }
    TouchChange local = change;
    local.location = window->layer()->convertPointFromSuperlayer(change.location);
    event->second.push_back(local);
  }
  // Delivery waits until routing is done. The events own their windows, and no iterator into
  // touchWindows_ is live, so handlers may close windows or call cancelAllTouches.
  for (const auto& [window, windowChanges] : events) window->sendTouches(windowChanges);
  // Fingers that their window's router no longer tracks, because they lifted or were cancelled,
  // are forgotten after delivery, so that their last change still finds its window.
  for (auto it = touchWindows_.begin(); it != touchWindows_.end();) {
    auto window = it->second.lock();
    if (!window || !window->touchRouter().touchOf(it->first))
      it = touchWindows_.erase(it);
    else
      ++it;
  }
}

void Application::cancelAllTouches() {
  std::map<int, std::weak_ptr<Window>> fingers;
  // Swapped out first, so handlers see no bound fingers and can change the map without upsetting
  // the loop.
  fingers.swap(touchWindows_);
  for (const auto& [finger, weak] : fingers)
    if (auto window = weak.lock()) window->cancelAllTouches();
}

void Application::setStatusBarHidden(bool hidden, bool animated) {
  (void)animated;  // there is no status bar to slide
  statusBarHidden_ = hidden;
}

namespace {

// A URL of the form scheme:rest. Anything else (a word starting with '-' above all) is not handed
// to the opener, which would read it as an option or a file.
bool hasScheme(const std::string& url) {
  const size_t colon = url.find(':');
  // The scheme must start with a letter and go on with letters, digits, '+', '-' or '.':
  // "mailto:x" passes, "-a:b" fails on its first character and "a/b:c" on the slash. The casts
  // matter because the ctype functions are undefined for negative char values.
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.';
  });
}

// Starts the desktop's opener with the URL as its one argument (no shell reads it) and lets a
// thread of its own reap it.
void handToDesktop(std::string program, const std::string& url) {
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so the log reads that and not errno.
  if (const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0) {
    FOUNDATION_LOG("openURL: cannot start %s: %s", program.c_str(), std::strerror(error));
    return;
  }
  // An ended child stays a zombie until someone waits for it. The thread does so without holding
  // up the caller, and captures pid by value because this function returns first.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR means try again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool Application::openURL(const std::string& url) {
  openedURLs_.push_back(url);
  if (!urlOpener_.empty() && hasScheme(url)) handToDesktop(urlOpener_, url);
  return true;
}

bool Application::canOpenURL(const std::string& url) const { return !url.empty(); }

void Application::resetForTesting() {
  delegate_.reset();
  state_ = ApplicationState::NotRunning;
  keyWindow_.reset();
  windows_.clear();
  touchWindows_.clear();
  statusBarHidden_ = false;
  idleTimerDisabled_ = false;
  openedURLs_.clear();
  urlOpener_.clear();
  // Animations a test left running (its clock stopped) no longer wait for their end.
  detail::forgetRunningGroups();
}

}  // namespace ui
