// The mail sheet: made only where mail can be sent, its message as a percent-encoded mailto: URL
// handed to the opener on Send, one ending per sheet, and the sheet dismissed by its delegate or,
// without one, by itself.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "UiTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace {

using ui::MailComposeResult;
using ui::MailComposeViewController;

// Drives the mail sheet through its public calls and checks the results, the opened URLs and the
// presenting controller. The fixture shows a sheet over a root controller in a key window, and
// simulated time moves its animations along. Taps on its buttons end it, either through the
// recording delegate here or with no delegate set. Whether mail can be sent is process-wide state,
// so the fixture clears it around each test.
class Results final : public ui::MailComposeViewControllerDelegate {
 public:
  void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller, MailComposeResult result,
                                                const std::string&) override {
    // A list rather than the last result, so that a second ending would show up as an extra entry.
    results.push_back(result);
    controller.dismissViewControllerAnimated(true);
  }
  std::vector<MailComposeResult> results;
};

class MailCompose : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::unsetenv("KAPP_CAN_SEND_MAIL");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    runFor(0);
  }
  void TearDown() override {
    // The override is static and would outlive this test; nullopt gives the decision back to the
    // environment.
    MailComposeViewController::setCanSendMail(std::nullopt);
    ::unsetenv("KAPP_CAN_SEND_MAIL");
    UiTest::TearDown();
  }
  // A sheet with a message, shown over the root.
  std::shared_ptr<MailComposeViewController> show() {
    // Must precede create(), which returns null while mail cannot be sent, and the setters below
    // would then go through a null pointer.
    MailComposeViewController::setCanSendMail(true);
    auto mail = MailComposeViewController::create();
    mail->setToRecipients({"support@example.com"});
    mail->setSubject("From QuibCam HD");
    mail->setMessageBody("", false);
    root->presentViewController(mail, true);
    runFor(0.5);
    return mail;
  }
  // Fires the control event directly, with no finger or hit test, so a tap reaches the button even
  // while the sheet is leaving.
  static void tap(const std::shared_ptr<ui::Button>& button) {
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  }
  const std::vector<std::string>& urls() const { return ui::Application::shared().openedURLs(); }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

TEST_F(MailCompose, MadeOnlyWhereMailCanBeSent) {
  EXPECT_FALSE(MailComposeViewController::canSendMail());  // the default: no mail account
  EXPECT_EQ(MailComposeViewController::create(), nullptr);
  ::setenv("KAPP_CAN_SEND_MAIL", "1", 1);
  EXPECT_TRUE(MailComposeViewController::canSendMail());
  EXPECT_NE(MailComposeViewController::create(), nullptr);
  MailComposeViewController::setCanSendMail(false);  // the override wins over the environment
  EXPECT_EQ(MailComposeViewController::create(), nullptr);
}

TEST_F(MailCompose, TheMailtoURLEncodesEveryPartButTheAddressesAt) {
  MailComposeViewController::setCanSendMail(true);
  const auto mail = MailComposeViewController::create();
  mail->setToRecipients({"first.last+cam@example.com", "x y?@host.example"});
  mail->setSubject("Hi & bye? 100% ü");
  mail->setMessageBody("a=b\nline 2,#", false);
  // A comma between recipients stays literal, while the one in the body becomes %2C. The ü is
  // encoded as its two UTF-8 bytes, C3 BC, and the newline as %0A.
  EXPECT_EQ(mail->mailtoURL(),
            "mailto:first.last%2Bcam@example.com,x%20y%3F@host.example"
            "?subject=Hi%20%26%20bye%3F%20100%25%20%C3%BC&body=a%3Db%0Aline%202%2C%23");
}

TEST_F(MailCompose, SendHandsTheTypedMessageToTheOpenerOnceAndTheDelegateDismisses) {
  const auto results = std::make_shared<Results>();
  const auto mail = show();
  mail->setMailComposeDelegate(results);
  ASSERT_TRUE(mail->becomeFirstResponder());
  // Focus asked of the sheet lands in its body view.
  EXPECT_EQ(ui::TextView::editingView(), mail->bodyView());
  mail->bodyView()->insertText("Hello");
  tap(mail->sendButton());
  tap(mail->sendButton());  // the sheet is on its way out: nothing more
  tap(mail->cancelButton());
  EXPECT_EQ(results->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
  // The body was set empty, so "Hello" can only come from the text view's content at the time of
  // Send.
  EXPECT_EQ(urls(), std::vector<std::string>{"mailto:support@example.com?subject=From%20QuibCam%20HD&body=Hello"});
  runFor(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(MailCompose, CancelSendsNothingAndWithoutADelegateTheSheetDismissesItself) {
  const auto mail = show();
  tap(mail->cancelButton());
  runFor(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_TRUE(urls().empty());
  // The test's own pointer keeps the sheet alive after dismissal, so its labels can still be read.
  EXPECT_EQ(mail->recipientsLabel()->text(), "support@example.com");
  EXPECT_EQ(mail->subjectLabel()->text(), "From QuibCam HD");
}

}  // namespace
