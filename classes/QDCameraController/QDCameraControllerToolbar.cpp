// The camera screen's toolbar: the zoom ramp, the strip, settings and capture-quality buttons,
// smart and advanced mode, the video library and playback, the torch and the camera toggle, and
// the small actions of the interface file.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "KHDSelectView.h"
#include "KUserPreferenceView.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KUIServerEnvironmentSwitch/KUIServerEnvironmentSwitch.h"
#include "QDCameraController.h"
#include "TransitionView.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"

namespace {

using ui::Transform3D;

// Multiplied by fZoomSpeedFac, which onZoomIn and onZoomOut both set to 2 before stepping, so a
// held button moves the scale by 0.04 per step, from 1.00 to 1.04 to 1.08.
constexpr float kZoomStep = 0.02f;
constexpr float kMinZoom = 1.0f;
constexpr double kStripResendSeconds = 0.5;
constexpr double kToolbarTurnSeconds = 0.5;
// The cube's turn towards the smart bar and back.
constexpr int kTurnToSmart = 2;
constexpr int kTurnToAdvanced = 3;
constexpr double kRecordEndFadeSeconds = 0.25;
constexpr double kFlipHalfSeconds = 0.25;
// Equal to both flip halves together (0.25 + 0.25), so the busy flag drops at about the time the
// preview is back at rest. Change it along with kFlipHalfSeconds.
constexpr double kToggleBusySeconds = 0.5;
constexpr float kFlipPerspectiveDistance = 700;
// These names, paired with the controller, identify pending calls on the main run loop. They have
// to stay distinct, or cancelling one kind of call would drop another.
constexpr const char* kZoomCall = "zoom";
constexpr const char* kStripResendCall = "stripResend";
constexpr const char* kReenableToggleCall = "reenableToggleCam";

// Actions of the interface files, beside the record and done actions of set-up.
const auto kToolbarActions = ui::InterfaceClass<QDCameraController>()
                                 .action("onPauseRecording", &QDCameraController::onPauseRecording)
                                 .action("onZoomIn", &QDCameraController::onZoomIn)
                                 .action("onZoomOut", &QDCameraController::onZoomOut)
                                 .action("onStopZooming", &QDCameraController::onStopZooming)
                                 .action("onToggleFilters", &QDCameraController::onToggleFilters)
                                 .action("onDIY", &QDCameraController::onDIY)
                                 .action("onSetting", &QDCameraController::onSetting)
                                 .action("onHD", &QDCameraController::onHD)
                                 .action("onSmart", &QDCameraController::onSmart)
                                 .action("onAdvance", &QDCameraController::onAdvance)
                                 .action("onPreview", &QDCameraController::onPreview)
                                 .action("onInfoBackground", &QDCameraController::onInfoBackground)
                                 .action("onRecordEndContinue", &QDCameraController::onRecordEndContinue)
                                 .action("onPlayback", &QDCameraController::onPlayback)
                                 .action("onLowPitch", &QDCameraController::onLowPitch)
                                 .action("onMediumPitch", &QDCameraController::onMediumPitch)
                                 .action("onHighPitch", &QDCameraController::onHighPitch)
                                 .action("onChangeServerEnviro", &QDCameraController::onChangeServerEnviro)
                                 .action("onToggleFlash", &QDCameraController::onToggleFlash)
                                 .action("onToggleCam", &QDCameraController::onToggleCam);

// The base of every preview transform in the flip, the resting one included, so the depth effect
// does not jump between the two halves.
Transform3D flipPerspective() { return Transform3D::makePerspective(kFlipPerspectiveDistance); }

// The still pictures taken, as file URLs in name order: the files of "captured_photos" but the
// recordings' last frame.
std::vector<std::string> capturedPhotoURLs() {
  std::vector<std::string> paths;
  // With an error code the iterator does not throw: a folder that is absent or unreadable gives
  // the end iterator at once, and the result is an empty list.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(KNSVideoProcessor::getPhotoGalleryFolder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    // Kept apart from ec, so that an entry whose type cannot be read is skipped by itself instead
    // of ending the whole walk.
    std::error_code kind;
    if (it->is_regular_file(kind) && it->path().filename() != kLastCapturedFrameFileName)
      paths.push_back(it->path().string());
  }
  // Directory iteration has no defined order. The sort compares characters, not numbers, so "10"
  // comes before "9".
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> urls;
  for (const auto& path : paths) urls.push_back(KNSMediaFiles::fileURL(path));
  return urls;
}

}  // namespace

// ---- zoom ---------------------------------------------------------------------------------------

void QDCameraController::onZoomIn() {
  // Set on each step, because the ramp comes back through this method; onStopZooming puts the
  // factor back to 1.
  fZoomSpeedFac = 2.0f;
  zoomStep(+1);
}

void QDCameraController::onZoomOut() {
  fZoomSpeedFac = 2.0f;
  zoomStep(-1);
}

// One step of the zoom ramp, +1 for in and -1 for out. It changes the renderer's scale and then
// queues the next step itself, so a single call keeps zooming until a limit is reached or
// onStopZooming cancels the queued step.
void QDCameraController::zoomStep(float direction) {
  const std::shared_ptr<KOGLRender> render = m_KCameraRenderControl ? m_KCameraRenderControl->m_render : nullptr;
  if (!render) return;
  float zoom = render->m_shScacleFac;
  // Already at the limit in this direction: nothing is written and no further step is queued.
  if (direction > 0 ? zoom >= kMaxZoom : zoom <= kMinZoom) return;
  zoom += direction * fZoomSpeedFac * kZoomStep;
  // A step that would overshoot lands exactly on the limit and ends the ramp. Zooming out from
  // 1.03 gives 0.99, which becomes 1.00, and no next step follows.
  const bool ends = direction > 0 ? zoom > kMaxZoom : zoom < kMinZoom;
  if (ends) zoom = direction > 0 ? kMaxZoom : kMinZoom;
  render->m_shScacleFac = zoom;
  render->m_bShScacleFac = true;
  if (ends) return;
  // Queued under this controller and kZoomCall, the pair that onStopZooming cancels. The weak
  // reference lets the screen go away while a step is still waiting.
  foundation::RunLoop::main().after(
      kZoomStepSeconds,
      [weak = weakSelf(), direction] {
        if (const auto screen = weak.lock()) direction > 0 ? screen->onZoomIn() : screen->onZoomOut();
      },
      this, kZoomCall);
}

void QDCameraController::onStopZooming() {
  fZoomSpeedFac = 1.0f;
  // Only the ramp's own steps: the blink, the glow and the rest stay pending.
  foundation::RunLoop::main().cancelPrevious(this, kZoomCall);
}

// ---- the strips, settings and capture quality -----------------------------------------------

void QDCameraController::onToggleFilters() { openStrip(false); }

void QDCameraController::onDIY(ui::Responder*) { openStrip(true); }

// Shared by both strip buttons: filters true means the strip of ui_btDIY, false that of
// ui_btToggleFilters. If the other strip is open, it is closed and this call is repeated later; if
// this one is open, it is closed; otherwise it is opened. The buttons' selected state tells which
// strip is open.
void QDCameraController::openStrip(bool filters, bool resent) {
  if (m_bAnimatingRecordorStop) return;
  if (!resent && !acceptAction()) return;
  if (m_bToggleCams || m_bToggleFilters || m_bSwitchingFilters) return;
  // Holds off further strip presses and the camera toggle. Nothing in this method clears it, and
  // the resent call passes the same check above, so it has to be down again before
  // kStripResendSeconds have gone by.
  m_bToggleFilters = true;
  onInfoBackground(nullptr);
  const std::shared_ptr<ui::Button>& own = filters ? ui_btDIY : ui_btToggleFilters;
  const std::shared_ptr<ui::Button>& other = filters ? ui_btToggleFilters : ui_btDIY;
  if (other && other->isSelected()) {
    // The open strip goes first; this one opens once it has gone. The second send belongs to
    // this press, so the press's own stamp does not hold it back.
    removeFilterPreview();
    // Leaves at most one resend waiting, so the strip asked for last is the one that opens.
    foundation::RunLoop::main().cancelPrevious(this, kStripResendCall);
    foundation::RunLoop::main().after(
        kStripResendSeconds,
        [weak = weakSelf(), filters] {
          const auto screen = weak.lock();
          if (!screen) return;
          screen->openStrip(filters, true);
        },
        this, kStripResendCall);
    return;
  }
  if (own && own->isSelected()) {
    removeFilterPreview();
    return;
  }
  // Comes after the two isSelected checks, since it wipes the very state they read.
  deselectAllToolBarButtons();
  addFilterPreviewOfDiy(filters);
}

void QDCameraController::onSetting(ui::Responder*) {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  // The settings stay shut during a recording and, by the next check, while the camera is being
  // switched.
  if (processor && processor->isRecording()) return;
  if (m_bToggleCams) return;
  if (!acceptAction()) return;
  onInfoBackground(nullptr);
  // Taken from whether the menu is attached to a parent view, not from the button, and read before
  // the menu is added or removed. The same value then drives both the menu and the button's new
  // state.
  const bool open = m_KUserPreferenceView && m_KUserPreferenceView->superview();
  deselectAllToolBarButtons();
  if (open) {
    removePreferenceMenu();
  } else {
    addPreferenceMenu();
  }
  if (ui_btSetting) ui_btSetting->setSelected(!open);
}

void QDCameraController::onHD(ui::Responder*) {
  onInfoBackground(nullptr);
  // Same pattern as onSetting: the view's attachment decides between opening and closing, and the
  // button is set last because deselectAllToolBarButtons has just cleared it.
  const bool open = m_KHDSelectView && m_KHDSelectView->superview();
  deselectAllToolBarButtons();
  if (open) {
    removeHDSelection();
  } else {
    addHDSelection();
  }
  if (ui_btHD) ui_btHD->setSelected(!open);
}

// Clears button states and leaves the open panels alone; callers remove those themselves. As
// openStrip and onToggleCam take a selected button to mean an open panel, read any state you need
// before calling this.
void QDCameraController::deselectAllToolBarButtons() {
  for (const auto& button : {ui_btToggleFilters, ui_btDIY, ui_btHD, ui_btInfo, ui_btReview, ui_btSetting})
    if (button) button->setSelected(false);
}

// Also called directly with a null sender by the other toolbar actions, so the argument must stay
// unused.
void QDCameraController::onInfoBackground(ui::Responder*) {
  if (ui_viewIntro) ui_viewIntro->setHidden(true);
}

// ---- smart and advanced mode --------------------------------------------------------------------

void QDCameraController::onSmart(ui::Responder*) {
  if (!m_bAdvancedMode) return;
  turnToolbar(true);
}

void QDCameraController::onAdvance(ui::Responder*) {
  if (m_bAdvancedMode) return;
  turnToolbar(false);
}

void QDCameraController::turnToolbar(bool smart) {
  if (const auto panel = std::dynamic_pointer_cast<TransitionView>(ui_viewTransitionPanel)) {
    panel->replaceSubviewInCube(smart ? ui_viewSettingBarSmart : ui_viewSettingBar,
                                smart ? kTurnToSmart : kTurnToAdvanced, static_cast<float>(kToolbarTurnSeconds));
  }
  // Mode -1 is the lowest that switchMode accepts. Mode 0 is the one for which it shows the focus
  // icon, so the icon appears in advanced mode and goes away in smart mode.
  switchMode(smart ? -1 : 0);
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    // A random piece starts only if none has been chosen. The player is then set to its beginning,
    // and the effects' time below goes to zero as well, so music and effects start together.
    if (music->m_fileURL().empty()) music->playRandom();
    if (music->m_player()) music->m_player()->setCurrentTime(0);
  }
  if (m_KCameraRenderControl->m_render) m_KCameraRenderControl->m_render->m_fTime = 0.0f;
  if (smart && ui_btToggleFilters && ui_btToggleFilters->isSelected()) onToggleFilters();
  // The mode changes as the cube's turn ends; nothing animates meanwhile.
  ui::View::animateWithDuration(
      kToolbarTurnSeconds, [] {},
      [weak = weakSelf(), smart](bool) {
        // Until this runs, m_bAdvancedMode still names the mode being left.
        if (const auto screen = weak.lock()) screen->m_bAdvancedMode = !smart;
      });
  removeFilterPreview();
  if (smart) onInfoBackground(nullptr);
}

// ---- the library, playback and the small actions ------------------------------------------------

void QDCameraController::onPreview() {
  onInfoBackground(nullptr);
  if (!acceptAction()) return;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor || processor->isRecording()) return;
  ui_btRecord->setEnabled(false);
  // The session stays down while the library is on screen; didDismissVideoManager brings it back
  // through restartSession.
  processor->stopAndTearDownCaptureSession();

  const auto library = KVideoManagerController::create();
  // The library reports back through this delegate: respondsTo says which callbacks are handled,
  // and didDismissVideoManager is the one that gets the camera going again.
  library->setM_delegate(std::static_pointer_cast<QDCameraController>(sharedController()));
  if (processor->m_bCapturePicMode()) {
    library->setM_marrPhotoURLs(std::make_shared<KVideoManagerController::PhotoURLs>(capturedPhotoURLs()));
    library->setM_bPhotoGallery(true);
  } else {
    // When no list of movies can be had, an empty one is passed, so the library still opens.
    auto items = KVideoDataModel::sharedObject()->getAllMovieItems();
    library->setM_marrData(
        std::make_shared<KVideoManagerController::Items>(items.value_or(KVideoManagerController::Items{})));
  }
  library->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
  presentViewController(library, true);

  ui_btRecord->setEnabled(true);
  view()->setAlpha(1);
}

// There is no default case, so a compiler that checks enum switches can point out a newly added
// callback. Until it is listed here, it is answered with false.
bool QDCameraController::respondsTo(Callback callback) const {
  switch (callback) {
    case Callback::DidDismissVideoManager:
    case Callback::SaveToCameraRollWithFile:
    case Callback::SaveToCameraRollWithPhoto:
      return true;
  }
  return false;
}

// Undoes what onPreview left behind: the count of captures starts over, the badge is hidden
// together with its container, and the torn-down session is started again.
void QDCameraController::didDismissVideoManager() {
  m_iCapNum = 0;
  if (const auto badge = ui_imgviewCapNum.lock()) {
    if (const auto container = badge->superview()) container->setHidden(true);
  }
  restartSession();
}

void QDCameraController::saveToCameraRollWithFile(const std::string&) {}

void QDCameraController::saveToCameraRollWithPhoto(const std::string& path) {
  media::MediaError error;
  // An empty result counts as failure, which is logged and not shown to the user.
  if (media::PhotoAlbum::saveImage(path, &error).empty()) KLOG("no photo saved from %s", path.c_str());
}

void QDCameraController::onPlayback(ui::Responder*) {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  const std::string path = processor ? processor->m_strCurrentVideoFile() : std::string();
  // The error code keeps the file check from throwing; a path that cannot be examined is treated
  // as having no movie.
  std::error_code ec;
  // Before the first movie there is nothing to play.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  auto player = media::MoviePlayerViewController::create(path);
  m_MPMoviePlayerViewController = player;
  media::presentMoviePlayerViewControllerAnimated(*this, std::move(player));
}

void QDCameraController::onRecordEndContinue(ui::Responder*) {
  // The camera is restarted before the fade, so the preview is already coming back behind the
  // panel as it disappears.
  restartSession();
  resetPreviewlayer();
  const std::shared_ptr<ui::View> panel = ui_viewRecordEnd;
  if (!panel) return;
  ui::View::animateWithDuration(
      kRecordEndFadeSeconds, [panel] { panel->setAlpha(0); },
      [panel, weak = weakSelf()](bool) {
        // The panel is left with alpha 0 as well as hidden, so whatever shows it next has to
        // restore both.
        panel->setHidden(true);
        if (const auto screen = weak.lock()) screen->checkTorchBt();
      });
}

// Makes the three pitch buttons behave as one choice: each handler clears them all and then
// selects its own.
void QDCameraController::disablePitchButtons() {
  for (const auto& button : {ui_btLowPitch, ui_btMediumPitch, ui_btHighPitch})
    if (button) button->setSelected(false);
}

void QDCameraController::onLowPitch(ui::Responder*) {
  disablePitchButtons();
  if (ui_btLowPitch) ui_btLowPitch->setSelected(true);
}

void QDCameraController::onMediumPitch(ui::Responder*) {
  disablePitchButtons();
  if (ui_btMediumPitch) ui_btMediumPitch->setSelected(true);
}

void QDCameraController::onHighPitch(ui::Responder*) {
  disablePitchButtons();
  if (ui_btHighPitch) ui_btHighPitch->setSelected(true);
}

void QDCameraController::onChangeServerEnviro(ui::Responder*) {
  presentViewController(KUIServerEnvironmentSwitch::create(), true);
}

// ---- torch and camera toggle --------------------------------------------------------------------

void QDCameraController::resetFuncBt() {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;
  if (processor->hasTorch() && ui_btFlashToggle) ui_btFlashToggle->setHidden(foundation::Device::isTablet());
  if (processor->hasMultipleCameras() && ui_btCamToggle) ui_btCamToggle->setHidden(false);
}

// Brings the button in line with the device, where torch mode 1 means on. Needed after a session
// restart or camera change, because onToggleFlash decides from the button and not from the device.
void QDCameraController::checkTorchBt() {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (processor && ui_btFlashToggle) ui_btFlashToggle->setSelected(processor->torchMode() == 1);
}

void QDCameraController::onToggleFlash(ui::Responder*) {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor || !ui_btFlashToggle) return;
  const bool on = ui_btFlashToggle->isSelected();
  processor->setTorchMode(on ? 0 : 1);
  ui_btFlashToggle->setSelected(!on);
}

void QDCameraController::onToggleCam(ui::Responder*) {
  // Uses an interval of its own in place of the default one the other buttons use.
  if (!acceptAction(kCameraToggleDebounceSeconds)) return;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;
  if (m_bToggleFilters || m_bToggleCams || m_bSwitchingFilters || processor->isRecording()) return;
  if (ui_btSetting && ui_btSetting->isSelected()) return;
  // Raised after the last early return, so a refused press cannot leave it set. Until
  // reenableToggleCam clears it, openStrip and onSetting refuse to act.
  m_bToggleCams = true;
  const bool tablet = foundation::Device::isTablet();
  // With -1 both the x and y scales below change sign, which amounts to a half turn of the picture
  // for a tablet held in that orientation.
  const float e =
      tablet && media::DeviceOrientation::current() == media::kDeviceOrientationLandscapeRight ? -1.0f : 1.0f;

  KCameraRenderControl& control = *m_KCameraRenderControl;
  control.m_bStopGPUProcess = true;
  // Has to come before the torch check and the position test below, as both are meant to describe
  // the new camera.
  processor->cameraToggle();
  restartSession();
  // The preview holds its last picture through the first half of the flip.
  control.m_bStopGPUProcess = true;
  checkTorchBt();
  // The torch button follows the camera now in use: the front camera has none, and the tablet
  // never shows it.
  if (ui_btFlashToggle) ui_btFlashToggle->setHidden(tablet || !processor->hasTorch());

  // The preview turns a quarter to a, where it is edge-on, jumps to -a, also edge-on, and turns on
  // to 0. For the front camera that is 0 to 90, then -90 to 0 degrees: one continuous turn, with
  // the jump unseen. The back camera turns the other way.
  const float a = static_cast<float>(
      processor->m_AVCaptureDevicePosition() == media::kCaptureDevicePositionFront ? M_PI / 2 : -M_PI / 2);
  const std::shared_ptr<KOGLView> preview = m_KOGLViewMain();
  const std::shared_ptr<ui::Button> record = ui_btRecord;
  // The preview rests with its y axis mirrored, so the y scale keeps the opposite sign of e here
  // too; the 0.9 draws it slightly smaller at mid-flip.
  const auto turned = [e](float angle) {
    return Transform3D::scale(Transform3D::rotate(flipPerspective(), angle, 0, 1, 0), 0.9f * e, -0.9f * e, 0.9f);
  };
  ui::View::animateWithDuration(
      kFlipHalfSeconds, 0, ui::AnimationOption::LayoutSubviews,
      [preview, record, turned, a, tablet] {
        if (preview) preview->layer()->setTransform(turned(a));
        // The record button slides aside during the first half and returns to its place in the
        // second.
        if (record) record->layer()->setTransform(Transform3D::makeTranslation(tablet ? 400 : 150, 0, 0));
      },
      [weak = weakSelf(), preview, record, turned, a, e](bool) {
        const auto screen = weak.lock();
        if (!screen) return;
        // The new camera's frames appear as the preview turns back in.
        screen->m_KCameraRenderControl->m_bStopGPUProcess = false;
        // Set outside an animation block, so that the second half starts from the opposite edge.
        if (preview) preview->layer()->setTransform(turned(-a));
        ui::View::animateWithDuration(
            kFlipHalfSeconds, 0, ui::AnimationOption::AllowUserInteraction, [preview, record, e] {
              // The resting transform: no rotation, full size, and the same signs as in the turn,
              // so the picture does not flip over at the end.
              if (preview) preview->layer()->setTransform(Transform3D::scale(flipPerspective(), e, -e, 1));
              if (record) record->layer()->setTransform(Transform3D::identity());
            });
      });
  // Runs on its own timer and not from the flip's completion; the weak reference makes it do
  // nothing once the screen is gone.
  foundation::RunLoop::main().after(
      kToggleBusySeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->reenableToggleCam();
      },
      this, kReenableToggleCall);
}

void QDCameraController::reenableToggleCam() { m_bToggleCams = false; }
