// The capture object's alerts stand on the interface's: each one up is a ui::AlertView, and the
// two come and go together whichever side takes the alert down.
#include <gtest/gtest.h>

#include <thread>

#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"

namespace {

// Raises alerts from the capture object's side and checks the interface alert that stands for
// each, taking them down by a tap, from code and from another thread. Both alert classes keep a
// list of visible alerts shared by the whole process, and the main run loop holds work queued for
// later, so what one test leaves behind would show up in the next. The fixture therefore names the
// current thread as the main one first and empties the lists and the loop afterwards.
class KNSAlertViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    foundation::RunLoop::main().discardAll();
  }
  void TearDown() override {
    // The alerts go before the loop is emptied, so that anything their dismissal queues is
    // discarded with the rest.
    KNSAlertView::dismissAllForTesting();
    ui::AlertView::dismissAllForTesting();
    foundation::RunLoop::main().discardAll();
  }
};

TEST_F(KNSAlertViewTest, AnAlertIsUpAsAnInterfaceAlertWithItsTextsAndButtons) {
  auto alert = KNSAlertView::create("Could not launch camera!", "", {"OK", "Retry"});
  alert->show();
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  const auto view = ui::AlertView::visibleAlerts()[0];
  EXPECT_EQ(view, alert->alertView());
  EXPECT_EQ(view->title(), "Could not launch camera!");
  EXPECT_EQ(view->message(), "");
  ASSERT_EQ(view->numberOfButtons(), 2);
  EXPECT_EQ(view->buttonTitleAtIndex(0), "OK");
  EXPECT_EQ(view->buttonTitleAtIndex(1), "Retry");
}

TEST_F(KNSAlertViewTest, ATapOnTheInterfaceAlertDismissesItWithThatButton) {
  auto alert = KNSAlertView::create("Not Enough Disk Space", "", {"OK", "Retry"});
  alert->show();
  ASSERT_TRUE(alert->alertView());
  // The tap enters on the interface side, and the index has to travel back: button 1 is the one
  // the capture object's alert then reports.
  EXPECT_TRUE(alert->alertView()->tapButtonAtIndex(1));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(alert->clickedButtonIndex(), 1);
  EXPECT_TRUE(KNSAlertView::visibleAlerts().empty());
}

TEST_F(KNSAlertViewTest, DismissingFromCodeTakesTheInterfaceAlertDown) {
  auto first = KNSAlertView::create("first", "", {"OK"});
  auto second = KNSAlertView::create("second", "", {"OK"});
  first->show();
  second->show();
  first->dismissWithClickedButtonIndex(0, false);
  EXPECT_EQ(first->clickedButtonIndex(), 0);
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "second");
  KNSAlertView::dismissAllForTesting();
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  // -1 stands for no button. Clearing the list does not count as a click, unlike the dismissal of
  // the first alert with index 0.
  EXPECT_EQ(second->clickedButtonIndex(), -1);

  first->show();  // up again, as a new interface alert
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  // Showing the alert again clears the 0 left by its earlier dismissal.
  EXPECT_EQ(first->clickedButtonIndex(), -1);
}

TEST_F(KNSAlertViewTest, FromAnotherThreadTheInterfaceAlertFollowsOnTheMainLoop) {
  auto shownThenGone = KNSAlertView::create("gone", "", {"OK"});
  auto shown = KNSAlertView::create("The movie could not be recorded", "File too large", {"OK"});
  foundation::DispatchQueue writing("Movie Writing Queue");
  // sync() holds the test thread until the block is done, so the main loop cannot run between the
  // show and the dismissal of the first alert.
  writing.sync([&] {
    shownThenGone->show();
    shownThenGone->dismissWithClickedButtonIndex(0, false);
    shown->show();
  });
  EXPECT_EQ(KNSAlertView::visibleAlerts(), std::vector<std::shared_ptr<KNSAlertView>>{shown}) << "at once";
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "not off the main thread";
  foundation::RunLoop::main().runOnce();
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u) << "the one dismissed meanwhile never came up";
  EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), "File too large");
  writing.stop();
}

}  // namespace
