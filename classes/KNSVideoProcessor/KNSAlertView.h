#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class AlertView;
class AlertViewDelegate;
}  // namespace ui

// A plain alert of the capture object: a title, a message and buttons, shown until it is
// dismissed. Each one is put up as an interface alert (ui::AlertView, its buttons in the same
// order), so it is drawn, announced and tapped like any other; a tap on the interface alert
// dismisses this one with that button's index.
//
// show() and dismissWithClickedButtonIndex() take effect here at once, on any thread; the
// interface alert follows on the main thread (at once when called there, else on the main run
// loop's next turn). The list of alerts up and each alert's state may be read from any thread.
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
  // The interface alert showing it; null before it is up on the main thread. Main thread.
  const std::shared_ptr<ui::AlertView>& alertView() const { return view_; }

  // The alerts showing now, oldest first.
  static std::vector<std::shared_ptr<KNSAlertView>> visibleAlerts();
  // Takes every alert down, without a clicked button (tests).
  static void dismissAllForTesting();

 private:
  KNSAlertView() = default;
  void putUp();
  void takeDown(int index, bool animated);
  // Dismissed with `index`: no longer visible nor in the list of visible alerts. False when it
  // was not visible. Also what the interface alert's going (tapped, or from code) does.
  bool markDismissed(int index);

  std::string title_;
  std::string message_;
  std::vector<std::string> buttons_;
  std::atomic<bool> visible_{false};
  std::atomic<int> clicked_{-1};
  std::shared_ptr<ui::AlertView> view_;             // main thread
  std::shared_ptr<ui::AlertViewDelegate> watcher_;  // main thread: view_'s delegate
};
