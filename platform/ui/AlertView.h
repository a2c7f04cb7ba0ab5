#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

// Alerts: a box with a title, a message, buttons and, in the text styles, text fields, shown
// above everything in a window of their own. Alerts are modal: while one is up, that window
// (at the alert level, over the whole screen) is the key window and takes every new touch, so
// the windows below get none (fingers already down on them are cancelled when the first alert
// comes up); once the last alert has gone, the window that was key before is key again.
//
// Alerts that are up form a stack (the last shown on top, the others hidden beneath it until it
// goes), which tests read with visibleAlerts() and press with tapButtonAtIndex, as a user's tap
// on the button would: the delegate hears alertViewClickedButtonAtIndex, then the alert is
// dismissed with that index. dismissWithClickedButtonIndex takes an alert down from code and
// does not "click": the delegate hears only the will/did dismiss calls. "Did dismiss" (and the
// dismiss handler of the block form) comes at once when not animated and after
// kDismissDuration when animated. Buttons are indexed in order: the cancel button first when
// there is one, then the others. Main thread only.
//
// Every alert that comes up is announced: show() posts kAlertViewDidShowNotification through the
// default notification centre (so on the main thread), with the alert as sender and its title
// and message in the user info, for a program that reports what the user was told.

namespace ui {

inline constexpr const char* kAlertViewDidShowNotification = "AlertViewDidShowNotification";
inline constexpr const char* kAlertViewTitleKey = "title";
inline constexpr const char* kAlertViewMessageKey = "message";

class AlertView;

// The platform's numbering.
enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

// All optional.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) { (void)alert, (void)buttonIndex; }
  virtual void alertViewCancel(AlertView& alert) { (void)alert; }
  virtual void willPresentAlertView(AlertView& alert) { (void)alert; }
  virtual void didPresentAlertView(AlertView& alert) { (void)alert; }
  virtual void alertViewWillDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
    (void)alert, (void)buttonIndex;
  }
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, int buttonIndex) { (void)alert, (void)buttonIndex; }
  virtual bool alertViewShouldEnableFirstOtherButton(AlertView& alert) {
    (void)alert;
    return true;
  }
};

class AlertView : public View {
 public:
  static constexpr double kDismissDuration = 0.2;
  static constexpr float kWidth = 284;

  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
  static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});
  // The block form: shows at once; `dismissed` runs with the button index once the alert has
  // gone (after a tap, or a dismissal from code).
  static std::shared_ptr<AlertView> showAlert(std::string title, std::string message,
                                              std::optional<std::string> cancelButtonTitle,
                                              std::vector<std::string> otherButtonTitles,
                                              std::function<void(int buttonIndex)> dismissed);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::string& message() const { return message_; }
  void setMessage(std::string message);
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void setDismissHandler(std::function<void(int buttonIndex)> handler) { dismissHandler_ = std::move(handler); }

  AlertViewStyle alertViewStyle() const { return style_; }
  // Makes the style's text fields (one, or a login and a password field).
  void setAlertViewStyle(AlertViewStyle style);
  // nullptr when the style has no such field.
  std::shared_ptr<TextField> textFieldAtIndex(int index) const;

  // Returns the new button's index.
  int addButtonWithTitle(std::string title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  // -1 when there is no such button.
  int cancelButtonIndex() const { return cancelIndex_; }
  int firstOtherButtonIndex() const;
  // The first other button asks the delegate (alertViewShouldEnableFirstOtherButton).
  bool isButtonEnabled(int index);
  const std::shared_ptr<Button>& buttonAtIndex(int index) const;

  bool isVisible() const { return visible_; }
  void show();
  void dismissWithClickedButtonIndex(int index, bool animated);
  // A user's tap on the button; false (nothing happens) when the alert is not up, the index is
  // out of range or the button is disabled.
  bool tapButtonAtIndex(int index);

  // Bottom to top.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  static std::shared_ptr<AlertView> topAlert();
  // The window the alerts are shown in; hidden while none is up.
  static std::shared_ptr<Window> alertWindow();
  // Takes every alert down without telling anyone (tests).
  static void dismissAllForTesting();

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  void make();
  void addButtonView(const std::string& title);
  void place();

  std::string title_;
  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::function<void(int)> dismissHandler_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::string> buttonTitles_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::vector<std::shared_ptr<TextField>> fields_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  int cancelIndex_ = -1;
  bool visible_ = false;
  bool made_ = false;
};

}  // namespace ui
