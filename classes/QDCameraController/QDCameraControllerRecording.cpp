// The camera screen's record action, and the pause and stop it forces when the application
// leaves the foreground or the capture session stops.

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transform3D.h"

namespace {

// How long the record button's morph into the pause button takes at a start, and the stop
// button's morph back at a stop; the record action waits for it.
constexpr double kStartMorphSeconds = 0.15;
constexpr double kStopMorphSeconds = 0.1 + 0.15;
constexpr const char* kMorphCall = "recordMorph";
constexpr float kMinimumFreeMegabytes = 1.0f;
constexpr const char* kLowStorageTitle = "Less than 1 MB storage available";

double now() { return foundation::Clock::current()->now(); }

}  // namespace

void QDCameraController::onRecord() {
  if (m_bAnimatingRecordorStop || (ui_btSetting && ui_btSetting->isSelected())) return;
  const double time = now();
  if (time - m_dateLastAction < kActionDebounceSeconds) return;
  m_dateLastAction = time;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;

  processor->setM_bCapturePicMode(false);
  ui_btRecord->setEnabled(false);
  if (processor->isRecording()) {
    m_bAnimatingRecordorStop = true;
    stopRecording();
    return;
  }
  if (KNSVideoProcessor::getFreeDiskSpaceInBytes() / 1000000.0f < kMinimumFreeMegabytes) {
    KNSAlertView::create(kLowStorageTitle, "", {kAlertButtonOK})->show();
    ui_btRecord->setEnabled(true);
    return;
  }
  m_bAnimatingRecordorStop = true;
  for (const auto& button : {ui_btSmart, ui_btAdvance, ui_btReview, ui_btReviewInSmartMode, ui_btSetting, ui_btSongs})
    if (button) button->setEnabled(false);
  startRecording();
  ui::Application::shared().setIdleTimerDisabled(true);
  foundation::RunLoop::main().after(
      kStartMorphSeconds, [this] { m_bAnimatingRecordorStop = false; }, this, kMorphCall);
}

void QDCameraController::startRecording() {
  KNSVideoProcessor& processor = *m_KCameraRenderControl->m_videoProcessor;
  processor.enableAudioConnection(true);
  processor.startRecording();
}

void QDCameraController::stopRecording() {
  KNSVideoProcessor& processor = *m_KCameraRenderControl->m_videoProcessor;
  if (!processor.isRecording()) {
    // The recording ended on its own meanwhile: nothing to stop, and nothing left to wait for.
    m_bAnimatingRecordorStop = false;
    ui_btRecord->setEnabled(true);
    return;
  }
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    music->stopPlaying();
    if (music->m_player()) music->m_player()->setCurrentTime(0);
  }
  processor.stopRecording();
  ui::Application::shared().setIdleTimerDisabled(false);
  foundation::RunLoop::main().after(
      kStopMorphSeconds, [this] { m_bAnimatingRecordorStop = false; }, this, kMorphCall);
}

// ---- forced pause and stop ----------------------------------------------------------------

void QDCameraController::forcePausingRecording() {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  const auto pause = ui_btRecordingPause.lock();
  if (processor && processor->isRecording() && !(pause && pause->isSelected())) {
    processor->pauseRecording();
    if (pause) pause->setSelected(true);
    if (const auto& music = m_KCameraRenderControl->m_AudioSession) music->stopPlaying();
    if (ui_labelMusicName) ui_labelMusicName->stopTextAnimation();
    stopRecSign();
    stopPauseAnimation();
    if (ui_btSongs) ui_btSongs->setEnabled(true);
    if (const auto stop = ui_btRecordingStop.lock()) {
      stop->setHidden(false);
      stop->layer()->setTransform(ui::Transform3D::identity());
    }
  }
  checkTorchBt();
}

void QDCameraController::forceStoppingRecording() {
  if (!m_KCameraRenderControl) return;
  // No GL work while the application leaves the foreground, whatever follows.
  m_KCameraRenderControl->m_bStopGPUProcess = true;
  // Several of the observed notifications come together: only the first of a burst acts. The
  // burst is told by the forced stops' own stamp, not the user's, so a stop right after a
  // record or pause press still finishes the movie.
  const double time = now();
  if (time - lastForcedStop_ < kActionDebounceSeconds) return;
  lastForcedStop_ = time;
  m_dateLastAction = time;
  if (m_bStoppingSession) return;
  m_bStoppingSession = true;

  stopPauseAnimation();
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    music->stopPlaying();
    if (music->m_player()) music->m_player()->setCurrentTime(0);
  }
  KNSVideoProcessor* processor = m_KCameraRenderControl->m_videoProcessor.get();
  const std::shared_ptr<KOGLRender>& render = m_KCameraRenderControl->m_render;
  if (processor && processor->isRecording() && render && !render->m_backForWindow) {
    // No last-frame snapshot for this stop: the counter pops at once instead.
    render->m_backForWindow = true;
    popQuickSavedMovieNum();
  }
  if (processor) processor->stopRecording();

  if (ui_btHighPitch) {
    if (const auto pitchPanel = ui_btHighPitch->superview()) {
      pitchPanel->setAlpha(0);
      pitchPanel->setHidden(true);
    }
  }
  const auto pause = ui_btRecordingPause.lock();
  if (pause) pause->setSelected(false);
  ui::Application::shared().setIdleTimerDisabled(false);
  if (const auto stop = ui_btRecordingStop.lock()) stop->setHidden(true);
  if (ui_btRecord) {
    ui_btRecord->setHidden(false);
    ui_btRecord->setAlpha(1);
    const bool stripOpen =
        (ui_btDIY && ui_btDIY->isSelected()) || (ui_btToggleFilters && ui_btToggleFilters->isSelected());
    if (!stripOpen && processor && processor->isRecording())
      ui_btRecord->layer()->setTransform(ui::Transform3D::identity());
  }
  if (pause) pause->setHidden(true);
  m_bAnimatingRecordorStop = false;

  if (processor && render) processor->m_videoProcessingQueue().sync([&render] { render->m_bGetScreenSnap = false; });
  checkTorchBt();
  m_bStoppingSession = false;
}
