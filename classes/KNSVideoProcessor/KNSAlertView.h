#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A plain alert of the capture object: a title, a message and buttons, shown until it is
// dismissed. The interface layer draws the alerts that are up; until it exists they are only
// listed, so the camera screen and tests can see which are showing. Main thread only.
class KNSAlertView : public std::enable_shared_from_this<KNSAlertView> {
 public:
  static std::shared_ptr<KNSAlertView> create(std::string title, std::string message,
                                              std::vector<std::string> buttonTitles);

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& buttonTitles() const { return buttons_; }

  void show();
  // Takes the alert down as if button `index` had been tapped.
  void dismissWithClickedButtonIndex(int index, bool animated);
  bool isVisible() const { return visible_.load(); }
  // The button that dismissed it, -1 while it is up or before it was shown.
  int clickedButtonIndex() const { return clicked_; }

  // The alerts showing now, oldest first.
  static std::vector<std::shared_ptr<KNSAlertView>> visibleAlerts();
  // Takes every alert down (tests).
  static void dismissAllForTesting();

 private:
  KNSAlertView() = default;
  std::string title_;
  std::string message_;
  std::vector<std::string> buttons_;
  std::atomic<bool> visible_{false};
  std::atomic<int> clicked_{-1};
};
