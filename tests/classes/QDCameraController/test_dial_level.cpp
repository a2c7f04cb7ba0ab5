// The zoom dial and the spirit level on the virtual clock. The dial: dragging a knob along its
// arc (pinned at both ends of its range, per idiom) with the value, the title and the arc
// picture's container following; a pan from off the knobs; a lift with and without a pan (the
// pan takes the knob's touch, and only the pan's end sends the end notice); one pan recogniser
// however many drags. The level: the angle, text and picture for a tilt and the way the device
// is held, level on both axes (0/0), the run-wide filter across hide, show and a new level, and
// the samples it takes only while shown.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "classes/QDCameraController/HorizonMainView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "classes/QDCameraController/ZTempAndZoom.h"
#include "platform/foundation/Log.h"
#include "platform/media/Accelerometer.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace foundation {
// Must stay in the enum's own namespace: googletest finds PrintTo by argument-dependent lookup,
// and it then names the parameter in words when a DialTest case is reported.
inline void PrintTo(Idiom idiom, std::ostream* out) { *out << (idiom == Idiom::Tablet ? "Tablet" : "Phone"); }
}  // namespace foundation

namespace {

using foundation::Idiom;
using ui::Point;
using ui::TouchScript;

// ---- the zoom dial ------------------------------------------------------------------------------

class DialRecorder : public ZTempAndZoomDelegate {
 public:
  // The two lists are in different units: knob 0 reports its place on the arc from 0 to 1, knob 1
  // reports the finished factor, so halfway is 0.5 in temps and 2.5 in zooms.
  void tempAndZoomTempValueChange(float v) override { temps.push_back(v); }
  void tempAndZoomZoomValueChange(float v) override { zooms.push_back(v); }
  void tempAndZoomStartPanGesture() override { ++starts; }
  void tempAndZoomEndPanGesture() override { ++ends; }
  void tempAndZoomDidMove() override { ++moves; }
  std::vector<float> temps, zooms;
  int starts = 0, ends = 0, moves = 0;
};

// Stands between a knob and the panel, noting what the knob reports.
class KnobSpy : public CircleViewDelegate {
 public:
  // The spy owns the panel, but a knob holds its delegate weakly, so a test has to keep the spy in
  // a local variable for as long as it touches the knob.
  explicit KnobSpy(std::shared_ptr<CircleViewDelegate> to) : panel(std::move(to)) {}
  void circleStartWithValue(float v, int tag) override {
    calls.push_back("start");
    panel->circleStartWithValue(v, tag);
  }
  // Passed on but not noted: how many changes arrive depends on how the finger moves, and the
  // tests compare the list of calls exactly.
  void circleValueChangeWithValue(float v, int tag) override { panel->circleValueChangeWithValue(v, tag); }
  void circleEndWithValue(float v, int tag) override {
    calls.push_back("end");
    panel->circleEndWithValue(v, tag);
  }
  std::shared_ptr<CircleViewDelegate> panel;
  std::vector<std::string> calls;
};

// The expected geometry for one idiom, in the panel's coordinates with y growing downwards, so
// value 1 is at top and value 0 at bottom. The arc stops short of the full circle: on the tablet
// its ends are 128 above and below the centre while the radius is 132, which leaves the knob about
// 32 left of the centre there.
struct Arc {
  float cx, cy, r;
  float top, bottom;
  ui::Rect panelFrame;
  // Only the container's top moves, so its height is containerBottom less the knob's y: on the
  // tablet 285 - 17 = 268 with the knob at the top and 285 - 273 = 12 at the bottom.
  float containerX, containerWidth, containerBottom;
  float titleSizeAtRest;
};
// Filled by position, so a field added to Arc or moved in it has to be matched in both tables.
const Arc kTabletArc{176, 145, 132, 17, 273, {780, 202, 206, 285}, 40, 166, 285, 18};
const Arc kPhoneArc{110, 95, 85, 12, 178, {340, 42, 140, 190}, 19, 121, 190, 10};

class DialTest : public ui::testing::UiTest, public ::testing::WithParamInterface<Idiom> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Set before the dial is created and its view is asked for, because the frames, arc and font
    // sizes expected below differ by idiom.
    foundation::Device::setIdiom(GetParam());
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    dial = ZTempAndZoom::create();
    dial->delegate = recorder;
    panel = dial->view();
    window->addSubview(panel);
  }
  void TearDown() override {
    panel->removeFromSuperview();
    dial.reset();
    window.reset();
    UiTest::TearDown();
  }
  const Arc& arc() const { return GetParam() == Idiom::Tablet ? kTabletArc : kPhoneArc; }
  // The tests that use fingers drive this knob, the one with tag 0; the reference is good only
  // until TearDown resets the dial.
  CircleView& knob() const { return *dial->m_imageViewTemp; }
  const std::string& title() const { return knob().m_lableTitle->text(); }
  // Lets the tests aim with the figures of Arc, which are relative to the panel and not to the
  // window.
  Point onScreen(Point inPanel) const { return TouchScript::in(*panel, inPanel); }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ZTempAndZoom> dial;
  std::shared_ptr<ui::View> panel;
  std::shared_ptr<DialRecorder> recorder = std::make_shared<DialRecorder>();
};

TEST_P(DialTest, StartsAtTheBottomOfItsArcTitledZoom) {
  {
    // A second, throwaway dial is loaded here because the fixture's own was already loaded in
    // SetUp, before this capture could hear anything.
    foundation::LogCapture logs;
    ZTempAndZoom::create()->view();
    EXPECT_EQ(logs.messages(), std::vector<std::string>{});  // the interface file loads cleanly
  }
  EXPECT_EQ(panel->frame(), arc().panelFrame);
  // -1 stands for no knob held; while one is held this is its tag, and every lift has to bring it
  // back to -1.
  EXPECT_EQ(dial->m_iIndexOfMove, -1);
  ASSERT_NE(dial->m_imageViewZoom, nullptr);
  for (const auto& k : {dial->m_imageViewTemp, dial->m_imageViewZoom}) {
    EXPECT_EQ(k->m_lableTitle->text(), "Zoom");
    EXPECT_EQ(k->m_lableTitle->font().fontName(), "ArialMT");
    EXPECT_FLOAT_EQ(k->m_lableTitle->font().pointSize(), arc().titleSizeAtRest);
    EXPECT_EQ(k->image()->name(), "bt_camera_zoom");
    EXPECT_EQ(k->delegatge.lock(), dial);
  }
  // The tag is what a knob hands to the circle callbacks, so it decides whether a change is
  // reported as a temp or as a zoom.
  EXPECT_EQ(dial->m_imageViewTemp->tag(), 0);
  EXPECT_EQ(dial->m_imageViewZoom->tag(), 1);
  EXPECT_FLOAT_EQ(knob().center().y, arc().bottom);
  EXPECT_FLOAT_EQ(knob().valueOfCenter(), 0);
  ASSERT_NE(dial->ui_imgviewCircleRotateBg, nullptr);
  EXPECT_NE(dial->ui_imgviewCircleRotateBg->image(), nullptr);
  EXPECT_EQ(panel->gestureRecognizers().size(), 1u);
  EXPECT_EQ(panel->gestureRecognizers().front(), dial->m_panGestureRecognizer);
}

TEST_P(DialTest, DraggingKnobZeroPinsItAtBothEndsOfItsArc) {
  struct Step {
    float y;  // where the finger goes, in the panel
    float pinnedY;
    float value;
    const char* title;
  };
  // Halfway must read 0.5: on the tablet mid is 145 and (273 - 145) / (273 - 17) = 0.5, which the
  // title shows as 1 + 3 * 0.5 = 2.5.
  const float mid = (arc().top + arc().bottom) / 2;
  // The finger overshoots by 200 and then goes to the middle, where the knob must be exactly under
  // it: the place follows the finger's y, not a sum of movements. The last two steps try the upper
  // end exactly and one point beyond it.
  const Step steps[] = {{arc().top - 200, arc().top, 1.0f, "4.0 X"},
                        {mid, mid, 0.5f, "2.5 X"},
                        {arc().bottom + 80, arc().bottom, 0.0f, "1.0 X"},
                        {arc().top, arc().top, 1.0f, "4.0 X"},
                        {arc().top - 1, arc().top, 1.0f, "4.0 X"}};
  TouchScript fingers;
  fingers.down(1, onScreen(knob().center()));
  EXPECT_EQ(recorder->starts, 1);
  EXPECT_EQ(knob().image()->name(), "bt_camera_zoombig");
  ASSERT_EQ(recorder->temps.size(), 1u);  // the touch-down reports where the knob is
  EXPECT_FLOAT_EQ(recorder->temps.back(), 0);
  EXPECT_EQ(title(), "1.0 X");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.y);
    fingers.move(1, onScreen({knob().center().x, step.y}));
    const Point c = knob().center();
    EXPECT_FLOAT_EQ(c.y, step.pinnedY);
    // On its circle, on the left side.
    EXPECT_NEAR(std::hypot(c.x - arc().cx, c.y - arc().cy), arc().r, 1e-3);
    // The distance check alone would also accept the mirrored point on the right half of the
    // circle, which belongs to knob 1.
    EXPECT_LT(c.x, arc().cx);
    EXPECT_FLOAT_EQ(recorder->temps.back(), step.value);
    EXPECT_FLOAT_EQ(knob().m_fCurrentValue, step.value);
    EXPECT_EQ(title(), step.title);
    // The arc picture's container has its top at the knob.
    EXPECT_EQ(dial->ui_imgviewCircleRotateBg->superview()->frame(),
              (ui::Rect{arc().containerX, step.pinnedY, arc().containerWidth, arc().containerBottom - step.pinnedY}));
  }
  // Looks at every value sent during the drag, not just the last one of each step, so a value out
  // of range before the pinning would show up.
  for (float v : recorder->temps) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // Held, the title has risen 30 points in the larger font.
  runFor(0.3);
  EXPECT_EQ(knob().m_lableTitle->transform(), ui::AffineTransform::makeTranslation(0, -30));
  EXPECT_FLOAT_EQ(knob().m_lableTitle->font().pointSize(), 18);
  EXPECT_GT(recorder->moves, 0);

  fingers.up(1);
  // The title, picture, font and held index go back at once with the lift; the end notice comes
  // later.
  EXPECT_EQ(title(), "Zoom");
  EXPECT_EQ(knob().image()->name(), "bt_camera_zoom");
  EXPECT_FLOAT_EQ(knob().m_lableTitle->font().pointSize(), arc().titleSizeAtRest);
  EXPECT_EQ(dial->m_iIndexOfMove, -1);
  // The knob stays where it was let go.
  EXPECT_FLOAT_EQ(knob().center().y, arc().top);
  // Together the two waits bracket the delay of the end notice: none 0.49 seconds after the lift,
  // exactly one by 0.51.
  runFor(0.49);
  EXPECT_EQ(recorder->ends, 0);
  runFor(0.02);
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_EQ(knob().m_lableTitle->transform(), ui::AffineTransform::identity());
}

TEST_P(DialTest, APanFromOffTheKnobsMovesNothing) {
  const Point knobAt = knob().center();
  const Point start{5, arc().top + 10};
  // Guards the test's own premise: if a new layout put the knob under the starting point, the
  // checks below would be about an ordinary drag.
  ASSERT_FALSE(knob().frame().contains(start));
  TouchScript().drag(onScreen(start), onScreen({5, arc().bottom - 10}));
  // Shows that the pan really was recognised; without this, the unchanged knob below could just
  // mean that no gesture took place.
  EXPECT_GT(recorder->moves, 0);
  EXPECT_EQ(recorder->starts, 0);
  EXPECT_TRUE(recorder->temps.empty());
  EXPECT_EQ(knob().center(), knobAt);
  EXPECT_EQ(title(), "Zoom");
  EXPECT_EQ(knob().image()->name(), "bt_camera_zoom");
  EXPECT_EQ(dial->m_imageViewZoom->image()->name(), "bt_camera_zoom");
  runFor(0.6);
  EXPECT_EQ(recorder->ends, 1);  // a pan's end is a pan's end
}

TEST_P(DialTest, ALiftWithoutAPanEndsThroughTheKnobWithoutAnEndNotice) {
  auto spy = std::make_shared<KnobSpy>(dial);
  knob().delegatge = spy;
  // The finger stays still, so no pan begins and the touch remains the knob's own, which is why
  // the knob itself reports the end.
  TouchScript().press(onScreen(knob().center()), 0.4);
  EXPECT_EQ(spy->calls, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(recorder->starts, 1);
  EXPECT_EQ(recorder->moves, 0);
  EXPECT_EQ(title(), "Zoom");
  EXPECT_EQ(knob().image()->name(), "bt_camera_zoom");
  EXPECT_EQ(dial->m_iIndexOfMove, -1);
  // Twice the half second after which a pan's end notice would have come, so a late one would be
  // counted.
  runFor(1);
  EXPECT_EQ(recorder->ends, 0);
  EXPECT_EQ(knob().m_lableTitle->transform(), ui::AffineTransform::identity());
}

TEST_P(DialTest, APanTakesTheKnobsTouchSoItsLiftIsACancel) {
  auto spy = std::make_shared<KnobSpy>(dial);
  knob().delegatge = spy;
  const Point from = knob().center();
  TouchScript().drag(onScreen(from), onScreen({from.x, arc().top}));
  // The knob heard the touch-down, then nothing more: no touch-up of its own.
  EXPECT_EQ(spy->calls, (std::vector<std::string>{"start"}));
  EXPECT_FLOAT_EQ(knob().center().y, arc().top);
  // The knob never reported an end, so it is the end of the pan that puts the title back.
  EXPECT_EQ(title(), "Zoom");
  runFor(0.6);
  EXPECT_EQ(recorder->ends, 1);
}

TEST_P(DialTest, EveryDragIsPannedByTheOneRecogniser) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Goes to the top, the bottom and the top again, so each drag starts at the opposite end and
    // has the whole arc to cover.
    const float to = i % 2 ? arc().bottom : arc().top;
    TouchScript().drag(onScreen(knob().center()), onScreen({knob().center().x, to}));
    EXPECT_FLOAT_EQ(knob().center().y, to);
    EXPECT_EQ(panel->gestureRecognizers().size(), 1u);
    // Outlasts the delay of the end notice, so each drag has sent its own before the next one
    // starts.
    runFor(0.6);
  }
  EXPECT_EQ(recorder->starts, 3);
  EXPECT_EQ(recorder->ends, 3);
}

TEST_P(DialTest, KnobOneRidesTheRightSideOfItsArcAsAFactor) {
  // Called as the knob would call it, with tag 1 and no touch. The place 0.5 becomes the factor 1
  // + 3 * 0.5 = 2.5 before it is reported.
  dial->circleStartWithValue(0.5f, 1);
  EXPECT_EQ(dial->m_iIndexOfMove, 1);
  EXPECT_EQ(dial->m_imageViewZoom->m_lableTitle->text(), "2.5 x");
  ASSERT_EQ(recorder->zooms.size(), 1u);
  EXPECT_FLOAT_EQ(recorder->zooms[0], 2.5f);
  EXPECT_TRUE(recorder->temps.empty());
  // The point is at the far left and above the arc, yet the knob lands on the right at the arc's
  // top: the held knob decides the side, and the point's y the height.
  dial->showPointLocationWithPoint({0, arc().top - 50});
  const Point c = dial->m_imageViewZoom->center();
  EXPECT_FLOAT_EQ(c.y, arc().top);
  EXPECT_GT(c.x, dial->m_fCenterZoomX);
  EXPECT_FLOAT_EQ(recorder->zooms.back(), 4.0f);
  EXPECT_EQ(dial->m_imageViewZoom->m_lableTitle->text(), "4.0 x");
  EXPECT_EQ(title(), "Zoom");
}

TEST_P(DialTest, TheCameraScreenPutsTheDialBelowTheRecordButton) {
  // The screen's outlets from its interface file, without its set-up (which starts the camera).
  const auto owner = QDCameraController::create();
  // Connects the outlets that addZoomView and the checks below rely on, so it has to come first.
  ui::loadInterfaceFile(QDCameraController::interfaceName(), owner);
  QDCameraController& screen = *owner;
  screen.addZoomView();
  ASSERT_NE(screen.m_ZTempAndZoom, nullptr);
  // Held here so that the view can still be asked for its superview after removeZoomView.
  const auto dialView = screen.zoomDialView();
  EXPECT_EQ(dialView->frame(), arc().panelFrame);
  ASSERT_NE(screen.m_ZTempAndZoom->m_imageViewTemp, nullptr);
  // One copy of the list serves both searches, so their iterators can be compared. Subviews run
  // from back to front, so an earlier place means lying beneath.
  const auto subviews = screen.ui_viewCommonCon.lock()->subviews();
  const auto at = [&](const ui::View* v) { return std::find(subviews.begin(), subviews.end(), v->sharedView()); };
  EXPECT_LT(at(dialView.get()), at(screen.ui_btRecord.get()));
  screen.removeZoomView();
  EXPECT_EQ(dialView->superview(), nullptr);
}

// Every TEST_P above runs once per idiom, a new one included, so its expected figures should come
// from arc() and not be written for one device.
INSTANTIATE_TEST_SUITE_P(Idioms, DialTest, ::testing::Values(Idiom::Tablet, Idiom::Phone));

// ---- the spirit level ---------------------------------------------------------------------------

constexpr double kDegree = M_PI / 180;

// The orientation, the accelerometer and the filter are shared by the whole run, so they are reset
// on both sides of each test; otherwise one test's last sample would colour the next one's first
// reading.
class LevelTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    media::DeviceOrientation::resetForTesting();
    HorizonMainView::resetFilterForTesting();
    accelerometer->resetForTesting();
    accelerometer->configure("none");  // the samples are the test's own
  }
  void TearDown() override {
    level.reset();
    accelerometer->resetForTesting();
    HorizonMainView::resetFilterForTesting();
    media::DeviceOrientation::resetForTesting();
    UiTest::TearDown();
  }
  // Returns the level instead of storing it, so on a reassignment the old level lives until the
  // new one is already shown.
  std::shared_ptr<HorizonMainView> showLevel() {
    auto made = HorizonMainView::create();
    made->view();
    made->showHorizonView();
    return made;
  }
  std::string guide() const { return level->m_imageViewGuide->image()->name(); }
  std::string number() const { return level->m_labelNumber->text(); }
  // Reads the angle back from the rotation's cosine and sine. The result lies between -pi and pi,
  // so half a turn may come out with either sign.
  float turn() const {
    const ui::AffineTransform t = level->m_imageViewGuide->transform();
    return std::atan2(t.b, t.a);
  }

  std::shared_ptr<media::Accelerometer> accelerometer = media::Accelerometer::sharedAccelerometer();
  std::shared_ptr<HorizonMainView> level;
};

TEST_F(LevelTest, TiltsReadAsDegreesAndTheGuideGreenWithinTen) {
  struct Case {
    const char* what;
    double x, y;
    int orientation;
    const char* text;
    bool green;
  };
  // Gives the x and y that landscape left reads as the wanted angle: 0 degrees is (-1, 0), and 5
  // degrees is about (-0.996, 0.087).
  const auto tilt = [](double degrees) { return std::pair{-std::cos(degrees * kDegree), std::sin(degrees * kDegree)}; };
  const auto [x5, y5] = tilt(5);
  const auto [xm5, ym5] = tilt(-5);
  const auto [x99, y99] = tilt(9.99);
  const auto [x101, y101] = tilt(10.01);
  const auto [xm101, ym101] = tilt(-10.01);
  const auto [x20, y20] = tilt(20);
  // The flat and unknown rows carry x and y that are not level, so their 0.00 can only come from
  // the orientation. The 0/0 rows have no direction at all and must still give a fixed figure,
  // whose sign depends on how the device is held.
  const Case cases[] = {
      {"flat, face up", 0.1, 0.2, media::kDeviceOrientationFaceUp, "0.00", true},
      {"flat, face down", 0.3, -0.2, media::kDeviceOrientationFaceDown, "0.00", true},
      {"not known", 0.3, -0.2, media::kDeviceOrientationUnknown, "0.00", true},
      {"y = 0, level as held", -1, 0, media::kDeviceOrientationLandscapeLeft, "0.00", true},
      {"y = 0, upside down", 1, 0, media::kDeviceOrientationLandscapeLeft, "180.00", false},
      {"y = 0, other landscape", -1, 0, media::kDeviceOrientationLandscapeRight, "0.00", true},
      {"5 degrees", x5, y5, media::kDeviceOrientationLandscapeLeft, "5.00", true},
      {"-5 degrees", xm5, ym5, media::kDeviceOrientationLandscapeLeft, "-5.00", true},
      {"just below 10", x99, y99, media::kDeviceOrientationLandscapeLeft, "9.99", true},
      {"just above 10", x101, y101, media::kDeviceOrientationLandscapeLeft, "10.01", false},
      {"just beyond -10", xm101, ym101, media::kDeviceOrientationLandscapeLeft, "-10.01", false},
      {"20 degrees", x20, y20, media::kDeviceOrientationLandscapeLeft, "20.00", false},
      {"held upright", 0, -1, media::kDeviceOrientationPortrait, "-90.00", false},
      {"0/0, portrait", 0, 0, media::kDeviceOrientationPortrait, "-90.00", false},
      {"0/0, landscape", 0, 0, media::kDeviceOrientationLandscapeLeft, "90.00", false},
      {"0/0, other landscape", 0, 0, media::kDeviceOrientationLandscapeRight, "90.00", false},
  };
  {
    foundation::LogCapture logs;
    level = showLevel();
    EXPECT_EQ(logs.messages(), std::vector<std::string>{});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From an empty filter one sample is simply halved on each axis, which leaves the angle
    // unchanged, so each case reads its exact tilt. Without the reset, the case before would be
    // mixed in.
    HorizonMainView::resetFilterForTesting();
    // Set before the sample, because the text and picture are checked straight after it, with no
    // time run in between.
    media::DeviceOrientation::set(c.orientation);
    accelerometer->inject(c.x, c.y, -0.5);
    EXPECT_EQ(number(), c.text);
    EXPECT_EQ(guide(), c.green ? HorizonMainView::kGuideLevel : HorizonMainView::kGuideTilted);
    // The guide and the number turn together by the angle shown.
    const float t = turn();
    ASSERT_TRUE(std::isfinite(t));
    // The remainder folds whole turns away, so in the upside-down case -180 and 180 degrees count
    // as the same angle.
    EXPECT_NEAR(std::remainder(t - std::stod(c.text) * kDegree, 2 * M_PI), 0, 1e-4);
    EXPECT_EQ(level->m_viewNumber->transform(), level->m_imageViewGuide->transform());
    // Lets the tenth-of-a-second turn finish before the next case starts its own.
    runFor(0.2);
  }
}

TEST_F(LevelTest, EachSampleTurnsOverATenthOfASecond) {
  level = showLevel();
  const auto [x, y] = std::pair{-std::cos(30 * kDegree), std::sin(30 * kDegree)};
  accelerometer->inject(x, y, 0);
  const auto animation = level->m_imageViewGuide->layer()->animationForKey("transform");
  ASSERT_NE(animation, nullptr);
  EXPECT_DOUBLE_EQ(animation->duration(), 0.1);
  runFor(0.05);
  const auto halfway = level->m_imageViewGuide->layer()->presentation().transform;
  // The layer's own transform already holds the final angle; only its presentation is still on the
  // way, and 0.11 seconds in, the two agree.
  EXPECT_NE(halfway, level->m_imageViewGuide->layer()->transform());
  runFor(0.06);
  EXPECT_EQ(level->m_imageViewGuide->layer()->presentation().transform, level->m_imageViewGuide->layer()->transform());
}

TEST_F(LevelTest, TheFilterIsKeptAcrossHideShowAndANewLevel) {
  level = showLevel();
  // Each sample is averaged half and half with the value so far, so from zero this one leaves
  // (-0.5, 0.2, -0.1).
  accelerometer->inject(-1, 0.4, -0.2);
  HorizonMainView::Filter f = HorizonMainView::filter();
  EXPECT_DOUBLE_EQ(f.rollingX, -0.5);
  EXPECT_DOUBLE_EQ(f.rollingY, 0.2);
  EXPECT_DOUBLE_EQ(f.rollingZ, -0.1);

  level->hideHorizonView();
  EXPECT_TRUE(level->view()->isHidden());
  EXPECT_FALSE(level->m_locationManager->isUpdatingHeading());
  // Had it been taken, x would now be (-0.5 + 1) / 2 = 0.25.
  accelerometer->inject(1, 1, 1);  // not taken while hidden
  EXPECT_DOUBLE_EQ(HorizonMainView::filter().rollingX, -0.5);

  level->showHorizonView();
  EXPECT_FALSE(level->view()->isHidden());
  EXPECT_TRUE(level->m_locationManager->isUpdatingHeading());
  accelerometer->inject(-1, 0, 0);
  f = HorizonMainView::filter();
  // Goes on from the value kept while hidden: (-0.5 - 1) / 2 = -0.75; a filter cleared by hiding
  // or showing would give -0.5 again.
  EXPECT_DOUBLE_EQ(f.rollingX, -0.75);
  EXPECT_DOUBLE_EQ(f.rollingY, 0.1);

  // A new level goes on from the same values.
  level->hideHorizonView();
  level = showLevel();
  accelerometer->inject(-1, 0, 0);
  f = HorizonMainView::filter();
  EXPECT_DOUBLE_EQ(f.rollingX, -0.875);
  EXPECT_DOUBLE_EQ(f.rollingY, 0.05);
  // Z has been halved twice since the first sample, from -0.1 to -0.05 to -0.025.
  EXPECT_DOUBLE_EQ(f.rollingZ, -0.025);
}

TEST_F(LevelTest, ShownItFollowsTheAccelerometerAndTakesNoNoticeOfHeadings) {
  // From here the accelerometer makes its own samples as the clock runs, in place of the injected
  // ones of the other tests.
  accelerometer->configure("synthetic");
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeLeft);
  level = showLevel();
  EXPECT_EQ(accelerometer->delegate(), level);
  EXPECT_TRUE(level->m_locationManager->isUpdatingHeading());
  EXPECT_EQ(level->m_locationManager->delegate(), level);
  EXPECT_FALSE(level->locationManagerShouldDisplayHeadingCalibration(*level->m_locationManager));
  // A heading well away from zero, so if the level used it the number and guide checked below
  // would not read as level.
  level->locationManagerDidUpdateHeading(*level->m_locationManager, media::Heading{90, 92, now()});
  runFor(1.05);  // ten samples, level as held
  // Each sample halves the distance to -1, so after ten of them x is -1 + 0.5^10, about -0.99902.
  // The extra 0.05 seconds keep the count clear of the border between two samples.
  EXPECT_NEAR(HorizonMainView::filter().rollingX, -1 + std::pow(0.5, 10), 1e-12);
  EXPECT_EQ(number(), "0.00");
  EXPECT_EQ(guide(), HorizonMainView::kGuideLevel);
  level->hideHorizonView();
  EXPECT_EQ(accelerometer->delegate(), nullptr);
}

TEST_F(LevelTest, TouchesGoThroughTheLevelToWhatLiesBelow) {
  // On the phone the level lies over the lower half of the zoom dial's knob at rest.
  foundation::Device::setIdiom(Idiom::Phone);
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto dial = ZTempAndZoom::create();
  window->addSubview(dial->view());
  level = showLevel();
  // Added after the dial, so it lies on top and would be the first to be offered the touch.
  window->addSubview(level->view());
  const Point knobCentre = TouchScript::in(*dial->m_imageViewTemp, dial->m_imageViewTemp->bounds().center());
  // Makes sure the chosen point, five below the knob's centre, is really covered by the level;
  // otherwise finding the knob there would prove nothing.
  ASSERT_TRUE(level->view()->frame().contains(knobCentre + Point{0, 5}));
  EXPECT_EQ(window->hitTest(knobCentre + Point{0, 5}, nullptr).get(), dial->m_imageViewTemp.get());
}

TEST_F(LevelTest, TheLevelTurnsOnlyInLandscapeOnTheTablet) {
  level = HorizonMainView::create();
  // One level answers for both idioms, so the idiom has to be read at each call and not kept from
  // when the level was created.
  for (auto [idiom, left] : {std::pair{Idiom::Tablet, true}, std::pair{Idiom::Phone, false}}) {
    foundation::Device::setIdiom(idiom);
    EXPECT_TRUE(level->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeRight));
    EXPECT_EQ(level->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft), left);
    EXPECT_FALSE(level->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
  }
}

}  // namespace
