// The camera screen's toolbar: the zoom ramp, smart and advanced mode, the mode and filter wipes,
// the torch and the camera toggle, focus and exposure, and the library, playback and
// server-environment screens.

#include <cmath>
#include <filesystem>
#include <fstream>

#include "CameraScreenTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KUIServerEnvironmentSwitch/KUIServerEnvironmentSwitch.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "platform/foundation/Device.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/ui/Transform3D.h"

namespace camerascreen {
namespace {

using ui::Transform3D;

// Shared helpers for the toolbar tests. The fixture also undoes the machine name that some of them
// override, so that a faked device does not leak into the next test.
class Toolbar : public CameraScreenTest {
 protected:
  void TearDown() override {
    // Cleared before the base class takes the screen down; an empty value removes the override.
    foundation::Device::setMachineName(std::nullopt);
    CameraScreenTest::TearDown();
  }
  // Read from the renderer and not from the screen, so the tests see the factor that is applied to
  // the picture.
  float zoom() const { return control->m_render->m_shScacleFac; }
  std::shared_ptr<ui::View> switchContainer() const { return screen->ui_viewSwitchContainer; }
  // The wipe's hold and slide run on the main loop once the video queue has frozen the look.
  void wait(double seconds) {
    // Without draining first, the wait could be used up before the wipe's timers have even been
    // scheduled.
    drain();
    settleLook(seconds);
  }
};

// ---- zoom ----------------------------------------------------------------------------------------

TEST_F(Toolbar, HoldingZoomInRampsToExactlyFiveAndReleasingStopsOnlyTheRamp) {
  showScreen();
  ASSERT_EQ(zoom(), 1.0f);
  screen->onZoomIn();
  // The first step is taken at once, not after the first interval: 1.0 + 0.04 = 1.04.
  EXPECT_FLOAT_EQ(zoom(), 1.04f);
  EXPECT_TRUE(control->m_render->m_bShScacleFac);
  // Ten more steps at 0.02 s each give 1.04 + 10 × 0.04 = 1.44. The extra 0.001 s makes sure the
  // tenth step falls inside the wait.
  settleLook(0.02 * 10 + 0.001);
  EXPECT_NEAR(zoom(), 1.44f, 1e-4f);
  settleLook(3.0);
  // At 0.04 a step the whole range of 4 takes 100 steps, about 2 s, so 3 s runs into the limit.
  // The comparison is exact because the last step must land on 5 and not overshoot it by a
  // rounding error.
  EXPECT_EQ(zoom(), 5.0f);

  // Another call of the screen's stays pending over a release.
  bool otherRan = false;
  // It is scheduled under the same owner as the screen's own calls but with a different name, so a
  // release that cancelled everything of that owner would lose it. It falls due 0.5 s from here,
  // within the 0.1 s and 0.5 s waits that follow.
  foundation::RunLoop::main().after(
      0.5, [&otherRan] { otherRan = true; }, screen.get(), "other");
  screen->onZoomOut();
  settleLook(0.1);
  const float released = zoom();
  EXPECT_LT(released, 5.0f);
  screen->onStopZooming();
  EXPECT_EQ(screen->fZoomSpeedFac, 1.0f);
  settleLook(0.5);
  // Equality after another half second proves that the ramp has stopped, as it would have made
  // about 25 more steps in that time.
  EXPECT_EQ(zoom(), released);
  EXPECT_TRUE(otherRan);
  screen->onZoomOut();
  settleLook(3.0);
  // The lower limit is met as exactly as the upper one.
  EXPECT_EQ(zoom(), 1.0f);
}

// The interface's zoom buttons ramp while held down and stop when let go.
TEST_F(Toolbar, TheZoomButtonsRampWhileHeld) {
  showScreen();
  std::shared_ptr<ui::Button> zoomIn;
  // The button is found by its image, walking the whole view tree. The walker is a std::function
  // because a lambda cannot call itself by its own name.
  std::function<void(const std::shared_ptr<ui::View>&)> find = [&](const std::shared_ptr<ui::View>& view) {
    if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
        button && button->imageForState(ui::ControlState::Normal) == ui::Image::imageNamed("camera_zoom_in.png"))
      zoomIn = button;
    for (const auto& sub : view->subviews()) find(sub);
  };
  find(screen->view());
  ASSERT_NE(zoomIn, nullptr);
  zoomIn->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
  settleLook(0.2);
  const float held = zoom();
  // In 0.2 s the ramp makes its first step and about ten more, reaching roughly 1.44, so 1.3
  // leaves room for a step or two of timing.
  EXPECT_GT(held, 1.3f);
  zoomIn->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  settleLook(0.2);
  EXPECT_EQ(zoom(), held);
}

// ---- smart and advanced ----------------------------------------------------------------------

TEST_F(Toolbar, SmartModeTurnsTheToolbarAndTheModeFlagFollowsHalfASecondLater) {
  showScreen();
  ASSERT_TRUE(screen->m_bAdvancedMode);
  screen->onSmart(nullptr);
  // The two waits, 0.45 s and then 0.06 s, bracket the half second after which the flag changes.
  settleLook(0.45);
  EXPECT_TRUE(screen->m_bAdvancedMode) << "nothing animates, yet the flag waits 0.5 s";
  settleLook(0.06);
  EXPECT_FALSE(screen->m_bAdvancedMode);
  wait(0.7);
  // Smart mode is stored as mode index -1, while advanced mode comes back to index 0 below.
  EXPECT_EQ(control->m_iCurModeIndex.load(), -1);

  // Smart in smart mode does nothing.
  settleLook(0.6);
  screen->onSmart(nullptr);
  wait(1.2);
  EXPECT_FALSE(screen->m_bSwitchingFilters);
  EXPECT_FALSE(screen->m_bAdvancedMode);

  screen->onAdvance(nullptr);
  wait(1.2);
  EXPECT_TRUE(screen->m_bAdvancedMode);
  EXPECT_EQ(control->m_iCurModeIndex.load(), 0);
}

// Smart, then advanced just before the first wipe has ended: the first wipe's end must not
// clear what the second still needs, and the screen ends idle in mode 0.
TEST_F(Toolbar, SmartThenAdvancedWithinTheWipeEndsIdleInModeZero) {
  showScreen();
  screen->onSmart(nullptr);
  // A mode wipe holds for 0.1 s and slides for 0.5 s. At 0.52 s the flag has changed, but the
  // first wipe still has 0.08 s to go, which is the narrow window this test needs.
  wait(0.52);  // the smart bar's flag has changed; the wipe runs until 0.6 s
  ASSERT_FALSE(screen->m_bAdvancedMode);
  ASSERT_TRUE(screen->m_bSwitchingFilters);
  screen->onAdvance(nullptr);
  // This is 0.67 s after the first tap, past that wipe's end at 0.6 s, while the second wipe runs
  // until 0.52 + 0.6 = 1.12 s. The busy flag, the frozen look and the visible container are shared
  // by both wipes, so all three must still be set.
  wait(0.15);  // past the first wipe's end
  EXPECT_TRUE(screen->m_bSwitchingFilters) << "the second wipe is still on its way";
  EXPECT_TRUE(control->m_bShouldProcessLast);
  EXPECT_FALSE(switchContainer()->isHidden());
  // Now 1.27 s after the first tap, so the second wipe and its own flag change at 1.02 s are both
  // over.
  wait(0.6);
  EXPECT_FALSE(screen->m_bSwitchingFilters);
  EXPECT_FALSE(control->m_bShouldProcessLast);
  EXPECT_TRUE(switchContainer()->isHidden());
  EXPECT_EQ(control->m_iCurModeIndex.load(), 0);
  EXPECT_TRUE(screen->m_bAdvancedMode);
}

// ---- wipes -----------------------------------------------------------------------------------

struct WipeCase {
  const char* name;
  bool mode;
  int index;
  double hold;
  const char* key;
};

class Wipe : public Toolbar, public ::testing::WithParamInterface<WipeCase> {
 protected:
  // Modes and filters have separate entry points but share the wipe, so one test body can cover
  // both.
  void switchTo() {
    if (GetParam().mode) {
      screen->switchMode(GetParam().index);
    } else {
      screen->switchFilter(GetParam().index);
    }
  }
};

TEST_P(Wipe, HoldsThePreviousLookThenWipesItAwayAndStoresTheIndexAsItStarts) {
  showScreen();
  const WipeCase& c = GetParam();
  // The stored wish is to show the grid while the view is hidden by hand, so its state after the
  // wipe tells whether the switch put it back.
  foundation::UserDefaults::standard()->setObject("GridStatues", foundation::Value(true));
  screen->ui_imgviewGrid->setHidden(true);
  // No case switches to 4, so the moment the stored index changes is visible in every case.
  foundation::UserDefaults::standard()->setInteger(c.key, 4);
  switchTo();
  EXPECT_TRUE(screen->m_bSwitchingFilters);
  // The look is frozen on the video queue, so that queue has to be drained before the renderer's
  // state can be checked.
  drain();
  EXPECT_TRUE(control->m_bShouldProcessLast);
  EXPECT_EQ(control->m_render->m_fTime.load(), 0.0f);
  // Stopping 0.03 s short of the hold and going on for 0.06 s below brackets the start of the
  // slide: 0.07 s and 0.13 s for a mode, 0.47 s and 0.53 s for a filter.
  settleLook(c.hold - 0.03);
  EXPECT_EQ(foundation::UserDefaults::standard()->integerForKey(c.key), 4) << "held";

  // The toggle and the strip buttons are refused meanwhile.
  const int position = processor()->m_AVCaptureDevicePosition();
  // Moving the last action two seconds back rules out the one-second limit between taps, so a
  // refusal here can come only from the wipe in progress.
  screen->m_dateLastAction -= 2;
  screen->onToggleCam(nullptr);
  EXPECT_EQ(processor()->m_AVCaptureDevicePosition(), position);
  EXPECT_FALSE(screen->m_bToggleCams);
  screen->m_dateLastAction -= 2;
  screen->onToggleFilters();
  EXPECT_FALSE(screen->m_bToggleFilters);

  settleLook(0.06);
  EXPECT_EQ(foundation::UserDefaults::standard()->integerForKey(c.key), c.index) << "stored as the wipe starts";
  EXPECT_FALSE(switchContainer()->isHidden());
  EXPECT_TRUE(screen->m_bSwitchingFilters);
  // The slide takes 0.5 s, so this ends 0.03 s after it: at 0.63 s for a mode and 1.03 s for a
  // filter.
  settleLook(0.5);
  EXPECT_TRUE(switchContainer()->isHidden());
  EXPECT_FALSE(control->m_bShouldProcessLast);
  EXPECT_FALSE(screen->m_bSwitchingFilters);
  EXPECT_EQ(screen->ui_imgviewGrid->isHidden(), !c.mode) << "only a mode switch puts the grid back";
  if (c.mode) {
    // The focus icon belongs to mode 0, so the ModeZero case expects it on and ModeThree expects
    // it off.
    EXPECT_EQ(KOGLRenderModel::sharedObject()->m_bShowFocusIcon(), c.index == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Wipe,
                         ::testing::Values(WipeCase{"ModeThree", true, 3, 0.1, "ModeIndexNumber"},
                                           WipeCase{"ModeZero", true, 0, 0.1, "ModeIndexNumber"},
                                           WipeCase{"FilterFive", false, 5, 0.5, "FilterIndexNumber"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Toolbar, IndexesOutsideTheListsAreRefused) {
  showScreen();
  // Both values lie just outside the range. Index -1 is left out because it stands for smart mode,
  // whereas for filters it is already out of range.
  for (int mode : {-2, 8}) screen->switchMode(mode);
  for (int filter : {-1, control->m_KRenderParamControl->filterCount()}) screen->switchFilter(filter);
  EXPECT_FALSE(screen->m_bSwitchingFilters);
  // Longer than the longest wipe, 0.5 s of hold plus 0.5 s of slide, so one that was started by
  // mistake would have shown itself.
  wait(1.2);
  EXPECT_FALSE(control->m_bShouldProcessLast);
  // A key that was not written at all is as good as one holding another index; what must not be
  // there is the refused 8.
  EXPECT_FALSE(foundation::UserDefaults::standard()->hasObject("ModeIndexNumber") &&
               foundation::UserDefaults::standard()->integerForKey("ModeIndexNumber") == 8);
}

// ---- torch and camera toggle ------------------------------------------------------------------

TEST_F(Toolbar, TwoTapsWithinASecondSwitchOnce) {
  showScreen();
  ASSERT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionBack);
  // Backdated so that nothing done while the screen was set up can count as a recent tap.
  screen->m_dateLastAction -= 2;
  screen->onToggleCam(nullptr);
  EXPECT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionFront);
  EXPECT_TRUE(screen->m_bToggleCams);
  settleLook(0.6);
  // The flip itself is over by now, so the refusal of the next tap comes from the time limit and
  // not from this flag.
  EXPECT_FALSE(screen->m_bToggleCams);
  screen->onToggleCam(nullptr);  // 0.6 s later: within the toggle's second
  EXPECT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionFront);
  settleLook(0.5);
  // This tap comes 1.1 s after the accepted one but just 0.5 s after the refused one. That it
  // works shows that a refused tap does not start the second again.
  screen->onToggleCam(nullptr);
  EXPECT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionBack);
}

struct ToggleGuard {
  const char* name;
  // Puts the screen into one busy state by setting a single flag or selection, so each case tests
  // one guard by itself.
  std::function<void(QDCameraController&)> block;
};

class ToggleRefused : public Toolbar, public ::testing::WithParamInterface<ToggleGuard> {};

TEST_P(ToggleRefused, WhileBusy) {
  showScreen();
  GetParam().block(*screen);
  // With the time limit out of the way, the state set by the case is the one reason left to refuse
  // the tap.
  screen->m_dateLastAction -= 2;
  screen->onToggleCam(nullptr);
  EXPECT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionBack);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToggleRefused,
    ::testing::Values(ToggleGuard{"StripAnimating", [](QDCameraController& s) { s.m_bToggleFilters = true; }},
                      ToggleGuard{"Toggling", [](QDCameraController& s) { s.m_bToggleCams = true; }},
                      ToggleGuard{"Wiping", [](QDCameraController& s) { s.m_bSwitchingFilters = true; }},
                      ToggleGuard{"SettingsSelected",
                                  [](QDCameraController& s) { s.ui_btSetting->setSelected(true); }}),
    [](const auto& param) { return std::string(param.param.name); });

// Here the busy state comes from a real recording instead of a flag set by hand.
TEST_F(Toolbar, TheToggleIsRefusedWhileRecording) {
  showScreen();
  beginRecording();
  frames(5);
  screen->m_dateLastAction -= 2;
  screen->onToggleCam(nullptr);
  EXPECT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionBack);
  frames(20);
  endRecording();
}

TEST_F(Toolbar, TheTorchButtonFollowsTheDeviceAfterPauseStopAndToggle) {
  showScreen();
  const auto& torch = screen->ui_btFlashToggle;
  screen->onToggleFlash(nullptr);
  EXPECT_EQ(processor()->torchMode(), 1);
  EXPECT_TRUE(torch->isSelected());
  // Out of step (another control changed the torch): each of these puts the button right.
  processor()->setTorchMode(0);
  screen->forcePausingRecording();
  EXPECT_FALSE(torch->isSelected());
  processor()->setTorchMode(1);
  screen->forceStoppingRecording();
  EXPECT_TRUE(torch->isSelected());
  screen->viewWillAppear(false);
  settleLook(0.6);
  screen->m_dateLastAction -= 2;
  screen->onToggleCam(nullptr);
  // The expected value is read from the device, so the check holds whichever state the camera
  // switch leaves the torch in.
  EXPECT_EQ(torch->isSelected(), processor()->torchMode() == 1);
}

}  // namespace

// One device and the way it is held, with the torch button's expected state for each camera and
// the preview's resting direction.
struct FlipCase {
  const char* name;
  foundation::Idiom idiom;
  int orientation;
  // The torch button after the switch to the front camera, and after the switch back.
  bool torchHiddenFront;
  bool torchHiddenBack;
  // The sign of the preview's resting x scale, with y taking the opposite sign: 1 rests at (1, -1)
  // and -1 at (-1, 1), which is the half turn of a tablet held the other way.
  float e;
};

class CameraFlip : public Toolbar, public ::testing::WithParamInterface<FlipCase> {
 protected:
  // The idiom is set in the constructor because that runs before the fixture's SetUp, so the
  // application is configured before anything is built on it.
  CameraFlip() { appOptions.idiom = GetParam().idiom; }
};

TEST_P(CameraFlip, TheTorchButtonFollowsTheCameraAndThePreviewEndsAtRest) {
  const FlipCase& c = GetParam();
  media::DeviceOrientation::set(c.orientation);
  showScreen();
  const auto& torch = screen->ui_btFlashToggle;
  // A tablet rests with the button hidden; a phone with it shown.
  screen->resetFuncBt();
  EXPECT_EQ(torch->isHidden(), c.idiom == foundation::Idiom::Tablet);
  // Hidden for a moment by someone else (as the interface file has it before the tool buttons
  // are set): the switch still decides by the camera it switches to.
  torch->setHidden(true);
  screen->m_dateLastAction -= 2;
  screen->onToggleCam(nullptr);
  ASSERT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionFront);
  EXPECT_EQ(torch->isHidden(), c.torchHiddenFront);
  EXPECT_TRUE(control->m_render->m_bFlipView) << "the front camera is mirrored";
  EXPECT_TRUE(control->m_bStopGPUProcess) << "the preview holds its picture in the first half";
  // Just past the first half of the flip, when the picture runs again; the 0.3 s that follow let
  // the second half finish.
  settleLook(0.26);
  EXPECT_FALSE(control->m_bStopGPUProcess);
  settleLook(0.3);
  // The perspective stays in the resting transform, so a plain scale would not compare equal. It
  // is built first and scaled afterwards, since the two steps cannot be swapped without changing
  // the matrix.
  const Transform3D rest = Transform3D::scale(Transform3D::makePerspective(700), c.e, -c.e, 1);
  EXPECT_EQ(screen->m_KOGLViewMain()->layer()->transform(), rest);
  EXPECT_EQ(screen->ui_btRecord->layer()->transform(), Transform3D::identity());
  // A recording's end puts the tool buttons back: the front camera has no torch to show.
  screen->resetFuncBt();
  EXPECT_EQ(torch->isHidden(), c.torchHiddenFront);

  // Together with the 0.56 s above this makes 1.16 s since the first tap, so the second one passes
  // the time limit without being backdated.
  settleLook(0.6);
  screen->onToggleCam(nullptr);
  ASSERT_EQ(processor()->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionBack);
  EXPECT_EQ(torch->isHidden(), c.torchHiddenBack);
  EXPECT_FALSE(control->m_render->m_bFlipView);
  // Lets the second flip run out before the fixture takes the screen down.
  settleLook(0.6);
}

INSTANTIATE_TEST_SUITE_P(Table, CameraFlip,
                         ::testing::Values(FlipCase{"Phone", foundation::Idiom::Phone,
                                                    media::kDeviceOrientationLandscapeLeft, true, false, 1},
                                           FlipCase{"Tablet", foundation::Idiom::Tablet,
                                                    media::kDeviceOrientationLandscapeLeft, true, true, 1},
                                           FlipCase{"TabletTurned", foundation::Idiom::Tablet,
                                                    media::kDeviceOrientationLandscapeRight, true, true, -1}),
                         [](const auto& param) { return std::string(param.param.name); });

namespace {

// ---- focus and exposure ----------------------------------------------------------------------

struct LabelCase {
  const char* name;
  const char* machine;
  bool focusLock;
  bool exposureLock;
  const char* label;  // nullptr: hidden
};

class AEAFLabel : public Toolbar, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(AEAFLabel, TellsTheLocks) {
  const LabelCase& c = GetParam();
  // The name has to be in force before the screen is built, and the fixture's TearDown removes it
  // again.
  foundation::Device::setMachineName(std::string(c.machine));
  showScreen();
  const KOGLPoint point{0.5f, 0.5f};
  // Exposure is locked before focus, so with both locks the focus call is the last to update the
  // label and must take the earlier lock into account.
  if (c.exposureLock) screen->tapToExposeAndLock(point);
  if (c.focusLock) screen->tapToFocusAndLock(point);
  if (!c.exposureLock && !c.focusLock) screen->tapToFocus(point);
  const auto label = screen->ui_labelAEAF.lock();
  if (!c.label) {
    EXPECT_TRUE(label->isHidden());
    // A hidden label has no expected text, and the null pointer must not reach the string
    // comparison below.
    return;
  }
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), c.label);
}

// The machine matters when both locks are held: iPhone4,1 names both, iPad2,1 names exposure
// alone. With focus as the single lock, iPad2,1 does say AF Lock.
INSTANTIATE_TEST_SUITE_P(Table, AEAFLabel,
                         ::testing::Values(LabelCase{"BothLocked", "iPhone4,1", true, true, "AE/AF Lock"},
                                           LabelCase{"BothLockedOnCode21", "iPad2,1", true, true, "AE Lock"},
                                           LabelCase{"ExposureLocked", "iPhone4,1", false, true, "AE Lock"},
                                           LabelCase{"FocusLocked", "iPad2,1", true, false, "AF Lock"},
                                           LabelCase{"NoLock", "iPhone4,1", false, false, nullptr}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Toolbar, APlainFocusTapReturnsToContinuousFocusExceptWhileRecording) {
  showScreen();
  screen->tapToFocusAndLock({0.2f, 0.2f});
  EXPECT_TRUE(screen->m_bAFLock);
  // As these checks use the modes, 0 is locked focus, 1 is a single auto focus and 2 is continuous
  // focus.
  EXPECT_EQ(processor()->focusMode(), 0);
  screen->tapToFocus({0.3f, 0.3f});
  EXPECT_FALSE(screen->m_bAFLock);
  // The return to continuous focus comes with a delay after the tap, so it is awaited here. The
  // same wait during the recording below shows that no such return happens there.
  settleLook(0.6);
  EXPECT_EQ(processor()->focusMode(), 2);

  beginRecording();
  EXPECT_EQ(processor()->focusMode(), 1) << "recording runs with single auto focus";
  processor()->setFocusMode(1);
  screen->tapToFocus({0.4f, 0.4f});
  settleLook(0.6);
  EXPECT_EQ(processor()->focusMode(), 1) << "the tap's focus stays while recording";
  endRecording();
}

// ---- library, playback, server environments --------------------------------------------------

TEST_F(Toolbar, TheLibraryStopsCaptureAndItsDismissalResetsTheCounterAndRestartsCapture) {
  showScreen();
  // Raises the counter of saved movies first, so that the zero after the dismissal is a change and
  // not the starting value.
  screen->popQuickSavedMovieNum();
  settleLook(0.6);
  screen->onPreview();
  settleLook(1.0);
  const auto library = std::dynamic_pointer_cast<KVideoManagerController>(screen->presentedViewController());
  ASSERT_NE(library, nullptr);
  // The library and live capture do not run together: opening stops the session, and the dismissal
  // callback has to start it again.
  EXPECT_FALSE(sessionRunning());
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  ASSERT_NE(library->m_marrData(), nullptr);
  EXPECT_EQ(library->m_delegate().get(), static_cast<KVideoManagerControllerDelegate*>(screen.get()));
  // The delegate's callbacks are optional, so the screen must report this one as implemented for
  // the library to rely on it.
  EXPECT_TRUE(screen->respondsTo(KVideoManagerControllerDelegate::Callback::DidDismissVideoManager));

  library->dismissViewControllerAnimated(false);
  settleLook(0.1);
  // The test calls the delegate callback itself, and the drain after it lets the restart of
  // capture finish before the session is checked.
  screen->didDismissVideoManager();
  drain();
  EXPECT_EQ(screen->m_iCapNum, 0);
  EXPECT_TRUE(screen->ui_imgviewCapNum.lock()->superview()->isHidden());
  EXPECT_TRUE(sessionRunning());
}

// In still-picture mode the library lists the pictures taken, not the recordings' last frame.
TEST_F(Toolbar, TheLibraryInStillPictureModeListsThePicturesTaken) {
  showScreen();
  const std::string folder = KNSVideoProcessor::getPhotoGalleryFolder();
  const auto picture = std::make_shared<ui::Image>(8, 8);
  // The pictures are written in reverse order so that a sorted list differs from the order of
  // writing, and the last captured frame is added as the file that must be left out.
  for (const char* name : {"b.png", "a.png", kLastCapturedFrameFileName}) {
    const auto bytes = picture->pngData();
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  processor()->setM_bCapturePicMode(true);
  settleLook(0.6);
  screen->onPreview();
  settleLook(1.0);
  const auto library = std::dynamic_pointer_cast<KVideoManagerController>(screen->presentedViewController());
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->m_bPhotoGallery());
  const std::vector<std::string> expected{KNSMediaFiles::fileURL(folder + "/a.png"),
                                          KNSMediaFiles::fileURL(folder + "/b.png")};
  // Comparing the whole list checks the order, the URL form and the absence of the last captured
  // frame in one go.
  EXPECT_EQ(*library->m_marrPhotoURLs(), expected);
}

// A picture saved from the library joins the album, under a new name when its own is taken; a
// file that is no picture is not taken.
TEST_F(Toolbar, SavingAPictureAddsItToTheAlbum) {
  showScreen();
  const std::string path = KNSVideoProcessor::getPhotoGalleryFolder() + "/photo.png";
  const auto bytes = std::make_shared<ui::Image>(8, 8)->pngData();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string text = KNSVideoProcessor::getPhotoGalleryFolder() + "/note.png";
  // The name ends in .png but the content is text, so the refusal has to come from the content.
  // The temporary stream closes at the end of the statement, which puts the text on disk before
  // the save reads it.
  std::ofstream(text) << "not a picture";
  EXPECT_TRUE(screen->respondsTo(KVideoManagerControllerDelegate::Callback::SaveToCameraRollWithPhoto));
  screen->saveToCameraRollWithPhoto(path);
  // The second save of the same file must not overwrite the first; it takes the next free name,
  // photo-2.png.
  screen->saveToCameraRollWithPhoto(path);
  screen->saveToCameraRollWithPhoto(text);
  const std::string album = media::PhotoAlbum::folderPath();
  EXPECT_TRUE(std::filesystem::exists(album + "/photo.png"));
  EXPECT_TRUE(std::filesystem::exists(album + "/photo-2.png"));
  EXPECT_FALSE(std::filesystem::exists(album + "/note.png"));
  // A movie path is for the album's movie save, which the library does itself.
  screen->saveToCameraRollWithFile(path);
  // photo-3.png is the name a third save would have taken, so its absence shows that this call
  // added nothing.
  EXPECT_FALSE(std::filesystem::exists(album + "/photo-3.png"));
}

TEST_F(Toolbar, TheLibraryIsNotOpenedWhileRecording) {
  showScreen();
  beginRecording();
  settleLook(0.6);
  screen->onPreview();
  settleLook(0.5);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  // Opening the library would have stopped the session, and the recording with it, so capture must
  // still be running.
  EXPECT_TRUE(sessionRunning());
  endRecording();
}

TEST_F(Toolbar, PlaybackBeforeTheFirstMovieDoesNothingAndAfterItPlaysTheMovie) {
  showScreen();
  screen->onPlayback(nullptr);
  settleLook(0.5);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_EQ(screen->m_MPMoviePlayerViewController, nullptr);

  recordFor(1.0);
  // The movie is finished after the recording has been told to stop, so playback has to wait for
  // that before there is anything to play.
  letTheStopFinish();
  screen->onPlayback(nullptr);
  settleLook(0.5);
  EXPECT_NE(std::dynamic_pointer_cast<media::MoviePlayerViewController>(screen->presentedViewController()), nullptr);
}

TEST_F(Toolbar, TheServerEnvironmentScreenDismissesItself) {
  showScreen();
  screen->onChangeServerEnviro(nullptr);
  settleLook(1.0);
  const auto environments = std::dynamic_pointer_cast<KUIServerEnvironmentSwitch>(screen->presentedViewController());
  ASSERT_NE(environments, nullptr);
  environments->backButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  // A second tap arrives before the first dismissal has had any time to run; the screen must still
  // end up with nothing presented.
  environments->backButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  settleLook(1.0);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(Toolbar, ThePitchButtonsSelectOne) {
  showScreen();
  // Low is selected first so that choosing high has an earlier selection to clear.
  screen->onLowPitch(nullptr);
  screen->onHighPitch(nullptr);
  EXPECT_FALSE(screen->ui_btLowPitch->isSelected());
  EXPECT_FALSE(screen->ui_btMediumPitch->isSelected());
  EXPECT_TRUE(screen->ui_btHighPitch->isSelected());
}

}  // namespace
}  // namespace camerascreen
