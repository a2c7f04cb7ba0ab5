#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

// The platform's mail sheet, as far as this system uses it: a controller with recipients, a
// subject and a body, shown modally. There is no mail account on a desktop, so whether mail can
// be sent is a setting (canSendMail, off unless KAPP_CAN_SEND_MAIL=1 or a test says so): with
// it off no composer is made. Send hands the message as a mailto: URL (every part
// percent-encoded) to the application's opener of URLs, which records it and passes it to the
// desktop's mail program; Cancel drops it. Either button then tells the delegate how it ended,
// and the delegate dismisses the sheet; with no delegate the sheet dismisses itself.
// Main thread only.

namespace ui {

class MailComposeViewController;
class Button;
class Label;
class TextView;

// The platform's numbering.
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller, MailComposeResult result,
                                                        const std::string& error) = 0;
};

class MailComposeViewController : public ViewController {
 public:
  MailComposeViewController() = default;
  ~MailComposeViewController() override;

  // The setting, read afresh on every call: the override, else KAPP_CAN_SEND_MAIL ("1", "yes"
  // or "true"), else no.
  static bool canSendMail();
  // nullopt goes back to the environment's setting.
  static void setCanSendMail(std::optional<bool> can);
  // A composer, or nullptr when mail cannot be sent.
  static std::shared_ptr<MailComposeViewController> create();

  std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
  void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  const std::vector<std::string>& toRecipients() const { return to_; }
  void setToRecipients(std::vector<std::string> recipients);
  const std::string& subject() const { return subject_; }
  void setSubject(std::string subject);
  // The body as the sheet holds it now (the user may have typed into it).
  std::string messageBody() const;
  bool isBodyHTML() const { return html_; }
  void setMessageBody(std::string body, bool isHTML);

  // "mailto:" with the recipients joined by ",", then "?subject=" and "&body=", each part
  // percent-encoded (the "@" of an address stays as it is).
  std::string mailtoURL() const;

  // The sheet's two buttons.
  void send();
  void cancel();

  // The body takes the keyboard.
  bool canBecomeFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;

  // The sheet's parts, once its view is loaded (nullptr before).
  const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<Button>& sendButton() const { return sendButton_; }
  const std::shared_ptr<Label>& recipientsLabel() const { return toLabel_; }
  const std::shared_ptr<Label>& subjectLabel() const { return subjectLabel_; }
  const std::shared_ptr<TextView>& bodyView() const { return bodyView_; }

  void loadView() override;

 private:
  void finish(MailComposeResult result);
  void refreshSheet();

  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
  std::vector<std::string> to_;
  std::string subject_;
  std::string body_;
  bool html_ = false;
  bool finished_ = false;
  std::shared_ptr<Button> cancelButton_;
  std::shared_ptr<Button> sendButton_;
  std::shared_ptr<Label> toLabel_;
  std::shared_ptr<Label> subjectLabel_;
  std::shared_ptr<TextView> bodyView_;
};

}  // namespace ui
