// The camera screen's set-up: the stored defaults, the tutorial pager once per installation,
// the intro once per run, the capture restart and the previews' orientation.

#include <cmath>

#include "CameraScreenTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "platform/media/AudioSessionCategory.h"
#include "platform/ui/Transform3D.h"

namespace camerascreen {
namespace {

using ui::Transform3D;

// The tests read and write these entries in the stored defaults directly, so both strings must
// match the screen's own keys letter for letter.
constexpr const char* kGridKey = "GridStatues";
constexpr const char* kNotFirstLaunchKey = "user_defaults_not_first_launch";

std::shared_ptr<foundation::UserDefaults> storedDefaults() { return foundation::UserDefaults::standard(); }

// Two screens are built over the same stored defaults. The first one writes the not-first-launch
// flag, and the second finds it there, so the order of the two halves is the point of the test.
TEST_F(CameraScreenTest, TheFirstLaunchOpensThePagerOverTheControlsAndTheSecondDoesNot) {
  showScreen();
  ASSERT_NE(container(), nullptr);
  const auto first = pager();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frame(), container()->bounds());
  EXPECT_EQ(first->m_QDCameraController, screen.get());
  EXPECT_EQ(screen->view()->subviews().back(), first) << "the pager is on top of the screen";
  EXPECT_TRUE(storedDefaults()->boolForKey(kNotFirstLaunchKey));
  // A missing key also reads as false, so the presence check is what proves that a default of
  // false was really stored.
  EXPECT_TRUE(storedDefaults()->hasObject(kGridKey));
  EXPECT_FALSE(storedDefaults()->boolForKey(kGridKey));
  EXPECT_TRUE(screen->ui_imgviewGrid->isHidden());

  // A later screen on the same installation.
  const auto second = QDCameraController::create();
  second->m_KCameraRenderControl = control;
  // Called for its side effect: asking for the view loads it, which runs the set-up without a
  // window.
  second->view();
  // Searching the direct subviews is enough, because that is where the first screen's pager was
  // found above.
  for (const auto& view : second->view()->subviews())
    EXPECT_EQ(std::dynamic_pointer_cast<KUITutorialView>(view), nullptr);
}

struct GridCase {
  const char* name;
  // Empty leaves the key unwritten, which is a different starting point from a stored false even
  // though both hide the grid.
  std::optional<bool> stored;
  bool shown;
};

class GridDefault : public CameraScreenTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridDefault, OnlyAStoredYesShowsTheGrid) {
  // The value has to be in place before the screen is shown, because the grid's visibility is
  // decided while the screen is set up.
  if (GetParam().stored) storedDefaults()->setObject(kGridKey, foundation::Value(*GetParam().stored));
  showScreen();
  EXPECT_EQ(!screen->ui_imgviewGrid->isHidden(), GetParam().shown);
  // Set-up may fill in a missing default but must leave an existing one alone: a stored true still
  // reads true here.
  EXPECT_EQ(storedDefaults()->boolForKey(kGridKey), GetParam().stored.value_or(false));
}

INSTANTIATE_TEST_SUITE_P(Table, GridDefault,
                         ::testing::Values(GridCase{"Missing", std::nullopt, false}, GridCase{"No", false, false},
                                           GridCase{"Yes", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CameraScreenTest, TheIntroPlaysOnTheFirstSessionStartOfTheRunOnly) {
  buildScreenOnly();
  const auto model = KOGLRenderModel::sharedObject();
  // The flag sits on a shared object rather than on the screen, which is how one screen's intro is
  // remembered by the next. It must still be clear here, or no intro would play.
  ASSERT_FALSE(model->m_bDidLaunch());
  const auto cover = introCover();
  ASSERT_NE(cover, nullptr);
  EXPECT_FALSE(cover->isHidden());

  // The set-up's capture restart starts the first session of the run.
  settleLook(QDCameraController::kSetUpDelaySeconds);
  ASSERT_TRUE(sessionRunning());
  EXPECT_FLOAT_EQ(container()->layer()->opacity(), 1.0f) << "the model value is the end of the fade";
  // The model opacity jumps to its end value at once, while the presentation shows what is on the
  // screen. The tolerance of 0.05 allows for the little of the fade that may already have run.
  EXPECT_NEAR(container()->layer()->presentation().opacity, 0.0f, 0.05f);
  // After 0.5 s the cover has faded out at double size, but the controls are still moving. The
  // further 0.6 s brings the total to 1.1 s, past the end of their growth, which is when the
  // launch flag is set.
  settleLook(0.5);
  EXPECT_NEAR(cover->layer()->presentation().opacity, 0.0f, 1e-3f);
  EXPECT_EQ(cover->layer()->transform(), Transform3D::makeScale(2, 2, 2));
  EXPECT_FALSE(model->m_bDidLaunch()) << "the controls are still growing in";
  settleLook(0.6);
  EXPECT_TRUE(model->m_bDidLaunch());
  EXPECT_FLOAT_EQ(container()->layer()->presentation().opacity, 1.0f);
  EXPECT_EQ(container()->layer()->transform(), Transform3D::identity());

  // A later start (after the library, a camera toggle) leaves the controls as they are, and
  // takes a pending camera alert down.
  const auto alert = KNSAlertView::create("Could not launch camera!", "", {kAlertButtonOK});
  alert->show();
  post(media::kCaptureSessionDidStartRunningNotification);
  EXPECT_FLOAT_EQ(container()->layer()->presentation().opacity, 1.0f);
  // Full opacity alone would not reveal a restarted growth of the transform, so the list of
  // running animations has to be empty too.
  EXPECT_EQ(container()->layer()->animationKeys().size(), 0u);

  // A screen made later in the run starts with the cover hidden.
  const auto later = QDCameraController::create();
  later->m_KCameraRenderControl = control;
  later->view();
  const auto logo = later->ui_imgviewLogo1.lock();
  ASSERT_NE(logo, nullptr);
  // The cover is reached as the logo's superview. It is hidden because the launch flag was set
  // earlier in this run.
  EXPECT_TRUE(logo->superview()->isHidden());
}

TEST_F(CameraScreenTest, ARestartWhileCaptureRunsOnlyRefreshesTheMirrorFlag) {
  showScreen();
  ASSERT_TRUE(sessionRunning());
  const auto session = processor()->captureSession();
  int starts = 0;
  const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kCaptureSessionDidStartRunningNotification, nullptr, [&](const foundation::Notification&) { ++starts; });
  // Both flags are first set to the opposite of what is expected, so the checks below fail unless
  // the restart really writes them.
  control->m_render->m_bFlipView = true;
  control->m_bStopGPUProcess = true;
  screen->restartSession();
  drain();
  // The same session object together with a start count of zero shows that capture was neither
  // rebuilt nor stopped and started again.
  EXPECT_EQ(processor()->captureSession(), session);
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(control->m_render->m_bFlipView) << "the back camera is not mirrored";
  EXPECT_FALSE(control->m_bStopGPUProcess);
}

TEST_F(CameraScreenTest, TheFrontCameraMirrorsAndTheBackOneDoesNot) {
  showScreen();
  ASSERT_EQ(processor()->m_AVCaptureDevicePosition(), 1);
  screen->resetPreviewlayer();
  EXPECT_FALSE(control->m_render->m_bFlipView);
  // The processor is toggled directly, not through the screen's button, so the mirror flag is left
  // for the explicit reset below to work out from the new position.
  ASSERT_TRUE(processor()->cameraToggle());
  settlePreset();
  ASSERT_EQ(processor()->m_AVCaptureDevicePosition(), 2);
  screen->resetPreviewlayer();
  EXPECT_TRUE(control->m_render->m_bFlipView);
}

TEST_F(CameraScreenTest, OnTheTabletHeldTheOtherWayTheCoverThePagerAndThePreviewsAreTurned) {
  // The orientation must be set before the screen is built, because the cover and the pager take
  // their turn during set-up.
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);
  buildScreenOnly();
  ASSERT_NE(pager(), nullptr);
  // Negating x and y is a half turn about the z axis, the same turn the pager expresses as a
  // rotation by pi.
  EXPECT_EQ(introCover()->layer()->transform(), Transform3D::makeScale(-1, -1, 1));
  EXPECT_EQ(pager()->layer()->transform(), Transform3D::makeRotation(static_cast<float>(M_PI), 0, 0, 1));
  // Capture starts: the previews turn, and the intro grows the controls in with their half turn.
  screen->restartSession();
  // An unturned preview rests at (1, -1, 1). Combined with the half turn (-1, -1, 1), that gives
  // (-1, 1, 1).
  EXPECT_EQ(screen->m_KOGLViewMain()->layer()->transform(), Transform3D::makeScale(-1, 1, 1));
  EXPECT_EQ(screen->ui_KOGLViewMain2()->layer()->transform(), Transform3D::makeScale(-1, 1, 1));
  post(media::kCaptureSessionDidStartRunningNotification);
  // The cover's doubling keeps its half turn: 2 times (-1, -1, 1) is (-2, -2, 2). No waiting is
  // needed, since the model value already holds the end of the animation.
  EXPECT_EQ(introCover()->layer()->transform(), Transform3D::makeScale(-2, -2, 2));
  settleLook(1.1);
  EXPECT_EQ(container()->layer()->transform(), Transform3D::makeScale(-1, -1, 1));
  // Shown, the screen turns its controls to the device as well.
  window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  window->setRootViewController(screen);
  settleLook(0.6);
  EXPECT_TRUE(screen->m_bReversedOrientation);
  // The turn is unchanged from the check above, but it is now written as a rotation, because
  // showing the screen applies the device orientation anew.
  EXPECT_EQ(container()->layer()->transform(), Transform3D::makeRotation(static_cast<float>(M_PI), 0, 0, 1));
}

TEST_F(CameraScreenTest, HeldTheUsualWayNothingIsTurned) {
  buildScreenOnly();
  EXPECT_EQ(introCover()->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(pager()->layer()->transform(), Transform3D::identity());
  screen->restartSession();
  EXPECT_EQ(screen->m_KOGLViewMain()->layer()->transform(), Transform3D::makeScale(1, -1, 1));
  EXPECT_FALSE(screen->m_bReversedOrientation);
}

TEST_F(CameraScreenTest, SetUpPutsBothPreviewsIntoTheTreeOnTheRenderContextUpright) {
  buildScreenOnly();
  // Shared by both ways of getting the previews. A failed ASSERT inside the lambda returns from
  // the lambda alone, so the second check still runs after the first has failed.
  const auto check = [this](QDCameraController& s, ui::Size mainSize, ui::Size secondSize) {
    const std::shared_ptr<KOGLView> main = s.m_KOGLViewMain();
    const std::shared_ptr<KOGLView> second = s.ui_KOGLViewMain2();
    ASSERT_TRUE(main && second);
    EXPECT_EQ(s.view()->subviews().front(), main) << "the live picture lies under everything";
    EXPECT_EQ(second->superview(), s.ui_viewSwitchContainer);
    for (const auto& preview : {main, second}) {
      EXPECT_EQ(preview->m_context(), control->m_oglContext);
      EXPECT_EQ(preview->layer()->transform(), Transform3D::makeScale(1, -1, 1));
    }
    // The cast yields the address of the delegate base inside the controller, which is the pointer
    // the preview holds.
    EXPECT_EQ(main->m_delegate().get(), static_cast<KOGLViewDelegate*>(&s));
    EXPECT_EQ(main->frame(), ui::Rect({0, 0}, mainSize));
    EXPECT_EQ(main->publishedBoundsSize(), mainSize) << "the size the next framebuffer takes";
    EXPECT_EQ(second->frame().size, secondSize);
  };
  // Views handed in before the view loaded keep their frames.
  check(*screen, ui::Size(kVideoWidth, kVideoHeight), ui::Size(kSecondWidth, kSecondHeight));
  // A screen that makes its own lays them under the toolbar panel.
  const auto own = QDCameraController::create();
  own->m_KCameraRenderControl = control;
  own->view();
  check(*own, ui::Size(1024, 688), ui::Size(1024, 688));
}

TEST_F(CameraScreenTest, SetUpBuildsTheToolbarTheMusicLabelsAndListensForMicrophoneLevels) {
  buildScreenOnly();
  // This has to be checked before any time passes, because the spinner is gone once the set-up
  // delay has run out.
  EXPECT_NE(screen->ui_btSongs.lock()->viewWithTag(kKNSIndicatorTag), nullptr)
      << "busy while the first song is prepared";
  window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  window->setRootViewController(screen);
  settleLook(QDCameraController::kSetUpDelaySeconds);
  EXPECT_TRUE(screen->m_bAdvancedMode);
  EXPECT_FLOAT_EQ(screen->fZoomSpeedFac, 1.0f);
  EXPECT_EQ(screen->ui_viewSettingBar->superview(), screen->ui_viewTransitionPanel);
  EXPECT_EQ(screen->ui_viewTransitionPanel->subviews().back(), screen->ui_viewSettingBar);
  // The smart bar exists after set-up but has no parent yet, in contrast to the advanced bar,
  // which is the topmost view of the panel.
  EXPECT_EQ(screen->ui_viewSettingBarSmart->superview(), nullptr) << "the cube turns the smart bar in later";
  EXPECT_EQ(screen->ui_btSwitchSound->superview()->transform(),
            ui::AffineTransform::makeRotation(static_cast<float>(-M_PI / 2)));
  for (const auto& label : {screen->ui_labelMusicName, screen->ui_labelMusicNameInSmartMode}) {
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
    EXPECT_FLOAT_EQ(label->font().pointSize(), 20.0f);
    EXPECT_EQ(label->textColor(), ui::Color::rgb255(79, 79, 79));
  }
  EXPECT_EQ(processor()->m_audioDisplayDelegate().lock().get(),
            static_cast<KNSVideoProcessorAudioDelegate*>(screen.get()));
  EXPECT_EQ(screen->ui_btSongs.lock()->viewWithTag(kKNSIndicatorTag), nullptr)
      << "the first song's spinner is taken away";
  EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
  EXPECT_EQ(media::AudioSessionCategory::sharedInstance().category(), media::kAudioSessionCategoryAmbient);
  EXPECT_TRUE(media::DeviceOrientation::isGeneratingNotifications());
}

}  // namespace
}  // namespace camerascreen
