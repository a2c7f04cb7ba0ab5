#include "KNSAlertView.h"

#include <algorithm>
#include <mutex>

namespace {

// Main-thread state in use, but tests may look from elsewhere; a lock keeps that safe.
std::mutex g_mutex;
std::vector<std::shared_ptr<KNSAlertView>>& shown() {
  static auto* alerts = new std::vector<std::shared_ptr<KNSAlertView>>();  // never destroyed
  return *alerts;
}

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
  std::lock_guard lock(g_mutex);
  if (visible_) return;
  visible_ = true;
  clicked_ = -1;
  shown().push_back(shared_from_this());
}

void KNSAlertView::dismissWithClickedButtonIndex(int index, bool /*animated*/) {
  std::lock_guard lock(g_mutex);
  if (!visible_) return;
  visible_ = false;
  clicked_ = index;
  auto& alerts = shown();
  alerts.erase(std::remove(alerts.begin(), alerts.end(), shared_from_this()), alerts.end());
}

std::vector<std::shared_ptr<KNSAlertView>> KNSAlertView::visibleAlerts() {
  std::lock_guard lock(g_mutex);
  return shown();
}

void KNSAlertView::dismissAllForTesting() {
  std::vector<std::shared_ptr<KNSAlertView>> alerts;  // released after the lock
  std::lock_guard lock(g_mutex);
  for (auto& alert : shown()) alert->visible_ = false;
  alerts.swap(shown());
}
