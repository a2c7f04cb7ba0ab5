// The render control's side of a recording: the movie writer's callbacks, which arrive on
// "Movie Writing Queue" and hand every change of the interface to the main queue, and the
// last-frame snapshot, read on "Video Processing Queue" and finished on the main queue.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "KCameraRenderControl.h"
#include "KNSAlertView.h"
#include "KNSGlobalLog.h"
#include "KNSVideoProcessor.h"
#include "KOGLView.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "QDCameraController.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/gl/Pixels.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transform3D.h"

namespace {

// The recording look's animation, stage by stage: durations, then the sizes of the tablet and
// of the phone.
constexpr double kStartSlideSeconds = 0.35;
constexpr double kStartBlockSeconds = 0.15;
constexpr double kStartDialSeconds = 0.15;
constexpr double kStopSlideSeconds = 0.15;
constexpr double kStopPanelSeconds = 0.3;
constexpr float kBlockStartScale = 1.2f;

struct LookSizes {
  ui::Point panelPosition;  // the toolbar panel's bottom centre
  ui::Rect foldedSwitch;    // the switch container folded away at a start
  float flashShift;         // the flash button moves right by this while recording
  float dialStartShift;     // the zoom dial slides in from this far right
  float dialStopShift;      // and out to this far
  float flashRestX;         // the flash button's place when not recording
};

const LookSizes& lookSizes() {
  static const LookSizes tablet{{512, 768}, {1024, 0, 0, 768}, 60, 200, 100, 34};
  static const LookSizes phone{{240, 320}, {480, 0, 0, 320}, 40, 50, 50, 0};
  return foundation::Device::isTablet() ? tablet : phone;
}
// At a stop the switch container folds to this frame on both idioms.
constexpr ui::Rect kStopFoldedSwitch{480, 0, 0, 320};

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

// The controls as a recording leaves them: the record button enabled and not selected, the
// toolbar enabled.
void putControlsAtRest(QDCameraController& screen) {
  screen.ui_btRecord->setSelected(false);
  screen.ui_btRecord->setEnabled(true);
  for (const auto& button : {screen.ui_btSmart, screen.ui_btAdvance, screen.ui_btReview, screen.ui_btSetting,
                             screen.ui_btSongs, screen.ui_btReviewInSmartMode})
    button->setEnabled(true);
}

std::string timePart(long long value) { return foundation::stringWithFormat(value < 10 ? "0%lld" : "%lld", value); }

// The picture read from the view (w x h) scaled to w2 x h2 by averaging the block of read pixels
// that each scaled pixel covers, every channel on its own.
gl::Image scaleDown(const gl::Image& read, int w2, int h2) {
  gl::Image out(w2, h2);
  for (int y2 = 0; y2 < h2; ++y2) {
    const int y0 = static_cast<int>(static_cast<long>(y2) * read.height / h2);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long>(y2 + 1) * read.height / h2));
    for (int x2 = 0; x2 < w2; ++x2) {
      const int x0 = static_cast<int>(static_cast<long>(x2) * read.width / w2);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long>(x2 + 1) * read.width / w2));
      unsigned sums[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sums[c] += read.at(x, y)[c];
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c) out.at(x2, y2)[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
    }
  }
  return out;
}

// PNG bytes of the picture's colour (its fourth byte is not kept); empty when it can't be made.
std::vector<std::uint8_t> encodePngRGB(const gl::Image& picture) {
  std::vector<std::uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n; ++i)
    std::copy_n(&picture.pixels[i * 4], 3, &rgb[i * 3]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  const png_int_32 stride = picture.width * 3;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
    KLOG("last frame: %s", image.message);
    return {};
  }
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), stride, nullptr)) {
    KLOG("last frame: %s", image.message);
    return {};
  }
  png.resize(size);
  return png;
}

}  // namespace

int KCameraRenderControl::backgroundTasksHeld() { return g_backgroundTasksHeld; }

std::string KCameraRenderControl::elapsedTimeText(float seconds) {
  // Whole seconds; anything that is no time at all reads as none, and the largest counts stay
  // well inside the integer.
  constexpr double kMaxSeconds = 9e15;
  const double clamped = std::isfinite(seconds) ? std::clamp(static_cast<double>(seconds), 0.0, kMaxSeconds) : 0.0;
  const auto n = static_cast<long long>(clamped);
  long long hours = 0;
  long long minutes = 0;
  long long secs = n % 60;
  if (n >= 3600) {
    hours = n / 3600;
    minutes = (n % 3600) / 60;
    secs = (n % 3600) % 60;
  } else if (n >= 60) {
    minutes = n / 60;
  }
  return timePart(hours) + ":" + timePart(minutes) + ":" + timePart(secs);
}

// ---- hand-offs ---------------------------------------------------------------------------------

void KCameraRenderControl::runOnVideoQueue(std::function<void()> fn) {
  if (!videoQueue_ || videoQueue_->isCurrent()) {
    fn();
  } else if (!videoQueue_->async(std::move(fn))) {
    KLOG("\"%s\" has stopped", kVideoProcessingQueueLabel);
  }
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
  // The main view shows no frame of this recording yet. Queued before the video processor's
  // own switch to recorded frames, so every recorded frame comes after it.
  runOnVideoQueue([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->mainViewShowsRecording_ = false;
  });
  onMainQueue([](KCameraRenderControl& self) {
    self.lowDiskAlertShown_ = false;
    if (QDCameraController* screen = self.m_QDCameraController()) screen->ui_btRecord->setEnabled(false);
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
    QDCameraController* screen = self.m_QDCameraController();
    if (screen) self.showStartLook(*screen);
    ui::Application::shared().setIdleTimerDisabled(true);
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec))
      KVideoDataModel::sharedObject()->addMovieItemWithFilePath(path);
    if (screen && screen->ui_btMusic->isSelected() && !screen->m_bChangingSongs && self.m_AudioSession) {
      screen->ui_labelMusicName->showTextAnimation();
      if (const auto& player = self.m_AudioSession->m_player()) player->setMeteringEnabled(true);
      self.m_AudioSession->startPlaying();
    }
    if (screen) self.runStartAnimation();
  });
}

void KCameraRenderControl::timeElipsedSinceRecord(float seconds) {
  m_fMovieLength = seconds;
  onMainQueue([text = elapsedTimeText(seconds)](KCameraRenderControl& self) {
    if (QDCameraController* screen = self.m_QDCameraController()) screen->ui_labelTime->setText(text);
  });
}

void KCameraRenderControl::diskSpaceAvailable(float megabytes) {
  if (!(megabytes < kLowDiskStopMegabytes)) return;
  onMainQueue([](KCameraRenderControl& self) {
    // Asked again for every report until the stop takes effect: the record action ignores the
    // requests that come while its stop is under way (or within its debounce), and one that
    // came too early for it is made good by the next report.
    if (self.m_videoProcessor && self.m_videoProcessor->isRecording()) {
      if (QDCameraController* screen = self.m_QDCameraController()) {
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
  // video queue to take it. Leaving the foreground (m_backForWindow) saves no last frame.
  auto request = [this] {
    if (!m_render || m_render->m_backForWindow) return;
    m_render->m_bGetScreenSnap = true;
    snapshotRequestedByStop_ = true;
  };
  if (!videoQueue_ || videoQueue_->isCurrent()) {
    request();
  } else if (!videoQueue_->sync(request)) {
    KLOG("\"%s\" has stopped: no last-frame image", kVideoProcessingQueueLabel);
  }
  onMainQueue([](KCameraRenderControl& self) {
    if (QDCameraController* screen = self.m_QDCameraController()) screen->ui_btRecord->setEnabled(false);
    if (self.m_AudioSession) self.m_AudioSession->stopPlaying();
  });
}

void KCameraRenderControl::recordingDidStop() {
  const bool started = std::exchange(recordingStarted_, false);
  auto endBackgroundWork = [](KCameraRenderControl& self) {
    endBackgroundTask(self.backgroundRecordingID);
    self.backgroundRecordingID = kUIBackgroundTaskInvalid;
    ui::Application::shared().setIdleTimerDisabled(false);
  };
  if (!started) {
    // No movie: no library record, no last frame, no stop look; the controls as after a stop.
    onMainQueue([endBackgroundWork](KCameraRenderControl& self) {
      endBackgroundWork(self);
      if (QDCameraController* screen = self.m_QDCameraController()) putControlsAtRest(*screen);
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
  auto endRequest = [this] { endSnapshotRequest(); };
  if (!videoQueue_ || videoQueue_->isCurrent()) {
    endRequest();
  } else if (!videoQueue_->sync(endRequest)) {
    KLOG("\"%s\" has stopped: no last-frame image", kVideoProcessingQueueLabel);
  }
  // This movie's length, taken now: a start queued behind this stop resets m_fMovieLength before
  // the main queue gets here, and its frames report their own.
  onMainQueue([endBackgroundWork, length = m_fMovieLength.load()](KCameraRenderControl& self) {
    endBackgroundWork(self);
    KVideoDataModel::sharedObject()->updateCurrentMovieItemWithLength(length);
    if (QDCameraController* screen = self.m_QDCameraController()) self.showStopLook(*screen);
  });
}

// ---- the recording look (main thread) ----------------------------------------------------------

void KCameraRenderControl::showStartLook(QDCameraController& screen) {
  screen.ui_btRecord->setEnabled(true);
  screen.ui_btRecord->setSelected(true);
  screen.ui_labelTime->setHidden(false);
  screen.ui_labelTimeSecond->setHidden(false);
  screen.ui_timeImage->setHidden(false);
  screen.ui_btCamToggle->setHidden(true);
  screen.showRecSign();
  screen.showPauseAnimation();
}

void KCameraRenderControl::showStopLook(QDCameraController& screen) {
  screen.ui_labelTime->setHidden(true);
  screen.ui_labelTimeSecond->setHidden(true);
  screen.ui_timeImage->setHidden(true);
  screen.hideRecSign();
  if (screen.ui_btMusic->isSelected() && m_AudioSession) {
    screen.ui_labelMusicName->stopTextAnimation();
    if (const auto& player = m_AudioSession->m_player()) player->setMeteringEnabled(true);
    m_AudioSession->stopPlaying();
  }
  screen.resetFuncBt();
  screen.animateOrientationRotate();
  runStopAnimation();
}

// Each stage starts from the completion of the one before; a completion finds the screen afresh,
// so a screen that went meanwhile ends the chain.
void KCameraRenderControl::runStartAnimation() {
  QDCameraController* screen = m_QDCameraController();
  if (!screen) return;
  const LookSizes& sizes = lookSizes();
  const auto& panel = screen->ui_viewTransitionPanel->layer();
  panel->setAnchorPoint({0.5f, 1.0f});
  panel->setPosition(sizes.panelPosition);
  std::weak_ptr<KCameraRenderControl> weak = weak_from_this();
  auto stage3 = [weak] {
    auto self = weak.lock();
    QDCameraController* s = self ? self->m_QDCameraController() : nullptr;
    if (!s) return;
    ui::View::animateWithDuration(
        kStartDialSeconds,
        [s] {
          if (!s->m_ZTempAndZoom) return;
          s->m_ZTempAndZoom->view()->layer()->setTransform(ui::Transform3D::identity());
          s->m_ZTempAndZoom->view()->layer()->setOpacity(1.0f);
        },
        [weak](bool) {
          if (auto c = weak.lock(); c && c->m_render) c->m_render->m_backForWindow = false;
        });
  };
  auto stage2 = [weak, stage3] {
    auto self = weak.lock();
    QDCameraController* s = self ? self->m_QDCameraController() : nullptr;
    if (!s) return;
    ui::View::animateWithDuration(
        kStartBlockSeconds,
        [s] {
          s->ui_imgviewBlock->layer()->setTransform(ui::Transform3D::identity());
          s->ui_imgviewBlock->layer()->setOpacity(1.0f);
          ui::Rect flash = s->ui_btFlashToggle->frame();
          flash.origin.x += lookSizes().flashShift;
          s->ui_btFlashToggle->setFrame(flash);
        },
        [weak, stage3](bool) {
          auto c = weak.lock();
          QDCameraController* s2 = c ? c->m_QDCameraController() : nullptr;
          if (!s2) return;
          s2->addZoomView();
          if (s2->m_ZTempAndZoom) {
            const auto& dial = s2->m_ZTempAndZoom->view()->layer();
            dial->setTransform(ui::Transform3D::makeTranslation(lookSizes().dialStartShift, 0, 0));
            dial->setOpacity(0.0f);
          }
          stage3();
        });
  };
  ui::View::animateWithDuration(
      kStartSlideSeconds, [screen, &sizes] { screen->ui_viewSwitchContainer->setFrame(sizes.foldedSwitch); },
      [weak, stage2](bool) {
        auto c = weak.lock();
        QDCameraController* s = c ? c->m_QDCameraController() : nullptr;
        if (!s) return;
        if (s->m_KCameraRenderControl) s->m_KCameraRenderControl->m_bShouldProcessLast = false;
        const auto& block = s->ui_imgviewBlock->layer();
        block->setTransform(ui::Transform3D::makeScale(kBlockStartScale, kBlockStartScale, kBlockStartScale));
        block->setOpacity(0.0f);
        s->ui_imgviewBlock->setHidden(false);
        stage2();
      });
}

void KCameraRenderControl::runStopAnimation() {
  QDCameraController* screen = m_QDCameraController();
  if (!screen) return;
  std::weak_ptr<KCameraRenderControl> weak = weak_from_this();
  auto stage2 = [weak] {
    auto self = weak.lock();
    QDCameraController* s = self ? self->m_QDCameraController() : nullptr;
    if (!s) return;
    ui::View::animateWithDuration(
        kStopPanelSeconds,
        [s] {
          s->ui_viewTransitionPanel->layer()->setTransform(ui::Transform3D::identity());
          s->ui_viewTransitionPanel->layer()->setOpacity(1.0f);
        },
        [weak](bool) {
          auto c = weak.lock();
          QDCameraController* s2 = c ? c->m_QDCameraController() : nullptr;
          if (s2) putControlsAtRest(*s2);
        });
  };
  ui::View::animateWithDuration(
      kStopSlideSeconds,
      [screen] {
        const LookSizes& sizes = lookSizes();
        if (screen->m_ZTempAndZoom) {
          const auto& dial = screen->m_ZTempAndZoom->view()->layer();
          dial->setTransform(ui::Transform3D::makeTranslation(sizes.dialStopShift, 0, 0));
          dial->setOpacity(0.0f);
        }
        const auto& block = screen->ui_imgviewBlock->layer();
        block->setTransform(ui::Transform3D::makeScale(kBlockStartScale, kBlockStartScale, kBlockStartScale));
        block->setOpacity(0.0f);
        ui::Rect flash = screen->ui_btFlashToggle->frame();
        flash.origin.x = sizes.flashRestX;
        screen->ui_btFlashToggle->setFrame(flash);
        screen->ui_viewSwitchContainer->setFrame(kStopFoldedSwitch);
      },
      [weak, stage2](bool) {
        auto c = weak.lock();
        QDCameraController* s = c ? c->m_QDCameraController() : nullptr;
        if (!s) return;
        s->removeZoomView();
        s->ui_imgviewBlock->setHidden(true);
        if (c->m_render) c->m_render->m_shScacleFac = 1.0f;
        stage2();
      });
}

// ---- the last-frame snapshot -------------------------------------------------------------------

void KCameraRenderControl::didGetImage(const std::shared_ptr<gl::Image>&) {
  snapshotRequestedByStop_ = false;
  QDCameraController* screen = m_QDCameraController();
  takeSnapshot(screen ? screen->m_KOGLViewMain() : nullptr);
}

void KCameraRenderControl::endSnapshotRequest() {
  if (!snapshotRequestedByStop_) return;
  snapshotRequestedByStop_ = false;
  // Taken back from the renderer, so that no later frame answers this stop.
  if (!m_render || !m_render->m_bGetScreenSnap.exchange(false)) return;
  QDCameraController* screen = m_QDCameraController();
  const std::shared_ptr<KOGLView> view = screen ? screen->m_KOGLViewMain() : nullptr;
  if (!view || !mainViewShowsRecording_) {
    KLOG("the recording drew no frame into the preview: no last-frame image");
    return;
  }
  // The stop was quicker than the next frame: the preview still shows the last recorded frame.
  if (!m_oglContext || (!m_oglContext->isCurrent() && !m_oglContext->makeCurrent())) {
    KLOG("m_oglContext failed.");
    return;
  }
  takeSnapshot(view);
}

void KCameraRenderControl::takeSnapshot(const std::shared_ptr<KOGLView>& view) {
  if (!view || view->m_viewFramebuffer() == 0 || !m_videoProcessor) return;
  const float scale = view->contentScaleFactor();
  const KOGLSize bounds = view->bounds();
  const int width = std::min(static_cast<int>(bounds.width * scale), view->m_viewWidth());
  const int height = std::min(static_cast<int>(bounds.height * scale), view->m_viewHeight());
  if (width <= 0 || height <= 0) return;
  glBindFramebuffer(GL_FRAMEBUFFER, view->m_viewFramebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::Image read = gl::readPixelsRGBA(0, 0, width, height);
  if (read.width != width || read.height != height) {
    KLOG("the last frame could not be read");
    return;
  }

  onMainQueue([read = std::move(read), scale](KCameraRenderControl& self) {
    // Back to the view's size in points. The first row read (the drawable's bottom row) stays
    // the first row of the picture: the screen shows its GL views upside down, so this is the
    // picture upright as the user saw it.
    const int w2 = std::max(1, static_cast<int>(static_cast<float>(read.width) / scale));
    const int h2 = std::max(1, static_cast<int>(static_cast<float>(read.height) / scale));
    gl::Image picture = (w2 == read.width && h2 == read.height) ? read : scaleDown(read, w2, h2);
    for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;  // no alpha
    std::vector<std::uint8_t> png = encodePngRGB(picture);
    if (png.empty()) return;
    auto image = std::make_shared<ui::Image>(w2, h2);
    image->pixels() = std::move(picture.pixels);
    if (QDCameraController* screen = self.m_QDCameraController()) screen->showRecordingSavedAnimation(image);
    if (!self.m_videoProcessor->movieWritingQueue().async([png = std::move(png)] {
          if (!KNSVideoProcessor::saveTempLastFrame(png)) KLOG("the last frame could not be saved");
        }))
      KLOG("\"%s\" has stopped: the last frame is not saved", kMovieWritingQueueLabel);
  });
}
