// Controls: per-state buttons, target-action from scripted touches, switches, segmented
// controls, sliders.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using ui::Button;
namespace ControlEvent = ui::ControlEvent;
namespace ControlState = ui::ControlState;
using ui::Image;
using ui::Point;
using ui::Rect;
using ui::TouchScript;

// Returns a new image on each call. The tests compare images by address, so two pictures are
// distinct even though they have the same size.
std::shared_ptr<const Image> picture(const char* name) {
  auto image = std::make_shared<Image>(4, 4);
  image->setName(name);
  return image;
}

// Gives the states different subsets of values, then walks through the flag combinations to see
// which value wins. The title colour is set for Disabled alone, which leaves titles and images to
// fall back when the button is disabled.
TEST(ButtonStateTest, EachStateShowsItsOwnValuesOrFallsBack) {
  auto button = std::make_shared<Button>(Rect{0, 0, 80, 40});
  const auto normal = picture("bt_camera_pause1.png"), selected = picture("bt_camera_pause2.png");
  const auto background = picture("bt_camera_record_circle1.png"), pressedBackground = picture("circle2");
  button->setTitle("Record", ControlState::Normal);
  button->setTitle("Stop", ControlState::Selected);
  button->setImage(normal, ControlState::Normal);
  button->setImage(selected, ControlState::Selected);
  button->setBackgroundImage(background, ControlState::Normal);
  button->setBackgroundImage(pressedBackground, ControlState::Highlighted);
  button->setTitleColor(ui::Color::white(0.5f), ControlState::Disabled);

  // The images are compared as raw pointers; the shared pointers above keep them alive for the
  // whole loop.
  struct Case {
    bool selected, highlighted, enabled;
    const char* title;
    const Image* image;
    const Image* background;
  };
  // Title and image have no Highlighted value, so the second row keeps "Record" while its
  // background changes to the pressed one. The background has no Selected value, so in the fourth
  // row it falls through to Highlighted while the title stays "Stop".
  const Case cases[] = {
      {false, false, true, "Record", normal.get(), background.get()},
      {false, true, true, "Record", normal.get(), pressedBackground.get()},
      {true, false, true, "Stop", selected.get(), background.get()},
      // Selected and highlighted: selected first, then highlighted, then normal.
      {true, true, true, "Stop", selected.get(), pressedBackground.get()},
      {false, false, false, "Record", normal.get(), background.get()},
      {true, false, false, "Stop", selected.get(), background.get()},
  };
  for (const Case& c : cases) {
    // One button serves all rows, so each row sets all three flags and nothing is left over from
    // the row before.
    button->setEnabled(c.enabled);
    button->setSelected(c.selected);
    button->setHighlighted(c.highlighted);
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << " highlighted " << c.highlighted << " enabled "
                                    << c.enabled);
    EXPECT_EQ(button->currentTitle(), c.title);
    EXPECT_EQ(button->currentImage().get(), c.image);
    EXPECT_EQ(button->currentBackgroundImage().get(), c.background);
    // The subviews show the same.
    EXPECT_EQ(button->titleLabel()->text(), c.title);
    EXPECT_EQ(button->imageView()->image().get(), c.image);
  }
  EXPECT_EQ(button->currentTitleColor(), ui::Color::white(0.5f));  // still disabled from the last case
  button->setEnabled(true);
  EXPECT_EQ(button->currentTitleColor(), ui::Color::white(1));  // custom buttons: white unless set
}

TEST(ButtonStateTest, RemovingAStatesValueFallsBackToNormal) {
  Button button;
  button.setTitle("A", ControlState::Normal);
  button.setTitle("B", ControlState::Selected);
  button.setSelected(true);
  EXPECT_EQ(button.currentTitle(), "B");
  // An empty optional takes the state's own value away, which is different from giving it an empty
  // title.
  button.setTitle(std::nullopt, ControlState::Selected);
  EXPECT_EQ(button.currentTitle(), "A");
  // Asking for a state that was never given a title follows the same fallback as the title on
  // show.
  EXPECT_EQ(button.titleForState(ControlState::Highlighted), "A");
}

TEST(ButtonStateTest, LaysOutImageAndTitleCentredTogether) {
  auto button = std::make_shared<Button>(Rect{0, 0, 200, 60});
  button->setImage(std::make_shared<Image>(20, 30), ControlState::Normal);
  button->setTitle("Songs", ControlState::Normal);
  // The subviews get their frames in the layout pass, so it is forced before they are read.
  button->layoutIfNeeded();
  const Rect image = button->imageView()->frame(), title = button->titleLabel()->frame();
  EXPECT_FLOAT_EQ(image.size.width, 20);
  EXPECT_FLOAT_EQ(image.midY(), 30);
  EXPECT_FLOAT_EQ(title.minX(), image.maxX());
  // The title's width depends on the font, so the test checks the pair as one block: its left and
  // right ends must average to 100, the middle of a button 200 wide.
  EXPECT_NEAR((image.minX() + title.maxX()) / 2, 100, 0.01f);
  // The fitting height is that of the taller part, at least the image's 30.
  EXPECT_EQ(button->sizeThatFits({}).height, std::max(30.0f, title.size.height));
}

// ---- events from touches ----

class ControlEventsTest : public ui::testing::UiTest {
 protected:
  // Puts the button in a visible window and registers one action per touch event, so the names
  // collected in events give the exact order in which they were sent.
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(button);
    const std::pair<unsigned, const char*> names[] = {{ControlEvent::TouchDown, "down"},
                                                      {ControlEvent::TouchDragInside, "dragInside"},
                                                      {ControlEvent::TouchDragOutside, "dragOutside"},
                                                      {ControlEvent::TouchDragEnter, "enter"},
                                                      {ControlEvent::TouchDragExit, "exit"},
                                                      {ControlEvent::TouchUpInside, "upInside"},
                                                      {ControlEvent::TouchUpOutside, "upOutside"},
                                                      {ControlEvent::TouchCancel, "cancel"},
                                                      {ControlEvent::ValueChanged, "changed"}};
    // The fixture's address is the target of all nine registrations, which lets a test remove one
    // of them by event. Each action holds its own copy of the name.
    for (auto [event, name] : names)
      button->addTarget(
          this,
          [this, name = std::string(name)](ui::Control& sender, const ui::Event* e) {
            // Events that start from a touch carry the touch event along with the control that
            // sent them.
            EXPECT_EQ(&sender, button.get());
            EXPECT_NE(e, nullptr);
            events.push_back(name);
          },
          event);
  }

  // Takes a point in the button's own coordinates, where the button covers 0 to 60 across and 0 to
  // 40 down, and gives the one the script needs.
  Point inButton(float x, float y) const { return TouchScript::in(*button, {x, y}); }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{100, 100, 60, 40});
  std::vector<std::string> events;
};

TEST_F(ControlEventsTest, ATapSendsDownThenUpInside) {
  TouchScript script;
  script.down(1, inButton(30, 20));
  // The script delivers its touches as it goes, so the state between down and up can be checked
  // here.
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_TRUE(button->isTracking());
  script.wait(0.05).up(1);
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
}

TEST_F(ControlEventsTest, DraggingOutAndBackSendsExitAndEnterAndTheLiftDecides) {
  TouchScript script;
  script.down(1, inButton(30, 20)).move(1, inButton(60 + 60, 20));  // 60 beyond the edge: within the margin
  EXPECT_TRUE(button->isHighlighted());
  // At x = 135 the finger is 75 past the right edge, at 60. The move before it, 60 past, still
  // counted as inside, so the margin ends somewhere between the two.
  script.move(1, inButton(60 + 75, 20));  // beyond it
  EXPECT_FALSE(button->isHighlighted());
  script.move(1, inButton(30, 20)).move(1, inButton(30, 20 + 200)).up(1);
  // Every move sends its drag event first and then, if it crossed the margin, the exit or enter.
  // The lift 200 points below ends in upOutside.
  EXPECT_EQ(events, (std::vector<std::string>{"down", "dragInside", "dragOutside", "exit", "dragInside", "enter",
                                              "dragOutside", "exit", "upOutside"}));
}

TEST_F(ControlEventsTest, ARecognisedGestureAboveCancelsTheTouch) {
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  window->addGestureRecognizer(pan);
  // The finger goes from x = 5 to x = 55 and never leaves the button, so without the recogniser
  // this would end in upInside. Once the pan is recognised the button gets a cancel instead, and
  // the later lift sends nothing.
  TouchScript().drag(inButton(5, 20), inButton(55, 20), 0.2, 5);
  EXPECT_EQ(events.front(), "down");
  EXPECT_EQ(events.back(), "cancel");
  EXPECT_EQ(std::count(events.begin(), events.end(), "upInside"), 0);
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlEventsTest, DisabledOrHiddenControlsTakeNoTouchesAndActionsCanBeRemoved) {
  button->setEnabled(false);
  TouchScript().tap(inButton(30, 20));
  // Enabled again before hiding, so that the second tap tests hiding on its own.
  button->setEnabled(true);
  button->setHidden(true);
  TouchScript().tap(inButton(30, 20));
  EXPECT_TRUE(events.empty());
  button->setHidden(false);
  // Removes the registration for this one event; the others under the same target stay, so the
  // next tap still reports upInside.
  button->removeTarget(this, ControlEvent::TouchDown);
  TouchScript().tap(inButton(30, 20));
  EXPECT_EQ(events, (std::vector<std::string>{"upInside"}));
  // A null target matches every registration, which leaves no event with an action.
  button->removeTarget(nullptr);
  EXPECT_EQ(button->allControlEvents(), 0u);
}

TEST_F(ControlEventsTest, ActionsRunInRegistrationOrderAndMayChangeTheRegistrations) {
  std::vector<int> order;
  // Lies clear of the fixture's button at 100, 100, so the taps at 25, 25 reach this one alone.
  auto other = std::make_shared<Button>(Rect{0, 0, 50, 50});
  window->addSubview(other);
  other->addTarget(
      [&](ui::Control& c, const ui::Event*) {
        order.push_back(1);
        c.removeTarget(nullptr);  // removes every registration, including the one still to run now
      },
      ControlEvent::TouchUpInside);
  other->addTarget([&](ui::Control&, const ui::Event*) { order.push_back(2); }, ControlEvent::TouchUpInside);
  TouchScript().tap({25, 25});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));  // the call in progress runs from its own list
  // The removal made during the first tap holds from now on, so neither action runs and the order
  // is unchanged.
  TouchScript().tap({25, 25});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

class ValueControlsTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
  }
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
};

TEST_F(ValueControlsTest, ASwitchTurnsOverOnATapOnly) {
  // The size asked for is ignored: a switch takes its fixed size and keeps just the origin.
  auto toggle = std::make_shared<ui::Switch>(Rect{10, 10, 300, 300});
  EXPECT_EQ(toggle->bounds().size, ui::Switch::kSize);
  window->addSubview(toggle);
  std::vector<bool> values;
  toggle->addTarget([&](ui::Control& c, const ui::Event*) { values.push_back(static_cast<ui::Switch&>(c).isOn()); },
                    ControlEvent::ValueChanged);
  toggle->setOn(true);  // from code: no event
  // The switch is on at this point, so the first tap reports false and the second true. The third
  // touch is lifted far outside and changes nothing.
  TouchScript().tap(TouchScript::in(*toggle, {20, 10}));
  TouchScript().tap(TouchScript::in(*toggle, {20, 10}));
  TouchScript().down(1, TouchScript::in(*toggle, {20, 10})).move(1, {400, 300}).up(1);  // lifted away
  EXPECT_EQ(values, (std::vector<bool>{false, true}));
  EXPECT_TRUE(toggle->isOn());
}

TEST_F(ValueControlsTest, ASegmentedControlSelectsOnTouchDownAndSkipsDisabledSegments) {
  // Three segments share the 300 points set below, 100 each, so x = 150 falls in segment 1 and x =
  // 250 in segment 2.
  auto segments = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"720P", "480P", "360P"});
  segments->setFrame({0, 0, 300, 30});
  window->addSubview(segments);
  segments->setSelectedSegmentIndex(0);
  segments->setEnabled(false, 2);
  int changes = 0;
  segments->addTarget([&](ui::Control&, const ui::Event*) { ++changes; }, ControlEvent::ValueChanged);
  TouchScript script;
  script.down(1, {150, 15});
  // Checked before the lift: the selection moves when the finger goes down.
  EXPECT_EQ(segments->selectedSegmentIndex(), 1);
  script.up(1);
  script.tap({150, 15});  // the selected one again: no change
  script.tap({250, 15});  // disabled
  EXPECT_EQ(segments->selectedSegmentIndex(), 1);
  EXPECT_EQ(changes, 1);
  // The selected segment was 1, and with the one before it gone it becomes 0. The selection stays
  // with "480P" and not with the number.
  segments->removeSegmentAtIndex(0);
  EXPECT_EQ(segments->selectedSegmentIndex(), 0);
  EXPECT_EQ(segments->titleForSegmentAtIndex(0), "480P");
  // Two segments are left, so index 7 is out of range and clears the selection.
  segments->setSelectedSegmentIndex(7);
  EXPECT_EQ(segments->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
}

TEST_F(ValueControlsTest, ASliderFollowsItsThumbWithinItsRange) {
  auto slider = std::make_shared<ui::Slider>(Rect{0, 100, 223, 23});
  slider->setMinimumValue(0);
  slider->setMaximumValue(2);
  slider->setValue(1);
  window->addSubview(slider);
  std::vector<float> values;
  slider->addTarget([&](ui::Control& c, const ui::Event*) { values.push_back(static_cast<ui::Slider&>(c).value()); },
                    ControlEvent::ValueChanged);
  // The thumb (23 wide) travels 200 points for the range of 2: 100 points a unit.
  const Point thumb = TouchScript::in(*slider, slider->thumbRect().center());
  // Starting from 1, a move of 50 points adds 0.5 and gives 1.5. The next would reach 6 and is
  // held at the maximum of 2. That makes two moves and two events, with none added by the lift.
  TouchScript().down(1, thumb).move(1, {thumb.x + 50, thumb.y}).move(1, {thumb.x + 500, thumb.y}).up(1);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0], 1.5f, 1e-4f);
  EXPECT_FLOAT_EQ(values[1], 2);
  // Off the thumb a touch does nothing; not continuous: one event at the lift.
  values.clear();
  // The thumb now stands at the right end, so a tap near the left edge misses it.
  TouchScript().tap({5, 111});
  slider->setContinuous(false);
  // The thumb has moved since its first position was taken, so its centre is worked out again.
  const Point end = TouchScript::in(*slider, slider->thumbRect().center());
  // From 2, moving 150 points left ends at 0.5. The stop on the way, at 1, is not reported because
  // the slider waits for the lift.
  TouchScript().down(1, end).move(1, {end.x - 100, end.y}).move(1, {end.x - 150, end.y}).up(1);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_NEAR(values[0], 0.5f, 1e-4f);
  // Values set from code are held to the range as well, so 9 becomes 2.
  slider->setValue(9);
  EXPECT_FLOAT_EQ(slider->value(), 2);
}

TEST_F(ValueControlsTest, AnActivityIndicatorShowsOnlyWhileItTurns) {
  // The spinner is never put into a window; its phase follows the test clock alone.
  ui::ActivityIndicatorView spinner(ui::ActivityIndicatorView::styleFromNumber(0));
  EXPECT_EQ(spinner.bounds().size, (ui::Size{37, 37}));
  EXPECT_TRUE(spinner.isHidden());  // stopped, and hiding when stopped
  spinner.startAnimating();
  EXPECT_FALSE(spinner.isHidden());
  EXPECT_EQ(spinner.phase(), 0);
  runFor(0.25);
  EXPECT_EQ(spinner.phase(), 3);  // a twelfth of a turn every twelfth of a second
  // Nine more steps after the first three make twelve, a full turn, so the phase wraps to 0.
  runFor(0.75);
  EXPECT_EQ(spinner.phase(), 0);
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.isHidden());
  // The spinner is already stopped, so the change has to show it at once and not at the next start
  // or stop.
  spinner.setHidesWhenStopped(false);
  EXPECT_FALSE(spinner.isHidden());
  EXPECT_EQ(ui::ActivityIndicatorView::styleFromNumber(2), ui::ActivityIndicatorViewStyle::Gray);
  // A number with no style of its own falls back to White.
  EXPECT_EQ(ui::ActivityIndicatorView::styleFromNumber(9), ui::ActivityIndicatorViewStyle::White);
  EXPECT_EQ(ui::ActivityIndicatorView(ui::ActivityIndicatorViewStyle::Gray).color(), ui::Color::white(0.5f));
}

}  // namespace
