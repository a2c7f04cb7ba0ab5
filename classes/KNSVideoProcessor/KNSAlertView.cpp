#include "KNSAlertView.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"

namespace {

// The list and the flags may be read from any thread; a lock keeps that safe.
std::mutex g_mutex;
std::vector<std::shared_ptr<KNSAlertView>>& shown() {
  static auto* alerts = new std::vector<std::shared_ptr<KNSAlertView>>();  // never destroyed
  return *alerts;
}

// At once on the main thread, else on the main run loop's next turn.
void onMainThread(std::function<void()> fn) {
  if (foundation::RunLoop::isMainThread()) {
    fn();
  } else {
    foundation::RunLoop::main().post(std::move(fn));
  }
}

// Hears the interface alert going, whether a button was tapped or code took it down.
class DismissWatcher : public ui::AlertViewDelegate {
 public:
  explicit DismissWatcher(std::function<void(int)> dismissed) : dismissed_(std::move(dismissed)) {}
  void alertViewWillDismissWithButtonIndex(ui::AlertView&, int buttonIndex) override { dismissed_(buttonIndex); }

 private:
  std::function<void(int)> dismissed_;
};

}  // namespace

std::shared_ptr<KNSAlertView> KNSAlertView::create(std::string title, std::string message,
                                                   std::vector<std::string> buttonTitles) {
  std::shared_ptr<KNSAlertView> alert(new KNSAlertView());
  alert->title_ = std::move(title);
  alert->message_ = std::move(message);
  alert->buttons_ = std::move(buttonTitles);
  return alert;
}

void KNSAlertView::show() {
  {
    std::lock_guard lock(g_mutex);
    if (visible_) return;
    visible_ = true;
    clicked_ = -1;
    shown().push_back(shared_from_this());
  }
  onMainThread([self = shared_from_this()] { self->putUp(); });
}

void KNSAlertView::putUp() {
  // Taken down before this turn came, or up already.
  if (!visible_ || (view_ && view_->isVisible())) return;
  std::optional<std::string> cancel;
  std::vector<std::string> others;
  if (!buttons_.empty()) {
    cancel = buttons_.front();
    others.assign(buttons_.begin() + 1, buttons_.end());
  }
  std::weak_ptr<KNSAlertView> weak = weak_from_this();
  watcher_ = std::make_shared<DismissWatcher>([weak](int index) {
    if (auto self = weak.lock()) self->markDismissed(index);
  });
  view_ = ui::AlertView::create(title_, message_, watcher_, std::move(cancel), std::move(others));
  view_->show();
}

void KNSAlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!markDismissed(index)) return;
  onMainThread([self = shared_from_this(), index, animated] { self->takeDown(index, animated); });
}

void KNSAlertView::takeDown(int index, bool animated) {
  if (!view_) return;
  const std::shared_ptr<ui::AlertView> view = std::move(view_);
  // Already dismissed here: the interface alert goes without calling back.
  view->setDelegate({});
  watcher_.reset();
  view->dismissWithClickedButtonIndex(index, animated);
}

bool KNSAlertView::markDismissed(int index) {
  std::lock_guard lock(g_mutex);
  if (!visible_) return false;
  visible_ = false;
  clicked_ = index;
  auto& alerts = shown();
  alerts.erase(std::remove(alerts.begin(), alerts.end(), shared_from_this()), alerts.end());
  return true;
}

std::vector<std::shared_ptr<KNSAlertView>> KNSAlertView::visibleAlerts() {
  std::lock_guard lock(g_mutex);
  return shown();
}

void KNSAlertView::dismissAllForTesting() {
  std::vector<std::shared_ptr<KNSAlertView>> alerts;
  {
    std::lock_guard lock(g_mutex);
    for (auto& alert : shown()) alert->visible_ = false;
    alerts.swap(shown());
  }
  for (auto& alert : alerts) onMainThread([alert] { alert->takeDown(-1, false); });
}
