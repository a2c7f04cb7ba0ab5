// The camera screen's showing, capture restart, preview orientation, intro, observers of the
// application's and the capture session's lifecycle, and the tablet's turn.

#include <cmath>

#include "KFiltersPreview.h"
#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSessionCategory.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transform3D.h"

namespace {

constexpr int kBackCameraPosition = 1;
constexpr int kFocusModeAutoFocus = 1;
constexpr int kFocusModeContinuousAutoFocus = 2;
constexpr int kExposureModeContinuousAutoExposure = 2;
// Key under which the delayed preview reset is queued, so that a later turn can cancel the one
// still waiting.
constexpr const char* kResetPreviewlayerCall = "resetPreviewlayer";

// The previews' layers: the GL picture upright, and the same turned by 180 degrees.
ui::Transform3D uprightPreview() { return ui::Transform3D::makeScale(1, -1, 1); }
// A half turn negates both axes, so the upright scale (1, -1) becomes (-1, 1).
ui::Transform3D reversedPreview() { return ui::Transform3D::makeScale(-1, 1, 1); }

}  // namespace

// The render stop flag is cleared and capture restarted before the focus and exposure modes are
// set, and the label is refreshed last because it reads the exposure mode and the focus lock flag.
void QDCameraController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  if (m_KCameraRenderControl) m_KCameraRenderControl->m_bStopGPUProcess = false;
  ui::Application::shared().setStatusBarHidden(true);
  // The screen's sounds mix with whatever else plays; a refusal changes nothing here.
  auto& audio = media::AudioSessionCategory::sharedInstance();
  (void)audio.setCategory(media::kAudioSessionCategoryAmbient);
  (void)audio.setActive(true);
  restartSession();
  if (KNSVideoProcessor* processor =
          m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr) {
    // A one-shot focus or a focus lock left from earlier goes back to continuous focus. Other
    // modes are left alone, while exposure below is reset whatever its mode was.
    if (processor->focusMode() == kFocusModeAutoFocus || m_bAFLock) {
      processor->setFocusMode(kFocusModeContinuousAutoFocus);
      m_bAFLock = false;
    }
    processor->setExposureMode(kExposureModeContinuousAutoExposure);
  }
  showAEAFModeStatus();
  m_bChangingSongs = false;
}

void QDCameraController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // Coming back to the foreground restarts capture only while this screen is the one shown.
  foregroundObservers_.clear();
  auto& center = foundation::NotificationCenter::defaultCenter();
  // One return to the foreground can post both names. The second restart does no harm to a running
  // session, since restartSession starts only one that is not running.
  for (const char* name :
       {ui::kApplicationWillEnterForegroundNotification, ui::kApplicationDidBecomeActiveNotification})
    foregroundObservers_.push_back(center.addObserver(name, nullptr, [this](const foundation::Notification&) {
      onMainQueue([](QDCameraController& screen) { screen.restartSession(); });
    }));
  // A turn made before the screen appeared may bring no new notification, so the current
  // orientation is applied here.
  animateOrientationRotate();
}

void QDCameraController::viewWillDisappear(bool animated) {
  foregroundObservers_.clear();
  ui::ViewController::viewWillDisappear(animated);
}

// The old registrations are dropped first, so calling this again does not make each handler run
// twice for one post.
void QDCameraController::observeLifecycle() {
  lifecycleObservers_.clear();
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Each handler runs on the main queue; a post from another thread (the capture session's)
  // reaches the screen only if it still exists then.
  const auto observe = [&](const char* name, void (QDCameraController::*handler)()) {
    // The member pointer is captured by value because the observer outlives this call and the
    // parameter that held it.
    lifecycleObservers_.push_back(center.addObserver(name, nullptr, [this, handler](const foundation::Notification&) {
      onMainQueue([handler](QDCameraController& screen) { (screen.*handler)(); });
    }));
  };
  // Losing the active state only pauses a recording, while entering the background, termination
  // and an interrupted or stopped session end it.
  observe(ui::kApplicationWillResignActiveNotification, &QDCameraController::forcePausingRecording);
  observe(ui::kApplicationWillTerminateNotification, &QDCameraController::forceStoppingRecording);
  observe(media::kCaptureSessionWasInterruptedNotification, &QDCameraController::forceStoppingRecording);
  observe(media::kCaptureSessionDidStopRunningNotification, &QDCameraController::forceStoppingRecording);
  observe(ui::kApplicationDidEnterBackgroundNotification, &QDCameraController::forceStoppingRecording);
  // This arrives at every session start, not just the first; animateViewIn itself checks whether
  // the intro has already been shown.
  observe(media::kCaptureSessionDidStartRunningNotification, &QDCameraController::animateViewIn);
  observe(media::kDeviceOrientationDidChangeNotification, &QDCameraController::animateOrientationRotate);
  // The device's turns are reported while the screen lives.
  if (!generatesOrientation_) {
    // The flag pairs this with one end call in viewDidUnload, however often observeLifecycle runs.
    media::DeviceOrientation::beginGeneratingNotifications();
    generatesOrientation_ = true;
  }
}

// Observers and delayed calls go before the outlets, so none of them is left to work on a view
// that has been taken apart.
void QDCameraController::viewDidUnload() {
  lifecycleObservers_.clear();
  foregroundObservers_.clear();
  // Drops the delayed calls queued with this screen as owner, such as the preview reset after a
  // rotation.
  foundation::RunLoop::main().cancelAll(this);
  if (generatesOrientation_) {
    media::DeviceOrientation::endGeneratingNotifications();
    generatesOrientation_ = false;
  }
  // The outlets of the file that went with the view.
  ui_viewCommonCon.reset();
  ui_viewSettingBar.reset();
  ui_viewSettingBarSmart.reset();
  ui_viewIntro.reset();
  ui_viewRecordEnd.reset();
  ui_imgviewLogo1.reset();
  ui_btRecordingPause.reset();
  ui_btRecordingStop.reset();
  ui_imgviewRecSign.reset();
  ui_imgviewPauseIcon.reset();
  ui_imgviewPauseGloom.reset();
  ui_imgviewMic.reset();
  ui_imgviewVolume.reset();
  ui_imgviewVolumeSpeaker.reset();
  ui_imgviewLastFrame.reset();
  ui_imgviewLastFrameThumb.reset();
  ui_imgviewCapNum.reset();
  ui_labelCapNum.reset();
  ui_labelCapNum2.reset();
  // The loop goes over the addresses of the members, so reset clears the members themselves and
  // not copies of them.
  for (auto* button : {&ui_btDIY, &ui_btHD, &ui_btInfo, &ui_btSwitchSound, &ui_btToggleFilters, &ui_btCancelCurve,
                       &ui_btSaveCurve, &ui_btLowPitch, &ui_btMediumPitch, &ui_btHighPitch})
    button->reset();
  ui_labelMusicName.reset();
  ui_labelMusicNameInSmartMode.reset();
  ui_imgviewMusicCover.reset();
  ui_imgviewMusicCoverInSmartMode.reset();
  ui_imgviewGrid.reset();
  ui_labelAEAF.reset();
  ui::ViewController::viewDidUnload();
}

// ---- capture ----------------------------------------------------------------------------------

void QDCameraController::restartSession() {
  // Reached from taps as well as from appearing and foreground returns, so it has to cope with a
  // session that is already running.
  if (!m_KCameraRenderControl) return;
  m_KCameraRenderControl->m_bStopGPUProcess = false;
  KNSVideoProcessor* processor = m_KCameraRenderControl->m_videoProcessor.get();
  const auto& session = processor ? processor->captureSession() : nullptr;
  // Starts capture when there is no session or it is not running. The flag keeps a call that comes
  // in during the start from starting it a second time.
  if (processor && !(session && session->isRunning()) && !m_bStartingSession) {
    m_bStartingSession = true;
    processor->setupAndStartCaptureSessionWithPreset(KOGLRenderModel::sharedObject()->m_sessionPreset());
    m_bStartingSession = false;
  }
  // Runs even when nothing was started, so the flip, the tablet's transform and the picker strip
  // are brought up to date on each call.
  resetPreviewlayer();
}

void QDCameraController::resetPreviewlayer() {
  if (!m_KCameraRenderControl) return;
  const KNSVideoProcessor* processor = m_KCameraRenderControl->m_videoProcessor.get();
  // The view is flipped for any position other than the back camera, and also when there is no
  // processor to ask.
  if (m_KCameraRenderControl->m_render)
    m_KCameraRenderControl->m_render->m_bFlipView =
        !(processor && processor->m_AVCaptureDevicePosition() == kBackCameraPosition);
  if (foundation::Device::isTablet()) {
    const int orientation = media::DeviceOrientation::current();
    // Stays empty for portrait, flat or unknown orientations, and the previews then keep the
    // transform they had.
    std::optional<ui::Transform3D> transform;
    if (orientation == media::kDeviceOrientationLandscapeLeft) transform = uprightPreview();
    if (orientation == media::kDeviceOrientationLandscapeRight) transform = reversedPreview();
    if (transform)
      for (const auto& preview : {m_KOGLViewMain(), ui_KOGLViewMain2()})
        if (preview) preview->layer()->setTransform(*transform);
  }
  reloadPickerStrip();
}

void QDCameraController::didRotateFromInterfaceOrientation(int fromOrientation) {
  ui::ViewController::didRotateFromInterfaceOrientation(fromOrientation);
  if (!foundation::Device::isTablet()) return;
  foundation::RunLoop& loop = foundation::RunLoop::main();
  // Turns in quick succession leave one reset, counted from the last of them.
  loop.cancelPrevious(this, kResetPreviewlayerCall);
  loop.after(
      kRotationSettleSeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->resetPreviewlayer();
      },
      this, kResetPreviewlayerCall);
}

// ---- the intro --------------------------------------------------------------------------------

void QDCameraController::animateViewIn() {
  const auto model = KOGLRenderModel::sharedObject();
  const auto container = ui_viewCommonCon.lock();
  const auto logo = ui_imgviewLogo1.lock();
  const auto cover = logo ? logo->superview() : nullptr;
  // The intro plays only until the model is marked as launched, and only with both views at hand;
  // the alert handling below runs either way.
  if (!model->m_bDidLaunch() && container && cover) {
    // The sign carries the half turn through every scale. With f = -1 the controls grow from
    // (-0.1, -0.1) to (-1, -1), so they stay upside down throughout instead of passing through
    // zero.
    const float f = foundation::Device::isTablet() && isReversedDeviceOrientation() ? -1.0f : 1.0f;
    const ui::Transform3D turned = f < 0 ? ui::Transform3D::makeScale(-1, -1, 1) : ui::Transform3D::identity();
    container->layer()->setOpacity(0);
    container->layer()->setTransform(ui::Transform3D::makeScale(0.1f * f, 0.1f * f, 0.1f));
    cover->layer()->setTransform(turned);
    ui::View::animateWithDuration(kIntroCoverSeconds, [cover, f] {
      cover->layer()->setOpacity(0);
      cover->layer()->setTransform(ui::Transform3D::makeScale(2 * f, 2 * f, 2));
    });
    // The launched mark is set in the completion, once the controls have reached full size, and
    // the captured model keeps the object alive until then.
    ui::View::animateWithDuration(
        kIntroControlsSeconds,
        [container, turned] {
          container->layer()->setOpacity(1);
          container->layer()->setTransform(turned);
        },
        [model](bool) { model->setM_bDidLaunch(true); });
  }
  // Once the session runs, an alert of the processor's that is still showing is taken down without
  // animation.
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (processor && processor->m_alertView() && processor->m_alertView()->isVisible())
    processor->m_alertView()->dismissWithClickedButtonIndex(0, false);
}

// ---- the tablet's turn ------------------------------------------------------------------------

void QDCameraController::animateOrientationRotate() {
  if (!foundation::Device::isTablet()) return;
  const KNSVideoProcessor* processor =
      m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  // The layout stays as it is while recording, so a turn made then changes neither the transforms
  // nor m_bReversedOrientation.
  if (processor && processor->isRecording()) return;
  const bool normal = isNormalDeviceOrientation();
  // Orientations that are neither normal nor reversed skip the whole block, so the last layout
  // stays and only the picker strip is reloaded.
  if (normal || isReversedDeviceOrientation()) {
    if (ui_btSetting && ui_btSetting->isSelected()) ui_btSetting->setSelected(false);
    // Half a turn about the z axis takes (x, y) to (-x, -y), the same result as the (-1, -1, 1)
    // scale in the intro.
    const ui::Transform3D controls =
        normal ? ui::Transform3D::identity() : ui::Transform3D::makeRotation(static_cast<float>(M_PI), 0, 0, 1);
    if (const auto container = ui_viewCommonCon.lock())
      ui::View::animateWithDuration(kOrientationTurnSeconds,
                                    [container, controls] { container->layer()->setTransform(controls); });
    // The focus overlay turns with the controls; its touch points still convert through the
    // live view's own coordinates.
    if (const auto main = m_KOGLViewMain(); main && main->m_KUIActionView())
      main->m_KUIActionView()->layer()->setTransform(controls);
    // The previews switch at once, outside the animation, with their own transforms, since the GL
    // picture also needs its vertical flip.
    for (const auto& preview : {m_KOGLViewMain(), ui_KOGLViewMain2()})
      if (preview) preview->layer()->setTransform(normal ? uprightPreview() : reversedPreview());
    m_bReversedOrientation = !normal;
  }
  reloadPickerStrip();
}
