// The multi-line text view and its delegate's questions, the action sheet and the popover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using Calls = std::vector<std::string>;

// A description box's rules: at most `limit` units, and a return ends editing instead of
// inserting a line (unless the box is full, when it is refused like any insertion).
class LimitedDescription : public ui::TextViewDelegate {
 public:
  // Counted in UTF-16 units, as the check below measures both the text and the insertion.
  size_t limit = 140;
  Calls calls;
  bool textViewShouldBeginEditing(ui::TextView&) override {
    calls.push_back("shouldBegin");
    return true;
  }
  void textViewDidBeginEditing(ui::TextView&) override { calls.push_back("didBegin"); }
  bool textViewShouldEndEditing(ui::TextView&) override {
    calls.push_back("shouldEnd");
    // Agreeing lets resignFirstResponder go through, which the return handling below relies on.
    return true;
  }
  void textViewDidEndEditing(ui::TextView&) override { calls.push_back("didEnd"); }
  bool textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange range, const std::string& text) override {
    // A newline is written out as backslash and n, so that a logged call stays on one line.
    calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" +
                    (text == "\n" ? "\\n" : text) + "'");
    // Comes before the return check, so a newline counts as one unit: at 139 it passes and reaches
    // the branch below, at 140 it is refused and editing goes on. An empty replacement, which is a
    // deletion, passes even if the text is already over the limit.
    if (ui::utf16Length(view.text()) + ui::utf16Length(text) > limit && !text.empty()) return false;
    if (text == "\n") {
      // Editing ends from inside the question itself; the false that follows keeps the newline out
      // of the text.
      view.resignFirstResponder();
      return false;
    }
    return true;
  }
};

// Puts a text view and a text field in the same window, so tests can move the keyboard between two
// kinds of input. Only the view has a delegate.
class TextViewTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    view->setDelegate(delegate);
    window->addSubview(view);
    window->addSubview(field);
  }
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::TextView> view = std::make_shared<ui::TextView>(ui::Rect{20, 80, 300, 120});
  std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>(ui::Rect{20, 20, 200, 30});
  std::shared_ptr<LimitedDescription> delegate = std::make_shared<LimitedDescription>();
};

// The emoji takes two UTF-16 units, so "a😀" is 3 long and "b" goes in at 3. The first deletion
// removes 3,1; the second removes 1,2, the whole surrogate pair, because taking one unit would
// leave half a character.
TEST_F(TextViewTest, ATapStartsEditingAndTheKeyboardTypesIntoItInUtf16Units) {
  EXPECT_FALSE(ui::Keyboard::type("x"));
  ui::TouchScript().tap(ui::TouchScript::in(*view, {10, 10}));
  ASSERT_TRUE(view->isEditing());
  EXPECT_EQ(ui::TextView::editingView(), view);
  EXPECT_TRUE(ui::Keyboard::isVisible());
  EXPECT_TRUE(ui::Keyboard::type("a😀"));
  EXPECT_TRUE(ui::Keyboard::type("b"));
  EXPECT_TRUE(ui::Keyboard::deleteBackward());
  EXPECT_TRUE(ui::Keyboard::deleteBackward());
  EXPECT_EQ(view->text(), "a");
  EXPECT_EQ(delegate->calls,
            (Calls{"shouldBegin", "didBegin", "change 0,0 'a😀'", "change 3,0 'b'", "change 3,1 ''", "change 1,2 ''"}));
}

// (length before, what the keyboard does) -> accepted, editing afterwards, length after.
TEST_F(TextViewTest, TheDelegateDecidesEveryChangeAndAReturn) {
  // The rows sit on both sides of the limit of 140: 99 + 41 = 140 is accepted and 100 + 41 = 141
  // is refused whole, not cut to fit. A return ends editing at 139 and at 0 but not at 140, where
  // the length check stops it first.
  struct Case {
    size_t before;
    std::string typed;  // "\b" deletes one
    bool accepted;
    bool editing;
  } cases[] = {
      {139, "a", true, true},
      {140, "a", false, true},
      {140, "\n", false, true},
      {139, "\n", false, false},
      {140, "\b", true, true},
      {100, std::string(41, 'p'), false, true},
      {99, std::string(41, 'p'), true, true},
      {0, "\n", false, false},
  };
  for (const Case& c : cases) {
    // Plain ASCII filler, so that size() in bytes equals the length in UTF-16 units the delegate
    // checks.
    view->setText(std::string(c.before, 'x'));
    ASSERT_TRUE(view->becomeFirstResponder());
    // For a return, acceptance is read from whether the length changed, since ending the editing
    // and inserting a line are different outcomes.
    const bool accepted = c.typed == "\b"   ? ui::Keyboard::deleteBackward()
                          : c.typed == "\n" ? (ui::Keyboard::pressReturn(), view->text().size() != c.before)
                                            : ui::Keyboard::type(c.typed);
    // A refused change must leave the length as it was; an accepted one removes one unit or adds
    // all that was typed.
    const size_t expected = c.accepted ? (c.typed == "\b" ? c.before - 1 : c.before + c.typed.size()) : c.before;
    EXPECT_EQ(accepted, c.accepted) << c.before << " + " << c.typed.size();
    EXPECT_EQ(view->isEditing(), c.editing) << c.before << " + " << c.typed.size();
    EXPECT_EQ(view->text().size(), expected) << c.before << " + " << c.typed.size();
    EXPECT_EQ(view->text().find('\n'), std::string::npos);
    // Each row has to start editing anew; where a return has already ended it, this finds nothing
    // left to end.
    view->resignFirstResponder();
  }
}

// Field and view are different classes but share one keyboard: the "v" and the "f" must each land
// in whichever became first responder last, and the other must have stopped editing by then.
TEST_F(TextViewTest, OnlyOneTextInputIsEditedAtATime) {
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(view->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  EXPECT_TRUE(ui::Keyboard::type("v"));
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_FALSE(view->isEditing());
  EXPECT_TRUE(ui::Keyboard::type("f"));
  EXPECT_EQ(view->text(), "v");
  EXPECT_EQ(field->text(), "f");
  // Out of the window, editing ends.
  ASSERT_TRUE(view->becomeFirstResponder());
  // No other input takes over here, so the keyboard has to go away together with the editing.
  view->removeFromSuperview();
  EXPECT_FALSE(view->isEditing());
  EXPECT_FALSE(ui::Keyboard::isVisible());
}

// Logs each call with its button index, so a test can compare both the order of the calls and the
// button they name.
class SheetListener : public ui::ActionSheetDelegate {
 public:
  Calls calls;
  void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int i) override {
    calls.push_back("clicked " + std::to_string(i));
  }
  void actionSheetWillDismissWithButtonIndex(ui::ActionSheet&, int i) override {
    calls.push_back("willDismiss " + std::to_string(i));
  }
  void actionSheetDidDismissWithButtonIndex(ui::ActionSheet&, int i) override {
    calls.push_back("didDismiss " + std::to_string(i));
  }
};

class ActionSheetTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(host);
  }
  std::shared_ptr<ui::ActionSheet> makeSheet() {
    // The arguments are title, delegate, cancel title, destructive title and the other titles; an
    // empty optional leaves that part out. The sheet is not on screen until showInView is called.
    auto sheet = ui::ActionSheet::create(std::nullopt, listener, "Cancel", std::nullopt,
                                         {"Upload to YouTube", "Upload to Facebook"});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    return sheet;
  }
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
  std::shared_ptr<SheetListener> listener = std::make_shared<SheetListener>();
};

TEST_F(ActionSheetTest, ButtonsAreIndexedOthersFirstAndTheCancelButtonLast) {
  auto sheet = makeSheet();
  EXPECT_EQ(sheet->numberOfButtons(), 3);
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Upload to YouTube");
  EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Upload to Facebook");
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  EXPECT_EQ(sheet->firstOtherButtonIndex(), 0);
  // -1 stands for a button the sheet does not have.
  EXPECT_EQ(sheet->destructiveButtonIndex(), -1);
  // A destructive button goes in front and moves the others up by one: Delete is 0, Keep is 1 and
  // Cancel is 2. Code that handles clicks should therefore ask the sheet for its indices and not
  // assume them.
  auto withDestructive = ui::ActionSheet::create("Title", listener, "Cancel", "Delete", {"Keep"});
  EXPECT_EQ(withDestructive->destructiveButtonIndex(), 0);
  EXPECT_EQ(withDestructive->buttonTitleAtIndex(1), "Keep");
  EXPECT_EQ(withDestructive->cancelButtonIndex(), 2);
}

TEST_F(ActionSheetTest, AFingerOnAButtonClicksItThenTheSheetFadesOut) {
  auto sheet = makeSheet();
  sheet->showInView(host);
  // Lets the sheet finish appearing, so the tap lands on a button at its final place.
  runFor(0.5);
  ASSERT_TRUE(sheet->isVisible());
  // The sheet takes up the whole host view, not just the strip its buttons need.
  EXPECT_EQ(sheet->frame(), host->bounds());
  const auto& facebook = sheet->buttonAtIndex(1);
  ui::TouchScript().tap(ui::TouchScript::in(*facebook, facebook->bounds().center()));
  // The click and the coming dismissal are reported during the tap, and the sheet counts as not
  // visible from then on; didDismiss waits until the fade is over.
  EXPECT_EQ(listener->calls, (Calls{"clicked 1", "willDismiss 1"}));
  EXPECT_FALSE(sheet->isVisible());
  // Slightly longer than the fade, so that its end falls within the time run.
  runFor(ui::ActionSheet::kDismissDuration + 0.05);
  EXPECT_EQ(listener->calls, (Calls{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  EXPECT_EQ(sheet->superview(), nullptr);
  EXPECT_FALSE(sheet->tapButtonAtIndex(0));  // gone: nothing more
}

TEST_F(ActionSheetTest, CancelIsAButtonLikeTheOthersAndDismissingFromCodeClicksNothing) {
  auto sheet = makeSheet();
  sheet->showInView(host);
  // Tapped straight after showing, with no time run in between: a button can be used before the
  // sheet has finished appearing.
  EXPECT_TRUE(sheet->tapButtonAtIndex(sheet->cancelButtonIndex()));
  runFor(0.5);
  EXPECT_EQ(listener->calls, (Calls{"clicked 2", "willDismiss 2", "didDismiss 2"}));
  listener->calls.clear();
  auto other = makeSheet();
  other->showInView(host);
  // Without animation both dismissal calls arrive before this returns, so no time has to be run.
  // The index is passed on to them, but no click is reported.
  other->dismissWithClickedButtonIndex(2, false);
  EXPECT_EQ(listener->calls, (Calls{"willDismiss 2", "didDismiss 2"}));
  EXPECT_EQ(other->superview(), nullptr);
}

class PopoverListener : public ui::PopoverControllerDelegate {
 public:
  // The answer to the dismissal question; a test switches it between taps.
  bool allow = true;
  Calls calls;
  bool popoverControllerShouldDismissPopover(ui::PopoverController&) override {
    calls.push_back("shouldDismiss");
    return allow;
  }
  void popoverControllerDidDismissPopover(ui::PopoverController&) override { calls.push_back("didDismiss"); }
};

class PopoverTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(host);
    content->view()->setBackgroundColor(ui::Color::clear());
    popover->setDelegate(listener);
    // The size of the content alone; the box around it, with its arrow, is laid out by the
    // controller.
    popover->setPopoverContentSize({271, 92});
  }
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 1024, 768});
  // Has to stay declared above the popover: members are initialised in order of declaration, and
  // the popover's constructor is given this controller.
  std::shared_ptr<ui::ViewController> content = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::PopoverController> popover = std::make_shared<ui::PopoverController>(content);
  std::shared_ptr<PopoverListener> listener = std::make_shared<PopoverListener>();
};

TEST_F(PopoverTest, ItStandsAboveTheRectWithTheArrowDownAndTheContentAtItsSize) {
  const ui::Rect button{600, 700, 60, 50};
  popover->presentPopoverFromRect(button, host, ui::PopoverArrowDirection::Down, true);
  runFor(0.5);
  ASSERT_TRUE(popover->isPopoverVisible());
  EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirection::Down);
  const ui::Rect box = popover->popoverView()->frame();
  // With the arrow pointing down the box ends where the rect begins, at y = 700.
  EXPECT_FLOAT_EQ(box.origin.y + box.size.height, button.origin.y);  // the arrow's tip at the rect
  EXPECT_NEAR(box.midX(), button.midX(), 0.5);
  // Converted to the host's coordinates, so this measures the content as shown, and it must not
  // have been stretched to fill the box.
  const ui::Rect shown = content->view()->convertRectToView(content->view()->bounds(), host.get());
  EXPECT_EQ(shown.size, (ui::Size{271, 92}));
  // Near an edge the box stays inside the view, the arrow still on the rect.
  popover->presentPopoverFromRect({990, 700, 30, 50}, host, ui::PopoverArrowDirection::Down, false);
  const ui::Rect edge = popover->popoverView()->frame();
  // The rect's centre is at x = 1005, so content 271 wide centred on it would reach to 1140.5,
  // past the host's 1024. The box has to move left and keep the margin free.
  EXPECT_LE(edge.origin.x + edge.size.width, 1024 - ui::PopoverController::kMargin);
}

TEST_F(PopoverTest, ATapOutsideAsksTheDelegateAndDismissingFromCodeTellsNobody) {
  popover->presentPopoverFromRect({600, 700, 60, 50}, host, ui::PopoverArrowDirection::Down, false);
  listener->allow = false;
  // Inside the host but far from the box, which stands above y = 700 around x = 630.
  ui::TouchScript().tap(ui::TouchScript::in(*host, {100, 100}));
  EXPECT_EQ(listener->calls, (Calls{"shouldDismiss"}));
  EXPECT_TRUE(popover->isPopoverVisible());
  listener->allow = true;
  ui::TouchScript().tap(ui::TouchScript::in(*host, {100, 100}));
  // The refused tap left only its question in the log; the accepted one adds a second question and
  // then didDismiss.
  EXPECT_EQ(listener->calls, (Calls{"shouldDismiss", "shouldDismiss", "didDismiss"}));
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(content->view()->window(), nullptr);
  listener->calls.clear();
  popover->presentPopoverFromRect({600, 700, 60, 50}, host, ui::PopoverArrowDirection::Down, true);
  popover->dismissPopoverAnimated(true);
  // The popover counts as gone as soon as dismissal starts, though it was asked to animate.
  EXPECT_FALSE(popover->isPopoverVisible());
  runFor(0.5);
  // Dismissing from code neither asks the delegate nor tells it, even once the animation has had
  // time to end.
  EXPECT_TRUE(listener->calls.empty());
  EXPECT_EQ(content->view()->window(), nullptr);
  // The box itself has to leave the host too, not just the content, or an invisible view would
  // stay behind over it.
  EXPECT_EQ(host->subviews().size(), 0u);
}

}  // namespace
