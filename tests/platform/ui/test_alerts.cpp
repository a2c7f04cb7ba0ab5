// Alerts: buttons reaching the delegate, dismissal from code, the text style, the block form
// and the stack of alerts that are up.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"

namespace {

using ui::AlertView;

// Turns each recorded delegate call into one string, so a single vector comparison checks which
// calls came, in what order, for which button and for which alert. The shouldEnable question is
// answered from a flag and is not recorded.
class Listener : public ui::AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView& alert, int i) override { add("clicked", alert, i); }
  void willPresentAlertView(AlertView& alert) override { add("willPresent", alert, -1); }
  void didPresentAlertView(AlertView& alert) override { add("didPresent", alert, -1); }
  void alertViewWillDismissWithButtonIndex(AlertView& alert, int i) override { add("willDismiss", alert, i); }
  void alertViewDidDismissWithButtonIndex(AlertView& alert, int i) override { add("didDismiss", alert, i); }
  bool alertViewShouldEnableFirstOtherButton(AlertView&) override { return enableFirstOther; }

  // An index of -1 marks a call that carries no button and is left out, as is a tag of 0. Button 1
  // on an alert tagged 10 gives "clicked 1 #10"; willPresent on an untagged alert gives just
  // "willPresent".
  void add(const char* what, AlertView& alert, int index) {
    calls.push_back(std::string(what) + (index >= 0 ? " " + std::to_string(index) : "") +
                    (alert.tag() ? " #" + std::to_string(alert.tag()) : ""));
  }
  std::vector<std::string> calls;
  bool enableFirstOther = true;
};

using Calls = std::vector<std::string>;

class AlertTest : public ui::testing::UiTest {
 protected:
  void TearDown() override {
    // The list of alerts that are up is static, and some tests end with one still showing, so it
    // is emptied here to keep it from reaching the next test.
    AlertView::dismissAllForTesting();
    UiTest::TearDown();
  }
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(AlertTest, AButtonTapReachesTheDelegateThenTheAlertGoes) {
  auto alert = AlertView::create("Are you sure to delete this filter?", "", listener, "NO", {"YES"});
  alert->setTag(10);
  EXPECT_EQ(alert->numberOfButtons(), 2);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "YES");
  alert->show();
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(AlertView::visibleAlerts(), std::vector<std::shared_ptr<AlertView>>{alert});
  EXPECT_FALSE(AlertView::alertWindow()->isHidden());
  // didPresent is not sent from inside show(); running the clock for no time at all is enough to
  // let it through.
  runFor(0);
  EXPECT_TRUE(alert->tapButtonAtIndex(1));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_TRUE(AlertView::alertWindow()->isHidden());
  // The click comes before willDismiss. didDismiss is still missing although the alert already
  // counts as gone, because it waits for kDismissDuration.
  EXPECT_EQ(listener->calls, (Calls{"willPresent #10", "didPresent #10", "clicked 1 #10", "willDismiss 1 #10"}));
  runFor(AlertView::kDismissDuration);
  EXPECT_EQ(listener->calls.back(), "didDismiss 1 #10");
  EXPECT_FALSE(alert->tapButtonAtIndex(0));  // gone: no more taps
}

TEST_F(AlertTest, AFingerOnTheButtonDoesWhatATapOfTheTestDoes) {
  auto alert = AlertView::create("Delete?", "", listener, "NO", {"YES"});
  alert->show();
  const auto& yes = alert->buttonAtIndex(1);
  // This goes through the touch path instead of calling the alert. The deferred didPresent must
  // still arrive ahead of the click.
  ui::TouchScript().tap(ui::TouchScript::in(*yes, yes->bounds().center()));
  EXPECT_EQ(listener->calls, (Calls{"willPresent", "didPresent", "clicked 1", "willDismiss 1"}));
}

TEST_F(AlertTest, DismissingFromCodeDoesNotClick) {
  auto alert = AlertView::create("Could not launch camera!", "", listener, "OK", {});
  alert->show();
  // Without animation didDismiss comes within this call, so the clock need not run before the
  // check.
  alert->dismissWithClickedButtonIndex(0, false);
  EXPECT_EQ(listener->calls, (Calls{"willPresent", "willDismiss 0", "didDismiss 0"}));
  alert->dismissWithClickedButtonIndex(0, false);  // not up: nothing
  // The alert went before its deferred didPresent had a turn. Running the clock now shows that the
  // pending call was dropped, so the count stays at 3.
  runFor(0);
  EXPECT_EQ(listener->calls.size(), 3u);  // and no late "did present" either
}

TEST_F(AlertTest, TheTextStyleEditsItsFieldAndTheDelegateCanDisableTheFirstOtherButton) {
  auto alert = AlertView::create("Save filter name as", "", listener, "Cancel", {"OK"});
  // The style creates the text field, so it is set before the field is asked for. This style has
  // one field, and index 1 gives null.
  alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  auto field = alert->textFieldAtIndex(0);
  ASSERT_TRUE(field);
  EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
  field->setTag(12);
  listener->enableFirstOther = false;
  alert->show();
  EXPECT_TRUE(field->isEditing());
  EXPECT_FALSE(alert->buttonAtIndex(1)->isEnabled());
  ui::Keyboard::type("Warm");
  EXPECT_FALSE(alert->tapButtonAtIndex(1));
  EXPECT_TRUE(alert->isVisible());
  // Only the flag changes here and the alert is not told, so the tap below succeeds only if the
  // alert asks the delegate again at that moment.
  listener->enableFirstOther = true;
  EXPECT_TRUE(alert->tapButtonAtIndex(1));
  EXPECT_EQ(field->text(), "Warm");
  EXPECT_FALSE(field->isEditing());  // gone with the alert
  // The field stays in the alert's view tree after dismissal, so a delegate can still find it by
  // tag and read the typed text.
  EXPECT_EQ(alert->viewWithTag(12), field);
}

TEST_F(AlertTest, TheBlockFormRunsItsBlockWithTheButtonOnceTheAlertHasGone) {
  std::vector<int> dismissed;
  auto alert = AlertView::showAlert("Less than 1 MB storage available", "", "OK", {},
                                    [&](int index) { dismissed.push_back(index); });
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->title(), "Less than 1 MB storage available");
  alert->tapButtonAtIndex(0);
  // The block waits for the end of the dismissal, unlike a delegate's click call, which comes with
  // the tap.
  EXPECT_TRUE(dismissed.empty());
  runFor(AlertView::kDismissDuration);
  EXPECT_EQ(dismissed, std::vector<int>{0});
  runFor(1);
  EXPECT_EQ(dismissed.size(), 1u);
}

TEST_F(AlertTest, AlertsStackAndTheOneBeneathShowsAgain) {
  auto first = AlertView::create("first", "", listener, "OK", {});
  auto second = AlertView::create("second", "", listener, "OK", {});
  first->show();
  second->show();
  // The list runs from oldest to newest, so the top alert is the last. The covered one stays in it
  // although its view is hidden.
  EXPECT_EQ(AlertView::visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{first, second}));
  EXPECT_EQ(AlertView::topAlert(), second);
  EXPECT_TRUE(first->isHidden());
  second->tapButtonAtIndex(0);
  // The alert beneath is back as soon as the tap returns, without waiting for the dismissal to
  // finish, and the shared window stays up because one alert remains.
  EXPECT_EQ(AlertView::topAlert(), first);
  EXPECT_FALSE(first->isHidden());
  EXPECT_FALSE(AlertView::alertWindow()->isHidden());
}

TEST_F(AlertTest, ButtonsAreIndexedCancelFirstAndAddedOnesAfter) {
  // With no cancel title its index is -1 and the others start at 0; with one, as in the first
  // test, they are 0 and 1. "Three" therefore lands at 2.
  auto alert = AlertView::create("t", "m", {}, std::nullopt, {"One", "Two"});
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 0);
  EXPECT_EQ(alert->addButtonWithTitle("Three"), 2);
  EXPECT_EQ(alert->buttonTitleAtIndex(2), "Three");
  EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
  alert->show();
  // An index past the end is refused and leaves the alert up, which the next tap relies on.
  EXPECT_FALSE(alert->tapButtonAtIndex(5));
  EXPECT_TRUE(alert->tapButtonAtIndex(2));
}

TEST_F(AlertTest, EveryAlertThatComesUpIsAnnouncedWithItsTitleAndMessage) {
  std::vector<std::string> heard;
  std::vector<const void*> senders;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      ui::kAlertViewDidShowNotification, nullptr, [&](const foundation::Notification& n) {
        heard.push_back(n.userInfo.get(ui::kAlertViewTitleKey).stringValue() + "|" +
                        n.userInfo.get(ui::kAlertViewMessageKey).stringValue());
        senders.push_back(n.sender);
      });
  auto alert = AlertView::create("Not Enough Disk Space", "", listener, "OK", {});
  alert->show();
  alert->show();  // up already: not again
  AlertView::showAlert("The movie could not be recorded", "File too large", "OK", {}, nullptr);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"Not Enough Disk Space|", "The movie could not be recorded|File too large"}));
  EXPECT_EQ(senders.front(), alert.get());
  alert->dismissWithClickedButtonIndex(0, false);
  // The dismissal took down the alert beneath the newer one, so showing it again counts as a new
  // appearance: two notices before and this one make 3.
  alert->show();  // shown anew
  EXPECT_EQ(heard.size(), 3u);
}

}  // namespace
