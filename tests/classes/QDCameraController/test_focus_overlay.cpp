// The focus and exposure overlay on the live view, played with touches on the virtual clock:
// when each request goes and where, the markers and their fading, the locks, device code 21,
// render modes without markers, two fingers, and the turned tablet's picture points.

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "PanelsTestSupport.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/QDCameraController/KUIActionView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"

namespace camerascreen {
namespace {

// One request as the GL view's delegate heard it, with the clock's time.
struct Request {
  std::string kind;  // "focus", "expose", "focusLock", "exposeLock"
  KOGLPoint point;
  double time = 0;
};

class RequestLog final : public KOGLViewDelegate {
 public:
  void tapToFocus(KOGLPoint p) override { note("focus", p); }
  void tapToExpose(KOGLPoint p) override { note("expose", p); }
  void tapToFocusAndLock(KOGLPoint p) override { note("focusLock", p); }
  void tapToExposeAndLock(KOGLPoint p) override { note("exposeLock", p); }
  bool respondsToTapToFocus() const override { return true; }
  bool respondsToTapToExpose() const override { return true; }
  bool respondsToTapToFocusAndLock() const override { return true; }
  bool respondsToTapToExposeAndLock() const override { return true; }

  std::vector<Request> of(const std::string& kind) const {
    std::vector<Request> out;
    for (const auto& r : requests)
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  std::vector<Request> requests;

 private:
  void note(const char* kind, KOGLPoint p) { requests.push_back({kind, p, foundation::Clock::current()->now()}); }
};

class FocusOverlay : public PanelsTest {
 protected:
  void TearDown() override {
    KOGLRenderModel::sharedObject()->setM_bShowFocusIcon(true);
    foundation::Device::setMachineName(std::nullopt);
    PanelsTest::TearDown();
  }
  void show() {
    // Not the first launch: no tutorial over the picture.
    foundation::UserDefaults::standard()->setObject("user_defaults_not_first_launch", foundation::Value(true));
    showScreen();
    if (HasFatalFailure()) return;
    // The intro's cover and overlay are gone before the first touch.
    screen->onInfoBackground(nullptr);
    settle(1.5);
    if (const auto cover = introCover()) cover->setHidden(true);
    overlay = std::dynamic_pointer_cast<KUIActionView>(mainView->m_KUIActionView());
    ASSERT_NE(overlay, nullptr);
    log = std::make_shared<RequestLog>();
    mainView->setM_delegate(log);
  }
  // A point of the live view as the screen shows it: fractions of its width and height from
  // the top left corner of the screen's picture, in screen coordinates.
  ui::Point at(float u, float v) const {
    const ui::Rect f = mainView->frame();
    return ui::TouchScript::in(*screen->view(), {f.origin.x + u * f.size.width, f.origin.y + v * f.size.height});
  }
  // The screen point reaches the overlay's touch surface.
  bool reachesOverlay(ui::Point p) const {
    const auto hit = window->hitTest(p, nullptr);
    return hit && hit == overlay->ui_viewFocusExpo.lock();
  }
  // What takes a touch at `p`, innermost first (for the failure message).
  std::string hitChain(ui::Point p) const {
    std::string chain;
    for (auto v = window->hitTest(p, nullptr); v; v = v->superview()) {
      const ui::Rect f = v->frame();
      chain += std::string(typeid(*v).name()) + " [" + std::to_string(f.origin.x) + "," + std::to_string(f.origin.y) +
               " " + std::to_string(f.size.width) + "x" + std::to_string(f.size.height) + "] < ";
    }
    return chain;
  }
  double now() const { return foundation::Clock::current()->now(); }
  std::shared_ptr<ui::View> box() const { return overlay->ui_imgviewBothIcon.lock()->superview(); }
  bool combinedShown() const { return !box()->isHidden() && box()->alpha() > 0.99f; }
  bool splitShown() const {
    return !overlay->ui_imageViewFocusIcon.lock()->isHidden() && !overlay->ui_imageViewExposureIcon.lock()->isHidden();
  }
  static void expectPoint(KOGLPoint got, float x, float y) {
    EXPECT_NEAR(got.x, x, 0.01f);
    EXPECT_NEAR(got.y, y, 0.01f);
  }

  std::shared_ptr<KUIActionView> overlay;
  std::shared_ptr<RequestLog> log;
};

TEST_F(FocusOverlay, ATapExposesOnTheNextTurnAndFocusesHalfASecondLater) {
  show();
  const ui::Point p = at(0.25f, 0.25f);
  ASSERT_TRUE(reachesOverlay(p)) << hitChain(p);
  ui::TouchScript().tap(p);
  const double lifted = now();
  EXPECT_TRUE(log->requests.empty());
  settleLook(0.001);
  ASSERT_EQ(log->of("expose").size(), 1u);
  EXPECT_TRUE(log->of("focus").empty());
  EXPECT_NEAR(log->of("expose")[0].time, lifted, 0.002);
  settleLook(0.6);
  ASSERT_EQ(log->of("focus").size(), 1u);
  EXPECT_NEAR(log->of("focus")[0].time - lifted, KUIActionView::kFocusDelaySeconds, 0.002);
  // The picture's point under the finger, y up.
  expectPoint(log->of("focus")[0].point, 0.25f, 0.75f);
  expectPoint(log->of("expose")[0].point, 0.25f, 0.75f);
  EXPECT_TRUE(combinedShown());
  EXPECT_FALSE(splitShown());
}

TEST_F(FocusOverlay, ASecondTapWithinHalfASecondReplacesTheFocusPoint) {
  show();
  ui::TouchScript().tap(at(0.2f, 0.2f)).wait(0.2).tap(at(0.7f, 0.6f));
  settleLook(1.0);
  ASSERT_EQ(log->of("focus").size(), 1u);
  expectPoint(log->of("focus")[0].point, 0.7f, 0.4f);
  EXPECT_EQ(log->of("expose").size(), 2u);
}

TEST_F(FocusOverlay, ADragExposesAtEveryMoveAndFocusesOnceHalfASecondAfterTheLast) {
  show();
  ui::TouchScript().drag(at(0.2f, 0.5f), at(0.8f, 0.5f), 0.3, 10);
  const double lifted = now();
  settleLook(0.001);
  const auto exposures = log->of("expose");
  EXPECT_GE(exposures.size(), 8u);
  EXPECT_TRUE(log->of("focus").empty());
  expectPoint(exposures.back().point, 0.8f, 0.5f);
  settleLook(1.0);
  ASSERT_EQ(log->of("focus").size(), 1u);
  expectPoint(log->of("focus")[0].point, 0.8f, 0.5f);
  EXPECT_NEAR(log->of("focus")[0].time - lifted, KUIActionView::kFocusDelaySeconds, 0.05);
}

TEST_F(FocusOverlay, TheMarkersFadeThreeSecondsAfterTheLastCallback) {
  show();
  ui::TouchScript().tap(at(0.5f, 0.5f));
  settleLook(2.9);
  EXPECT_TRUE(combinedShown());
  // A drag's last move counts as the last callback too, even one that comes as the fading
  // starts.
  ui::TouchScript().drag(at(0.5f, 0.5f), at(0.7f, 0.5f), 0.2, 5);
  settleLook(2.9);
  EXPECT_TRUE(combinedShown());
  settleLook(0.1 + KUIActionView::kHideSeconds + 0.05);
  EXPECT_TRUE(box()->isHidden());
  EXPECT_TRUE(overlay->ui_imageViewFocusIcon.lock()->isHidden());
  EXPECT_EQ(overlay->ui_imageViewFocusIcon.lock()->alpha(), 1.0f);
}

TEST_F(FocusOverlay, ALongPressLocksBothOnceAndAtTheStoredPointNothing) {
  show();
  const ui::Point p = at(0.3f, 0.3f);
  ui::TouchScript script;
  script.down(1, p).wait(1.0).move(1, at(0.35f, 0.3f)).wait(1.0).up(1);
  settleLook(1.0);
  ASSERT_EQ(log->of("exposeLock").size(), 1u);
  ASSERT_EQ(log->of("focusLock").size(), 1u);
  EXPECT_NEAR(log->of("focusLock")[0].time - log->of("exposeLock")[0].time, KUIActionView::kFocusDelaySeconds, 0.002);
  expectPoint(log->of("focusLock")[0].point, 0.3f, 0.7f);
  EXPECT_TRUE(log->of("focus").empty()) << "the press is no tap";

  log->requests.clear();
  ui::TouchScript().press(p, 1.0);
  settleLook(1.0);
  EXPECT_TRUE(log->requests.empty());
}

TEST_F(FocusOverlay, InARenderModeOtherThanZeroNoMarkerShowsButTheRequestsGo) {
  show();
  KOGLRenderModel::sharedObject()->setM_bShowFocusIcon(false);
  ui::TouchScript().tap(at(0.5f, 0.5f));
  settleLook(0.6);
  EXPECT_EQ(log->of("focus").size(), 1u);
  EXPECT_EQ(log->of("expose").size(), 1u);
  EXPECT_TRUE(box()->isHidden());
  EXPECT_FALSE(splitShown());
}

TEST_F(FocusOverlay, ATwoFingerTapAwayFromTheIconsFocusesUnderTheFirstAndExposesUnderTheSecond) {
  show();
  ui::TouchScript().tap(std::vector<ui::Point>{at(0.1f, 0.2f), at(0.9f, 0.8f)});
  settleLook(0.6);
  ASSERT_EQ(log->of("focus").size(), 1u);
  ASSERT_EQ(log->of("expose").size(), 1u);
  expectPoint(log->of("focus")[0].point, 0.1f, 0.8f);
  expectPoint(log->of("expose")[0].point, 0.9f, 0.2f);
  EXPECT_TRUE(splitShown());
  EXPECT_TRUE(box()->isHidden());
  // Each icon went to its finger.
  const auto focusAt =
      overlay->convertPointToView(overlay->ui_imageViewFocusIcon.lock()->center(), screen->view().get());
  const ui::Point first = screen->view()->convertPointFromView(at(0.1f, 0.2f), nullptr);
  EXPECT_NEAR(focusAt.x, first.x, 0.5f);
  EXPECT_NEAR(focusAt.y, first.y, 0.5f);
}

// Device code 21: no two-finger gestures, no split markers, the exposure picture as the
// combined marker.
TEST_F(FocusOverlay, OnCode21TwoFingersDoNothingAndTheCombinedIconIsTheExposurePicture) {
  foundation::Device::setMachineName("iPad2,1");
  show();
  const auto both = overlay->ui_imgviewBothIcon.lock();
  EXPECT_EQ(both->image(), ui::Image::imageNamed(KUIActionView::kCombinedIconForCode21));
  ui::TouchScript().tap(std::vector<ui::Point>{at(0.2f, 0.2f), at(0.8f, 0.8f)});
  settleLook(0.6);
  ui::TouchScript script;
  script.down({{1, at(0.2f, 0.2f)}, {2, at(0.8f, 0.8f)}}).wait(1.0).up({1, 2});
  settleLook(0.6);
  script.down({{1, at(0.2f, 0.2f)}, {2, at(0.8f, 0.8f)}})
      .wait(0.05)
      .move({{1, at(0.3f, 0.3f)}, {2, at(0.7f, 0.7f)}})
      .wait(0.05)
      .move({{1, at(0.4f, 0.3f)}, {2, at(0.6f, 0.7f)}})
      .up({1, 2});
  settleLook(0.6);
  EXPECT_TRUE(log->requests.empty());
  overlay->onSplit(nullptr);
  EXPECT_FALSE(splitShown());
  // One finger still works.
  ui::TouchScript().tap(at(0.5f, 0.5f));
  settleLook(0.6);
  EXPECT_EQ(log->of("focus").size(), 1u);
}

// The tablet held the other way up: the controls and the overlay are turned by half a turn and
// the live view mirrored the other way; the point requested is still the picture's point under
// the finger.
struct TurnCase {
  const char* name;
  int orientation;
  float u, v;  // where the finger lands on the screen's picture
  float x, y;  // the picture point under it
};

class FocusOverlayTurned : public FocusOverlay, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(FocusOverlayTurned, TheRequestedPointIsThePicturesPointUnderTheFinger) {
  show();
  media::DeviceOrientation::set(GetParam().orientation);
  screen->animateOrientationRotate();
  settle(0.6);
  const ui::Point p = at(GetParam().u, GetParam().v);
  ASSERT_TRUE(reachesOverlay(p)) << hitChain(p);
  ui::TouchScript().tap(p);
  settleLook(0.6);
  ASSERT_EQ(log->of("focus").size(), 1u);
  expectPoint(log->of("focus")[0].point, GetParam().x, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(
    FocusOverlay, FocusOverlayTurned,
    ::testing::Values(TurnCase{"landscapeLeft", media::kDeviceOrientationLandscapeLeft, 0.8f, 0.8f, 0.8f, 0.2f},
                      TurnCase{"landscapeRight", media::kDeviceOrientationLandscapeRight, 0.8f, 0.8f, 0.2f, 0.8f}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace camerascreen
