// The render control's side of a recording: the movie writer's callbacks, which arrive on
// "Movie Writing Queue" and hand every change of the interface to the main queue. They keep the
// background task, the idle timer, the library store's record of the movie and the background
// music; the recording look (KRecordingLook) and the last-frame snapshot (KLastFrameSnapshot)
// are handed what is theirs.
#include <atomic>
#include <filesystem>
#include <utility>

#include "KCameraRenderControl.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace {

// The desktop never suspends a process, so a background task is only counted.
std::atomic<unsigned long> g_nextBackgroundTask{kUIBackgroundTaskInvalid + 1};
int g_backgroundTasksHeld = 0;  // main thread

unsigned long beginBackgroundTask() {
  ++g_backgroundTasksHeld;
  return g_nextBackgroundTask++;
}

void endBackgroundTask(unsigned long task) {
  if (task != kUIBackgroundTaskInvalid) --g_backgroundTasksHeld;
}

// The end of a recording's background work, on the main queue: the task and the idle timer
// are given back.
void endBackgroundWork(KCameraRenderControl& control) {
  endBackgroundTask(control.backgroundRecordingID);
  control.backgroundRecordingID = kUIBackgroundTaskInvalid;
  ui::Application::shared().setIdleTimerDisabled(false);
}

}  // namespace

int KCameraRenderControl::backgroundTasksHeld() { return g_backgroundTasksHeld; }

// ---- hand-offs ---------------------------------------------------------------------------------

void KCameraRenderControl::runOnVideoQueue(std::function<void()> fn) {
  if (!videoQueue_ || videoQueue_->isCurrent()) {
    fn();
  } else if (!videoQueue_->async(std::move(fn))) {
    KLOG("\"%s\" has stopped", kVideoProcessingQueueLabel);
  }
}

bool KCameraRenderControl::waitOnVideoQueue(const std::function<void()>& fn) {
  if (!videoQueue_ || videoQueue_->isCurrent()) {
    fn();
    return true;
  }
  if (videoQueue_->sync(fn)) return true;
  KLOG("\"%s\" has stopped: no last-frame image", kVideoProcessingQueueLabel);
  return false;
}

void KCameraRenderControl::onMainQueue(std::function<void(KCameraRenderControl&)> fn) {
  std::weak_ptr<KCameraRenderControl> weak = weak_from_this();
  foundation::RunLoop::main().post([weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

// ---- the writer's callbacks ("Movie Writing Queue") --------------------------------------------

void KCameraRenderControl::recordingWillStart() {
  recordingStarted_ = false;
  m_fMovieLength = 0.0f;
  // Queued before the video processor's own switch to recorded frames, so every recorded frame
  // comes after it.
  runOnVideoQueue([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->lastFrame_.recordingWillStart();
  });
  onMainQueue([](KCameraRenderControl& self) {
    self.lowDiskAlertShown_ = false;
    if (KRenderControlScreen* screen = self.m_QDCameraController()) recordinglook::showBusy(*screen);
    ui::Application::shared().setIdleTimerDisabled(true);
    // Every desktop "supports multitasking"; an earlier task still held is given back first.
    endBackgroundTask(self.backgroundRecordingID);
    self.backgroundRecordingID = beginBackgroundTask();
  });
}

void KCameraRenderControl::recordingDidStart() {
  recordingStarted_ = true;
  const std::string path = m_videoProcessor ? m_videoProcessor->m_strCurrentVideoFile() : std::string();
  onMainQueue([path](KCameraRenderControl& self) {
    KRenderControlScreen* screen = self.m_QDCameraController();
    if (screen) recordinglook::showRecording(*screen);
    ui::Application::shared().setIdleTimerDisabled(true);
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec))
      KVideoDataModel::sharedObject()->addMovieItemWithFilePath(path);
    if (!screen) return;
    self.startMusicWithRecording(*screen);
    recordinglook::runStartAnimation(self.weak_from_this());
  });
}

void KCameraRenderControl::timeElipsedSinceRecord(float seconds) {
  m_fMovieLength = seconds;
  onMainQueue([text = recordinglook::elapsedTimeText(seconds)](KCameraRenderControl& self) {
    if (KRenderControlScreen* screen = self.m_QDCameraController()) recordinglook::showElapsedTime(*screen, text);
  });
}

void KCameraRenderControl::diskSpaceAvailable(float megabytes) {
  if (!(megabytes < kLowDiskStopMegabytes)) return;
  onMainQueue([](KCameraRenderControl& self) {
    // Asked again for every report until the stop takes effect: the record action ignores the
    // requests that come while its stop is under way (or within its debounce), and one that
    // came too early for it is made good by the next report.
    if (self.m_videoProcessor && self.m_videoProcessor->isRecording()) {
      if (KRenderControlScreen* screen = self.m_QDCameraController()) {
        screen->onRecord();
      } else {
        self.m_videoProcessor->stopRecording();
      }
    }
    // The frames the writer handles before the stop each report the same shortage: one alert
    // says it.
    if (self.lowDiskAlertShown_) return;
    self.lowDiskAlertShown_ = true;
    KNSAlertView::create(kNotEnoughDiskSpaceTitle, "", {kAlertButtonOK})->show();
  });
}

void KCameraRenderControl::recordingWillStop() {
  // A start given up before it began: nothing was shown or recorded, so there is nothing to
  // snapshot or stop (recordingDidStop puts the controls back).
  if (!recordingStarted_) return;
  // The request is in place before the writer finishes the movie: this queue waits for the
  // video queue to take it.
  waitOnVideoQueue([this] { lastFrame_.requestAtStop(m_render.get()); });
  onMainQueue([](KCameraRenderControl& self) {
    if (KRenderControlScreen* screen = self.m_QDCameraController()) recordinglook::showBusy(*screen);
    if (self.m_AudioSession) self.m_AudioSession->stopPlaying();
  });
}

void KCameraRenderControl::recordingDidStop() {
  // A forced stop's "no last frame" was for this stop (its snapshot was decided when the stop
  // began); the next recording starts without it, however soon it is stopped.
  if (m_render) m_render->m_backForWindow = false;
  if (!std::exchange(recordingStarted_, false)) {
    // No movie: no library record, no last frame, no stop look; the controls as after a stop.
    onMainQueue([](KCameraRenderControl& self) {
      endBackgroundWork(self);
      if (KRenderControlScreen* screen = self.m_QDCameraController()) recordinglook::putControlsAtRest(*screen);
    });
    return;
  }
  const std::string path = m_videoProcessor ? m_videoProcessor->m_strCurrentVideoFile() : std::string();
  if (!path.empty()) {
    const auto store = KVideoDataModel::sharedObject();
    store->generateVideoInfoWithFilePath(path);
    store->generateVideoThumbWithURL(KVideoDataModel::fileURLWithPath(path));
  }
  // Waited for, like the request, so that the request ends before the video processor switches
  // back to unrecorded frames and a snapshot taken here reaches the main queue ahead of the
  // stop's own changes.
  waitOnVideoQueue(
      [this] { deliverSnapshot(lastFrame_.endRequest(m_render.get(), snapshotView(), m_oglContext.get())); });
  // This movie's length, taken now: a start queued behind this stop resets m_fMovieLength before
  // the main queue gets here, and its frames report their own.
  onMainQueue([length = m_fMovieLength.load()](KCameraRenderControl& self) {
    endBackgroundWork(self);
    KVideoDataModel::sharedObject()->updateCurrentMovieItemWithLength(length);
    KRenderControlScreen* screen = self.m_QDCameraController();
    if (!screen) return;
    recordinglook::hideRecording(*screen);
    self.stopMusicWithRecording(*screen);
    recordinglook::takeDown(self.weak_from_this());
  });
}

// ---- the music with a recording (main thread) --------------------------------------------------

void KCameraRenderControl::startMusicWithRecording(KRenderControlScreen& screen) {
  const std::shared_ptr<ui::Button> music = screen.musicButton();
  if (!music || !music->isSelected() || screen.m_bChangingSongs || !m_AudioSession) return;
  screen.showMusicTitleAnimation();
  if (const auto& player = m_AudioSession->m_player()) player->setMeteringEnabled(true);
  m_AudioSession->startPlaying();
}

void KCameraRenderControl::stopMusicWithRecording(KRenderControlScreen& screen) {
  const std::shared_ptr<ui::Button> music = screen.musicButton();
  if (!music || !music->isSelected() || !m_AudioSession) return;
  screen.stopMusicTitleAnimation();
  if (const auto& player = m_AudioSession->m_player()) player->setMeteringEnabled(true);
  m_AudioSession->stopPlaying();
}

// ---- the recording look's owner (main thread) --------------------------------------------------

void KCameraRenderControl::recordingLookFoldedSwitch() { m_bShouldProcessLast = false; }

void KCameraRenderControl::recordingLookShowedDial() {
  // The start look ends 0.65 s after the start: a forced stop that came before (the home button
  // right after the record press) has already counted the movie and asked for no last frame,
  // and its stop may not have reached the writer yet. Clearing the flag then would count the
  // movie a second time through a snapshot taken in the background.
  if (m_videoProcessor && m_videoProcessor->isStopRequested()) return;
  if (m_render) m_render->m_backForWindow = false;
}

void KCameraRenderControl::recordingLookHidDial() {
  if (m_render) m_render->m_shScacleFac = 1.0f;
}

// ---- the last-frame snapshot ("Video Processing Queue") ----------------------------------------

void KCameraRenderControl::didGetImage(const std::shared_ptr<gl::Image>&) {
  deliverSnapshot(lastFrame_.answer(snapshotView()));
}

std::shared_ptr<KOGLView> KCameraRenderControl::snapshotView() const {
  KRenderControlScreen* screen = m_QDCameraController();
  return screen && m_videoProcessor ? screen->m_KOGLViewMain() : nullptr;
}

void KCameraRenderControl::deliverSnapshot(std::optional<KLastFrameSnapshot::Reading> reading) {
  if (!reading) return;
  onMainQueue([reading = std::move(*reading)](KCameraRenderControl& self) {
    KLastFrameSnapshot::deliver(reading, self.m_QDCameraController(), self.m_videoProcessor->movieWritingQueue());
  });
}
