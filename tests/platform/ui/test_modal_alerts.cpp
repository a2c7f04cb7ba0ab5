// Alerts are modal: fingers go to the topmost window that takes them, so while an alert is up
// its window gets every touch and is key, and the screen below it gets nothing.
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using ui::AlertView;
using ui::Point;
using ui::Rect;
using ui::TouchScript;
using ui::Window;

class Clicks : public ui::AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
  std::vector<int> clicked;
};

// A screen with a button in its corner and a tap recogniser on its background.
class ModalAlertTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(screen);
    window->addSubview(button);  // beside the background, so that its recogniser leaves the button alone
    screen->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { ++backgroundTaps; }));
    button->addTarget([this](ui::Control&, const ui::Event*) { ++buttonTaps; }, ui::ControlEvent::TouchUpInside);
  }
  void TearDown() override {
    AlertView::dismissAllForTesting();
    UiTest::TearDown();
  }

  std::shared_ptr<AlertView> showAlert() {
    auto alert = AlertView::create("Are you sure to delete this filter?", "", clicks, "NO", {"YES"});
    alert->show();
    return alert;
  }
  Point onButton() const { return TouchScript::in(*button, button->bounds().center()); }

  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<ui::View> screen = std::make_shared<ui::View>(window->bounds());
  std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>(Rect{10, 10, 80, 40});
  std::shared_ptr<Clicks> clicks = std::make_shared<Clicks>();
  int buttonTaps = 0;
  int backgroundTaps = 0;
};

TEST_F(ModalAlertTest, TheScreenBelowAnAlertGetsNothingUntilTheAlertHasGone) {
  TouchScript().tap(onButton());
  ASSERT_EQ(buttonTaps, 1);

  auto alert = showAlert();
  EXPECT_TRUE(AlertView::alertWindow()->isKeyWindow());
  EXPECT_FALSE(window->isKeyWindow());
  TouchScript().tap(onButton()).wait(0.5).tap({300, 300});
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(backgroundTaps, 0);
  EXPECT_TRUE(alert->isVisible());  // a tap beside the box does not take it down either
  EXPECT_EQ(window->touchRouter().activeTouchCount(), 0u);

  // The alert's own button answers a finger.
  const auto& yes = alert->buttonAtIndex(1);
  TouchScript().tap(TouchScript::in(*yes, yes->bounds().center()));
  EXPECT_EQ(clicks->clicked, std::vector<int>{1});
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(window->isKeyWindow());

  TouchScript().tap(onButton()).wait(0.5).tap({300, 300});
  EXPECT_EQ(buttonTaps, 2);
  EXPECT_EQ(backgroundTaps, 1);
}

TEST_F(ModalAlertTest, StackedAlertsKeepTheScreenBelowOutUntilTheLastGoes) {
  auto first = showAlert();
  auto second = showAlert();
  second->dismissWithClickedButtonIndex(0, false);
  EXPECT_TRUE(AlertView::alertWindow()->isKeyWindow());
  TouchScript().tap(onButton());
  EXPECT_EQ(buttonTaps, 0);
  first->dismissWithClickedButtonIndex(0, true);
  EXPECT_TRUE(window->isKeyWindow());
  TouchScript().tap(onButton());
  EXPECT_EQ(buttonTaps, 1);
}

// A finger already down on the button when an alert comes up is taken away from it: lifting it
// under the alert does not fire the button.
TEST_F(ModalAlertTest, AFingerDownWhenTheAlertComesUpIsCancelled) {
  std::vector<unsigned> events;
  button->addTarget([&](ui::Control&, const ui::Event*) { events.push_back(ui::ControlEvent::TouchCancel); },
                    ui::ControlEvent::TouchCancel);
  TouchScript fingers;
  fingers.down(1, onButton());
  EXPECT_TRUE(button->isHighlighted());
  showAlert();
  EXPECT_FALSE(button->isHighlighted());
  fingers.up(1);
  EXPECT_EQ(buttonTaps, 0);
  EXPECT_EQ(events, std::vector<unsigned>{ui::ControlEvent::TouchCancel});
}

// Which window a new finger reaches: the highest level first, then the window made key and
// visible last; a window that does not cover the point, or takes no touches, lets it through.
TEST_F(ModalAlertTest, AFingerGoesToTheTopmostWindowThatTakesIt) {
  auto& app = ui::Application::shared();
  auto panel = std::make_shared<Window>(Rect{200, 100, 100, 100});
  panel->makeKeyAndVisible();
  window->makeKeyWindow();  // key, but not brought in front of the panel
  EXPECT_EQ(app.windowForTouchAt({250, 150}), panel);
  EXPECT_EQ(app.windowForTouchAt({50, 50}), window);

  auto status = std::make_shared<Window>(Rect{0, 0, 480, 20});
  status->setWindowLevel(ui::kWindowLevelStatusBar);
  status->makeKeyAndVisible();
  window->makeKeyAndVisible();  // in front of the panel now, but still below the higher level
  EXPECT_EQ(app.windowForTouchAt({250, 150}), window);
  EXPECT_EQ(app.windowForTouchAt({50, 10}), status);
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{panel, window, status}));

  status->setUserInteractionEnabled(false);
  EXPECT_EQ(app.windowForTouchAt({50, 10}), window);
  window->setHidden(true);
  EXPECT_EQ(app.windowForTouchAt({250, 150}), panel);
  EXPECT_EQ(app.windowForTouchAt({50, 50}), nullptr);

  // A finger stays with the window it came down on, in that window's coordinates.
  auto tap = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) {});
  panel->addGestureRecognizer(tap);
  TouchScript fingers;
  fingers.down(1, {250, 150});
  const auto touch = panel->touchRouter().touchOf(1);
  ASSERT_TRUE(touch);
  EXPECT_EQ(touch->locationInView(panel.get()), (Point{50, 50}));
  window->setHidden(false);
  window->makeKeyAndVisible();
  fingers.move(1, {260, 150});
  EXPECT_EQ(touch->locationInView(panel.get()), (Point{60, 50}));
  fingers.up(1);
  EXPECT_EQ(panel->touchRouter().activeTouchCount(), 0u);
  EXPECT_EQ(window->touchRouter().activeTouchCount(), 0u);
}

}  // namespace
