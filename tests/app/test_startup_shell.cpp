// The shell's own answers: the shake window publishes each phase of a shake, in order, with no
// object; the logo screen's orientations per idiom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTest.h"
#include "shell/KNSShakeWindow.h"
#include "shell/QDMainViewController.h"

namespace {

using foundation::Idiom;

// Records what a shake posts: SetUp subscribes to the three shake notifications and shows the
// window, each observer appends to the shared list, and the test compares that list after each
// simulated shake.
class ShakeWindow : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* name : {kNotificationShakeBegan, kNotificationShakeCanceled, kNotificationShakeEnd})
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const foundation::Notification& n) {
            // The suffix makes a post that carries a sender fail the exact comparisons in the
            // test.
            posted.push_back(n.name + (n.sender == nullptr ? "" : " (with an object)"));
          }));
    // shake() is given no window, so this one is made key first, with the observers already
    // listening.
    window->makeKeyAndVisible();
  }

  std::shared_ptr<KNSShakeWindow> window = std::make_shared<KNSShakeWindow>();
  std::vector<foundation::ObserverToken> tokens;
  std::vector<std::string> posted;
};

TEST_F(ShakeWindow, EachPhaseIsPostedInThePlatformsOrderWithNoObject) {
  EXPECT_TRUE(window->canBecomeFirstResponder());
  ui::Application::shared().shake();
  // Observers register through the constants but the expectation spells out the text, so changing
  // a constant's value fails here.
  EXPECT_EQ(posted, (std::vector<std::string>{"NOTIFICATION_SHAKE_BEGAN", "NOTIFICATION_SHAKE_END"}));
  // Without this, the second comparison would see four entries instead of two.
  posted.clear();
  ui::Application::shared().shake(/*cancelled=*/true);
  EXPECT_EQ(posted, (std::vector<std::string>{"NOTIFICATION_SHAKE_BEGAN", "NOTIFICATION_SHAKE_CANCELED"}));
}

TEST(LogoScreen, OrientationsFollowTheIdiom) {
  using ui::InterfaceOrientation::LandscapeLeft;
  using ui::InterfaceOrientation::LandscapeRight;
  using ui::InterfaceOrientation::Portrait;
  using ui::InterfaceOrientation::PortraitUpsideDown;
  struct Case {
    Idiom idiom;
    int orientation;
    bool accepted;
  };
  const Case cases[] = {
      {Idiom::Phone, Portrait, false},       {Idiom::Phone, PortraitUpsideDown, false},
      {Idiom::Phone, LandscapeRight, true},  {Idiom::Phone, LandscapeLeft, false},
      {Idiom::Tablet, Portrait, false},      {Idiom::Tablet, PortraitUpsideDown, false},
      {Idiom::Tablet, LandscapeRight, true}, {Idiom::Tablet, LandscapeLeft, true},
  };
  const auto logo = std::make_shared<QDMainViewController>();
  for (const Case& c : cases) {
    // The same controller is asked under both idioms, so its answer has to follow the current
    // idiom, not the one at construction.
    foundation::Device::setIdiom(c.idiom);
    EXPECT_EQ(logo->shouldAutorotateToInterfaceOrientation(c.orientation), c.accepted)
        << (c.idiom == Idiom::Phone ? "phone " : "tablet ") << c.orientation;
  }
  // The idiom is static state; left alone, Tablet from the last row would carry over into later
  // tests.
  foundation::Device::setIdiom(std::nullopt);
}

}  // namespace
