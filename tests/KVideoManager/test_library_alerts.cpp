// The library store's alert stands on the interface's: shown as a ui::AlertView and listed.
#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "platform/ui/AlertView.h"

namespace {

using librarytest::LibraryTest;

// Alert views outlive the test that raised them, so this fixture adds a cleanup step of its own to
// the base fixture's.
class LibraryAlerts : public LibraryTest {
 protected:
  // The interface alerts are closed first, since visibleAlerts() would otherwise still hold them
  // in the next test; the base class then drops the pending turns, the presenter and the recorded
  // list.
  void TearDown() override {
    ui::AlertView::dismissAllForTesting();
    LibraryTest::TearDown();
  }
};

TEST_F(LibraryAlerts, AnAlertIsShownAsAnInterfaceAlertWithItsOneButton) {
  // The call only queues the alert, so nothing is visible until drainMain() runs that turn.
  store()->showAlertView(kVideoDataFetchError);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "on the main loop's next turn";
  drainMain();
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  const auto alert = ui::AlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->title(), kVideoDataAlertTitle);
  EXPECT_EQ(alert->message(), kVideoDataFetchError);
  ASSERT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), kVideoDataAlertButton);
  EXPECT_EQ(KVideoDataModelAlerts::recorded(),
            (std::vector<KVideoDataModelAlert>{{kVideoDataAlertTitle, kVideoDataFetchError, kVideoDataAlertButton}}));

  // Closing the view must not touch recorded(), which is a log of presented alerts.
  EXPECT_TRUE(alert->tapButtonAtIndex(0));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(KVideoDataModelAlerts::recorded().size(), 1u) << "the list keeps the alerts shown";
}

TEST_F(LibraryAlerts, AnInstalledPresenterTakesTheAlertsInstead) {
  int presented = 0;
  // The lambda refers to a local, and TearDown removes it with setPresenter(nullptr).
  KVideoDataModelAlerts::setPresenter([&](const KVideoDataModelAlert&) { ++presented; });
  store()->showAlertView(kVideoDataDeleteError);
  drainMain();
  EXPECT_EQ(presented, 1);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(KVideoDataModelAlerts::recorded().empty());
}

}  // namespace
