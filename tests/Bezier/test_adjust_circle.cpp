// The arc sliders on the virtual clock, on both idioms: the arcs and the handles' places at the
// top, the reset height and the bottom of their range; outputs and labels; a press and lift, a
// hold past the rest time, a drag past the top, a second finger, a pan from off the handles;
// one report per move however many presses came before; the reset's order; and delayed calls
// that die with the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Bezier/BezierControl/AdjustCircle/ZAdjustCircelMove.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace foundation {
// GoogleTest finds this by argument-dependent lookup, so it has to be in Idiom's own namespace.
// Failure messages then show the idiom as a word.
inline void PrintTo(Idiom idiom, std::ostream* out) { *out << (idiom == Idiom::Tablet ? "Tablet" : "Phone"); }
}  // namespace foundation

namespace {

using foundation::Idiom;
using ui::Point;
using ui::TouchScript;

// Writes down what the panel reports, in order: "saturation 1", "start", "end".
class PanelRecorder : public ZAdjustCircelMoveDelegate {
 public:
  void circelMoveSaturationValueChange(float v) override { add("saturation", v); }
  void circelMoveContrastValueChange(float v) override { add("contrast", v); }
  void circelMoveBrightnessValueChange(float v) override { add("brightness", v); }
  void circelMoveHueValueChange(float v) override { add("hue", v); }
  void circelMoveTempValueChange(float v) override { add("temp", v); }
  void circelMoveStartPanGesture() override { calls.push_back("start"); }
  void circelMoveEndPanGesture() override { calls.push_back("end"); }

  // rfind with position 0 matches only at the start of the text, so "brightness" counts
  // "brightness 0" whatever the number is.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<float> values;  // every value reported, in order
  std::vector<std::string> calls;

 private:
  // Each value goes into both lists, while the start and end notices go only into calls, so
  // values.size() is the number of value reports. %g drops trailing zeros: 1.0f is written as
  // "saturation 1" and 0.5f as "temp 0.5".
  void add(const char* what, float v) {
    values.push_back(v);
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", what, static_cast<double>(v));
    calls.push_back(text);
  }
};

// Puts a new panel with a recording delegate in a key window for each test, once per idiom. Time
// moves only through the fixture's virtual clock, so tests can stop just before and just after a
// delay.
class ArcPanelTest : public ui::testing::UiTest, public ::testing::WithParamInterface<Idiom> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Comes before the window and the panel are made, since the panel's geometry follows the
    // current idiom.
    foundation::Device::setIdiom(GetParam());
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    {
      // The capture ends with this block, so it covers making the panel and loading its view but
      // not what a test logs later.
      foundation::LogCapture logs;
      adjust = ZAdjustCircelMove::create();
      adjust->setDelegate(recorder);
      panel = adjust->view();
      EXPECT_EQ(logs.messages(), std::vector<std::string>{});  // the interface file loads cleanly
    }
    window->addSubview(panel);
  }
  void TearDown() override {
    // Needs a panel to be there: a test that drops its own must put another in place before it
    // ends.
    panel->removeFromSuperview();
    adjust.reset();
    window.reset();
    UiTest::TearDown();
  }

  bool tablet() const { return GetParam() == Idiom::Tablet; }
  const ZAdjustCircelMove::Geometry& g() const { return ZAdjustCircelMove::geometryForIdiom(); }
  // Dereferenced without a check, so the tag must belong to a handle, 0 to 4.
  AdjustCircleView& handle(int tag) const { return *adjust->handleWithTag(tag); }
  // Handle centres are in the panel's coordinates and touches in the screen's, so the points of
  // the gestures below pass through here.
  Point onScreen(Point inPanel) const { return TouchScript::in(*panel, inPanel); }
  float restSize() const { return tablet() ? 18.f : 10.f; }

  // At rest the title shows the slider's name instead of a value, in the small size, over the
  // resting image. The title's transform is left out, since it is expected back at identity only
  // some time after a lift.
  void expectAtRest(int tag) const {
    const auto& title = *handle(tag).m_lableTitle;
    EXPECT_EQ(title.text(), ZAdjustCircelMove::titleForTag(tag)) << tag;
    EXPECT_EQ(title.font().fontName(), "ArialMT") << tag;
    EXPECT_FLOAT_EQ(title.font().pointSize(), restSize()) << tag;
    EXPECT_EQ(handle(tag).image()->name(), AdjustCircleView::kImageAtRest) << tag;
  }
  // Y grows downwards, so the translation by -20 lifts the title 20 points above its usual place.
  void expectRaised(int tag) const {
    const auto& title = *handle(tag).m_lableTitle;
    EXPECT_EQ(title.font().fontName(), "ArialMT");
    EXPECT_FLOAT_EQ(title.font().pointSize(), ZAdjustCircelMove::kTitleSizeHeld);
    EXPECT_EQ(title.transform(), ui::AffineTransform::makeTranslation(0, -20));
  }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ZAdjustCircelMove> adjust;
  std::shared_ptr<ui::View> panel;
  std::shared_ptr<PanelRecorder> recorder = std::make_shared<PanelRecorder>();
};

// Checks the arc formula against written-out places, then that the loaded handles sit on them,
// then that moving a handle to either end of its range lands there too.
TEST_P(ArcPanelTest, HandlesRideTheirArcsAndANewPanelShowsNeutralValues) {
  struct Place {
    Idiom idiom;
    int tag;
    float top, reset, bottom;  // x at the top, the reset height and the bottom of the range
  };
  // The places are rounded to three decimals, hence the tolerance of 1e-3 below. Both idioms share
  // the table and the loop skips the other one's rows.
  const Place places[] = {
      {Idiom::Tablet, 0, 39.266f, 89.654f, 18.226f},    {Idiom::Tablet, 1, 148.622f, 199.650f, 127.249f},
      {Idiom::Tablet, 2, 258.425f, 308.655f, 237.466f}, {Idiom::Tablet, 3, 369.952f, 418.664f, 349.769f},
      {Idiom::Tablet, 4, 479.804f, 528.663f, 459.546f}, {Idiom::Phone, 0, 27.384f, 55.709f, 11.902f},
      {Idiom::Phone, 1, 86.909f, 112.731f, 73.188f},    {Idiom::Phone, 2, 142.580f, 166.746f, 129.950f},
      {Idiom::Phone, 3, 198.161f, 220.761f, 186.516f},  {Idiom::Phone, 4, 255.961f, 276.778f, 245.391f},
  };
  // The reset height is the middle of the range: (50 + 456) / 2 = 253 on the tablet and (30 + 240)
  // / 2 = 135 on the phone. That is why valueOfCenter must give 0.5 there.
  EXPECT_FLOAT_EQ(g().resetY, tablet() ? 253.f : 135.f);
  EXPECT_EQ(g().top, tablet() ? 50 : 30);
  EXPECT_EQ(g().bottom, tablet() ? 456 : 240);
  for (const Place& p : places) {
    if (p.idiom != GetParam()) continue;
    SCOPED_TRACE(p.tag);
    EXPECT_NEAR(ZAdjustCircelMove::arcX(g(), p.tag, static_cast<float>(g().top)), p.top, 1e-3);
    EXPECT_NEAR(ZAdjustCircelMove::arcX(g(), p.tag, g().resetY), p.reset, 1e-3);
    EXPECT_NEAR(ZAdjustCircelMove::arcX(g(), p.tag, static_cast<float>(g().bottom)), p.bottom, 1e-3);
    // The interface file puts the handle at its reset place, which is the middle of its range.
    AdjustCircleView& h = handle(p.tag);
    EXPECT_EQ(h.tag(), p.tag);
    EXPECT_NEAR(h.center().x, p.reset, 1e-3);
    EXPECT_FLOAT_EQ(h.center().y, g().resetY);
    EXPECT_FLOAT_EQ(h.valueOfCenter(), 0.5f);
    EXPECT_EQ(h.delegatge.lock(), adjust);
    expectAtRest(p.tag);
    // Dragged to the top and the bottom, the handle lands on the same places.
    adjust->m_iIndexOfMove = p.tag;
    // Both heights lie far outside the range and must be clamped to its ends. The x of 0 has no
    // effect, as the handle takes its x from the arc. The top gives 1 and the bottom 0.
    adjust->showPointLocationWithPoint({0, -1000});
    EXPECT_NEAR(h.center().x, p.top, 1e-3);
    EXPECT_FLOAT_EQ(h.m_fCurrentValue, 1);
    adjust->showPointLocationWithPoint({0, 5000});
    EXPECT_NEAR(h.center().x, p.bottom, 1e-3);
    EXPECT_FLOAT_EQ(h.m_fCurrentValue, 0);
  }
  EXPECT_EQ(panel->gestureRecognizers().size(), 1u);
}

// Feeds positions from 0 to 1 straight in, without a gesture, and checks the number reported and
// the text on the handle.
TEST_P(ArcPanelTest, OutputsAndLabelsAtTheBottomMiddleAndTop) {
  struct Case {
    int tag;
    float v, output;
    const char* label;
    const char* message;
  };
  // With v as the position, tags 0 and 1 report 2v, tag 2 reports 2v - 1, tag 3 reports v and tag
  // 4 reports 360v - 180. Only temperature shows a different number from the one it reports: 2.5 +
  // 7.5v, so 0.5 is labelled "6.25 K". Tag 3 is temperature and tag 4 is hue, the reverse of the
  // order in the delegate's methods.
  const Case cases[] = {
      {0, 0, 0, "0.00", "saturation"},   {0, 0.5f, 1, "1.00", "saturation"}, {0, 1, 2, "2.00", "saturation"},
      {1, 0, 0, "0.00", "contrast"},     {1, 0.5f, 1, "1.00", "contrast"},   {1, 1, 2, "2.00", "contrast"},
      {2, 0, -1, "-1.00", "brightness"}, {2, 0.5f, 0, "0.00", "brightness"}, {2, 1, 1, "1.00", "brightness"},
      {3, 0, 0, "2.50 K", "temp"},       {3, 0.5f, 0.5f, "6.25 K", "temp"},  {3, 1, 1, "10.00 K", "temp"},
      {4, 0, -180, "-180.00", "hue"},    {4, 0.5f, 0, "0.00", "hue"},        {4, 1, 180, "180.00", "hue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + std::to_string(c.v));
    recorder->calls.clear();
    recorder->values.clear();
    adjust->circleValueChangeWithValue(c.v, c.tag);
    // Stops the test here unless exactly one value came, since the lines below index the first
    // entry.
    ASSERT_EQ(recorder->values.size(), 1u);
    EXPECT_FLOAT_EQ(recorder->values[0], c.output);
    // Keeps only the word before the space, so "saturation 1" is compared as "saturation".
    EXPECT_EQ(recorder->calls[0].substr(0, recorder->calls[0].find(' ')), c.message);
    EXPECT_EQ(handle(c.tag).m_lableTitle->text(), c.label);
  }
  recorder->calls.clear();
  adjust->circleValueChangeWithValue(0.5f, 5);  // no such handle
  adjust->circleValueChangeWithValue(0.5f, -1);
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_P(ArcPanelTest, APressReportsOnceAndRaisesTheTitleUntilTheLift) {
  TouchScript finger;
  finger.down(1, onScreen(handle(2).center()));
  // The start notice comes before the value, and the value is the neutral 0 because the handle has
  // not left the middle.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start", "brightness 0"}));
  EXPECT_EQ(handle(2).image()->name(), AdjustCircleView::kImagePressed);
  EXPECT_TRUE(handle(2).m_bCanMove);
  EXPECT_EQ(adjust->m_iIndexOfMove, 2);
  EXPECT_EQ(handle(2).m_lableTitle->text(), "0.00");
  runFor(0.3);
  expectRaised(2);
  // 0.3 + 1.5 = 1.8 seconds of holding, still short of the two after which a held handle goes to
  // rest.
  runFor(1.5);
  expectRaised(2);
  finger.up(1);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start", "brightness 0"}));
  EXPECT_FALSE(handle(2).m_bCanMove);
  // -1 means that no handle is held.
  EXPECT_EQ(adjust->m_iIndexOfMove, -1);
  for (int tag = 0; tag < 5; ++tag) expectAtRest(tag);
  runFor(0.3);
  EXPECT_EQ(handle(2).m_lableTitle->transform(), ui::AffineTransform::identity());
  runFor(2);
  EXPECT_EQ(recorder->count("end"), 0);  // a lift without a pan sends no end notice
}

// Stops at 1.99 and 2.01 seconds, on either side of the rest time, with the finger down
// throughout.
TEST_P(ArcPanelTest, HoldingStillForTwoSecondsRestsWhileTheFingerIsDown) {
  TouchScript finger;
  const Point at = handle(0).center();
  finger.down(1, onScreen(at));
  runFor(1.99);
  EXPECT_EQ(adjust->m_iIndexOfMove, 0);
  expectRaised(0);
  runFor(0.02);
  EXPECT_EQ(adjust->m_iIndexOfMove, -1);
  expectAtRest(0);
  // Later moves of the same finger move nothing.
  const size_t reported = recorder->values.size();
  // The finger is still down, but no handle is selected any more, so neither a report nor a change
  // of place may follow.
  finger.move(1, onScreen({at.x, at.y - 40})).move(1, onScreen({at.x, at.y - 80}));
  EXPECT_EQ(recorder->values.size(), reported);
  EXPECT_EQ(handle(0).center(), at);
  finger.up(1);
}

// The rest of an earlier press must not cut a later one short.
TEST_P(ArcPanelTest, APressAfterAQuickTapGetsItsOwnTwoSeconds) {
  TouchScript().press(onScreen(handle(1).center()), 0.1);
  // Counted from the first press, the second comes at about 1.5 seconds. A rest left over from the
  // first would fall at 2.0, so the check at 2.5 would catch it, while the second press's own rest
  // is due at 3.5.
  runFor(1.4);
  TouchScript finger;
  finger.down(1, onScreen(handle(1).center()));
  runFor(1.0);  // past the first press's two seconds
  EXPECT_EQ(adjust->m_iIndexOfMove, 1);
  expectRaised(1);
  runFor(1.01);
  EXPECT_EQ(adjust->m_iIndexOfMove, -1);
  finger.up(1);
}

// Takes the two handles whose outputs at the top differ most in form: hue reports 180 and shows
// the same number, temperature reports 1 and shows "10.00 K".
TEST_P(ArcPanelTest, DraggingPastTheTopStopsAtTheTop) {
  for (int tag : {4, 3}) {
    SCOPED_TRACE(tag);
    TouchScript finger;
    const Point from = handle(tag).center();
    finger.down(1, onScreen(from));
    // The ten steps reach 600 points up, while only 253 - 50 = 203 are available on the tablet and
    // 135 - 30 = 105 on the phone, so the later steps push against the stop.
    for (int i = 1; i <= 10; ++i) finger.move(1, onScreen({from.x, from.y - 60.f * static_cast<float>(i)}));
    EXPECT_FLOAT_EQ(handle(tag).center().y, static_cast<float>(g().top));
    EXPECT_NEAR(handle(tag).center().x, ZAdjustCircelMove::arcX(g(), tag, static_cast<float>(g().top)), 1e-4);
    EXPECT_FLOAT_EQ(handle(tag).m_fCurrentValue, 1);
    EXPECT_FLOAT_EQ(recorder->values.back(), tag == 4 ? 180.f : 1.f);
    EXPECT_EQ(handle(tag).m_lableTitle->text(), tag == 4 ? "180.00" : "10.00 K");
    finger.up(1);
    EXPECT_EQ(handle(tag).m_lableTitle->text(), ZAdjustCircelMove::titleForTag(tag));
    // Leaves time for this pan's delayed end notice, so that it is not still waiting when the next
    // handle is dragged.
    runFor(1);
  }
  EXPECT_EQ(recorder->count("end"), 2);  // each pan's end
}

TEST_P(ArcPanelTest, ASecondFingerEndsTheDragAndTheEndNoticeFollowsHalfASecondLater) {
  TouchScript fingers;
  const Point from = handle(1).center();
  // The moves turn the press into a pan; a press that is lifted without one sends no end notice.
  fingers.down(1, onScreen(from)).move(1, onScreen({from.x, from.y - 30})).move(1, onScreen({from.x, from.y - 40}));
  ASSERT_EQ(adjust->m_iIndexOfMove, 1);
  fingers.down(2, onScreen({5, 5}));
  // The handle is let go at once; only the notice to the delegate is delayed.
  EXPECT_EQ(adjust->m_iIndexOfMove, -1);
  for (int tag = 0; tag < 5; ++tag) expectAtRest(tag);
  // The two waits add up to 0.501 seconds and stop on either side of the half second.
  runFor(0.499);
  EXPECT_EQ(recorder->count("end"), 0);
  runFor(0.002);
  EXPECT_EQ(recorder->count("end"), 1);
  fingers.up({1, 2});
}

// Drags up the panel's left edge, from the bottom of the handles' range to its top, and expects no
// start notice, no value and no handle moved.
TEST_P(ArcPanelTest, APanFromOffTheHandlesMovesNothing) {
  const Point start{2, static_cast<float>(g().bottom)};
  // Makes sure the drag really begins off the handles; if a frame covered this point, the test
  // would be about something else.
  for (int tag = 0; tag < 5; ++tag) ASSERT_FALSE(handle(tag).frame().contains(start));
  std::vector<Point> before;
  for (int tag = 0; tag < 5; ++tag) before.push_back(handle(tag).center());
  TouchScript().drag(onScreen(start), onScreen({2, static_cast<float>(g().top)}));
  EXPECT_EQ(recorder->count("start"), 0);
  EXPECT_TRUE(recorder->values.empty());
  for (int tag = 0; tag < 5; ++tag) {
    EXPECT_EQ(handle(tag).center(), before[static_cast<size_t>(tag)]);
    expectAtRest(tag);
  }
}

// A panel that put a new recogniser on its view at every press would pile them up, each one more
// watcher of every later pan.
TEST_P(ArcPanelTest, EveryMoveReportsOnceHoweverManyPressesCameBefore) {
  // Performs one drag and returns the number of values reported with the number of moves made. The
  // lists are cleared first, so taps made between two drags do not count.
  const auto dragReports = [&] {
    recorder->values.clear();
    recorder->calls.clear();
    const Point from = handle(0).center();
    TouchScript finger;
    finger.down(1, onScreen(from));
    int moves = 0;
    // Offsets are from where the handle stood at the start, not from the previous step. Each
    // differs from the one before, so each move changes the height.
    for (float dy : {-30.f, -45.f, -60.f, -20.f, 10.f}) {
      finger.move(1, onScreen({from.x, from.y + dy}));
      ++moves;
    }
    finger.up(1);
    // Lets the delayed end notice arrive, so that it is counted for this drag and not for the
    // next.
    runFor(1);
    EXPECT_EQ(recorder->count("end"), 1);
    return std::make_pair(recorder->values.size(), moves);
  };
  const auto first = dragReports();
  for (int i = 0; i < 3; ++i) TouchScript().press(onScreen(handle(0).center()), 0.1);
  const auto later = dragReports();
  EXPECT_EQ(later, first);
  // The press reports once and each move once.
  EXPECT_EQ(later.first, static_cast<size_t>(1 + later.second));
  // An assertion that ends the test, because front() on an empty list is not allowed.
  ASSERT_EQ(panel->gestureRecognizers().size(), 1u);
  EXPECT_EQ(panel->gestureRecognizers().front(), adjust->m_panGestureRecognizer);
}

TEST_P(ArcPanelTest, ResetPutsEveryHandleBackAndReportsNeutralValuesInTagOrder) {
  for (int tag = 0; tag < 5; ++tag) {
    adjust->m_iIndexOfMove = tag;
    // Odd tags go to the top and even ones to the bottom, so each handle is away from its reset
    // place and the reset has something to undo.
    adjust->showPointLocationWithPoint({0, static_cast<float>(tag % 2 ? g().top : g().bottom)});
  }
  // Drops the reports made by the moves above, leaving only those of the reset.
  recorder->calls.clear();
  adjust->resetAllBarValueDefault();
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"saturation 1", "contrast 1", "brightness 0", "temp 0.5", "hue 0"}));
  for (int tag = 0; tag < 5; ++tag) {
    EXPECT_FLOAT_EQ(handle(tag).center().y, g().resetY);
    EXPECT_NEAR(handle(tag).center().x, ZAdjustCircelMove::arcX(g(), tag, g().resetY), 1e-4);
    expectAtRest(tag);
  }
  EXPECT_EQ(adjust->m_iIndexOfMove, -1);
}

// Leaves delayed calls waiting, destroys the panel's controller, and then lets their time pass:
// none may keep the controller alive or reach the delegate.
TEST_P(ArcPanelTest, DelayedCallsGoWithThePanel) {
  TouchScript fingers;
  const Point from = handle(3).center();
  fingers.down(1, onScreen(from)).move(1, onScreen({from.x, from.y - 30}));
  fingers.down(2, onScreen({5, 5}));                    // the end notice is on its way
  TouchScript().down(3, onScreen(handle(0).center()));  // and a rest
  // Without a waiting call the rest of the test would prove nothing.
  ASSERT_GT(foundation::RunLoop::main().pendingCount(), 0u);
  panel->removeFromSuperview();
  std::weak_ptr<ZAdjustCircelMove> gone = adjust;
  adjust.reset();
  // The fixture still holds the view through panel, so this also shows that the view does not keep
  // its controller alive.
  ASSERT_TRUE(gone.expired());
  // Longer than both the half second of the end notice and the two seconds of the rest.
  runFor(3);
  EXPECT_EQ(recorder->count("end"), 0);
  fingers.up({1, 2});
  adjust = ZAdjustCircelMove::create();  // for TearDown
  panel = adjust->view();
}

// Goes the other way from the output test: values in output units are turned back into handle
// positions, and the delegate must hear nothing.
TEST_P(ArcPanelTest, DetailModePlacesTheHandlesForGivenValuesWithoutReporting) {
  adjust->setForDetailAdjust();
  EXPECT_TRUE(adjust->m_bForDetailAdjust);
  const Point temperature = handle(3).center();
  // The arguments are for tags 0, 1, 2 and 4; temperature has none, so its handle must stay put.
  // Undoing the output formulas gives 2 / 2 = 1, 0 / 2 = 0, (0 + 1) / 2 = 0.5 and (90 + 180) / 360
  // = 0.75.
  adjust->setBarWithValueS(2, 0, 0, 90);
  EXPECT_FLOAT_EQ(handle(0).valueOfCenter(), 1);
  EXPECT_FLOAT_EQ(handle(1).valueOfCenter(), 0);
  EXPECT_FLOAT_EQ(handle(2).valueOfCenter(), 0.5f);
  EXPECT_FLOAT_EQ(handle(4).valueOfCenter(), 0.75f);
  EXPECT_EQ(handle(3).center(), temperature);
  for (int tag : {0, 1, 2, 4})
    EXPECT_NEAR(handle(tag).center().x, ZAdjustCircelMove::arcX(g(), tag, handle(tag).center().y), 1e-4) << tag;
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_P(ArcPanelTest, AutorotatesAsItsIdiomDoes) {
  using namespace ui::InterfaceOrientation;
  EXPECT_TRUE(adjust->shouldAutorotateToInterfaceOrientation(LandscapeRight));
  // Landscape left is the one orientation of the three on which the idioms differ, so the idiom
  // itself is the expected answer.
  EXPECT_EQ(adjust->shouldAutorotateToInterfaceOrientation(LandscapeLeft), tablet());
  EXPECT_FALSE(adjust->shouldAutorotateToInterfaceOrientation(Portrait));
}

INSTANTIATE_TEST_SUITE_P(BothIdioms, ArcPanelTest, ::testing::Values(Idiom::Phone, Idiom::Tablet));

}  // namespace
