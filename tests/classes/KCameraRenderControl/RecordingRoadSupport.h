#pragma once

// What the recording tests of the render control share: the frame-road fixture with a
// microphone, a camera screen around a real render control whose recording callbacks are
// watched on their way in, the library store of a fresh home, and steps that move a recording
// along on the manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModelAlerts.h"
#include "RoadTestSupport.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "platform/foundation/AppHome.h"
#include "platform/gl/ImageFile.h"
#include "platform/media/AssetWriter.h"
#include "platform/ui/Application.h"

namespace recordingroad {

// One callback as it reached the render control.
struct Callback {
  std::string name;   // "willStart", "didStart", "elapsed", "disk", "willStop", "didStop"
  std::string queue;  // the label of the queue it came on ("" for none)
  float value = 0;    // seconds for "elapsed", megabytes for "disk"
};

// Stands between the video processor and the render control: notes each recording callback
// with the queue it came on, keeps the last recorded frame as the render control left it, and
// can act on the writing queue right after the stop's snapshot request.
class CallbackTap final : public KNSVideoProcessorDelegate {
 public:
  explicit CallbackTap(std::shared_ptr<KCameraRenderControl> target) : target_(std::move(target)) {}

  void processingPixelBuffer(const media::PixelBufferRef& pixels, bool forRecord) override {
    target_->processingPixelBuffer(pixels, forRecord);
    if (!forRecord) return;
    std::lock_guard lock(mutex_);
    lastRecorded_ = pixels->copy();
  }
  void recordingWillStart() override {
    note("willStart");
    target_->recordingWillStart();
  }
  void recordingDidStart() override {
    note("didStart");
    target_->recordingDidStart();
  }
  void recordingWillStop() override {
    note("willStop");
    target_->recordingWillStop();
    if (afterWillStop) afterWillStop();
  }
  void recordingDidStop() override {
    note("didStop");
    target_->recordingDidStop();
  }
  void timeElipsedSinceRecord(float seconds) override {
    note("elapsed", seconds);
    target_->timeElipsedSinceRecord(seconds);
  }
  void diskSpaceAvailable(float megabytes) override {
    note("disk", megabytes);
    target_->diskSpaceAvailable(megabytes);
  }

  std::vector<Callback> callbacks() {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }
  // The stage callbacks only (progress reports left out), by name.
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& c : callbacks())
      if (c.name != "elapsed" && c.name != "disk") out.push_back(c.name);
    return out;
  }
  media::PixelBufferRef lastRecorded() {
    std::lock_guard lock(mutex_);
    return lastRecorded_;
  }

  // Runs on "Movie Writing Queue" after the render control has handled recordingWillStop,
  // before the writer finishes the movie.
  std::function<void()> afterWillStop;

 private:
  void note(const char* name, float value = 0) {
    foundation::DispatchQueue* queue = foundation::DispatchQueue::current();
    std::lock_guard lock(mutex_);
    callbacks_.push_back({name, queue ? queue->label() : std::string(), value});
  }
  std::shared_ptr<KCameraRenderControl> target_;
  std::mutex mutex_;
  std::vector<Callback> callbacks_;
  media::PixelBufferRef lastRecorded_;
};

// A camera buffer (BGRA) as a picture, top row first.
inline gl::Image pictureOf(const media::PixelBuffer& buffer) {
  gl::Image image(buffer.width(), buffer.height());
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) {
      const std::uint8_t* in = buffer.pixel(x, y);
      std::uint8_t* out = image.at(x, y);
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  return image;
}

// A picture turned upside down: a GL view's presented picture as the camera screen shows it.
inline gl::Image upsideDown(const gl::Image& image) {
  gl::Image out(image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.at(0, image.height - 1 - y), static_cast<size_t>(image.width) * 4, out.at(0, y));
  return out;
}

// The largest difference of the colour channels (alpha left out) of two pictures of one size.
inline int maxColourDifference(const gl::Image& a, const gl::Image& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

inline gl::Image pictureOf(const ui::Image& image) {
  gl::Image out(image.pixelWidth(), image.pixelHeight());
  out.pixels = image.pixels();
  return out;
}

inline bool startsWithPngSignature(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, 8);
  return in.gcount() == 8 && std::string(head, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}

class RecordingRoadTest : public roadtest::RoadTest {
 protected:
  static constexpr double kFrameSeconds = 1.0 / 30.0;
  // A generous figure, so that no test depends on the disk of the machine it runs on.
  static constexpr std::uint64_t kPlentyOfSpace = 50ull * 1000 * 1000 * 1000;

  void SetUp() override {
    appOptions.captureDevices->microphone = "synthetic";
    RoadTest::SetUp();
    foundation::AppHome::setFreeSpaceOverride(kPlentyOfSpace);
    KVideoDataModel::resetSharedObjectForTesting();
    KVideoDataModelAlerts::setPresenter(nullptr);
    KVideoDataModelAlerts::clearRecorded();
    KNSAlertView::dismissAllForTesting();
    media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::None);
    ui::Application::shared().setIdleTimerDisabled(false);
  }

  void TearDown() override {
    if (processor()) {
      processor()->stopAndTearDownCaptureSession();
      drain();
    }
    callbackTap.reset();
    RoadTest::TearDown();
    KVideoDataModel::resetSharedObjectForTesting();
    KVideoDataModelAlerts::clearRecorded();
    KNSAlertView::dismissAllForTesting();
    media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::None);
    ui::Application::shared().setIdleTimerDisabled(false);
  }

  // The camera screen with the render control, its two views and the callback tap, capture
  // running at `preset`, and one frame through the road.
  void makeRecordingScreen(const std::string& preset = media::kSessionPresetLow, float mainWidth = kVideoWidth,
                           float mainHeight = kVideoHeight) {
    buildScreen(mainWidth, mainHeight, static_cast<float>(kSecondWidth), static_cast<float>(kSecondHeight));
    if (HasFatalFailure()) return;
    // The screen's set-up counts as its last action; the first press comes as if after it.
    screen->m_dateLastAction -= QDCameraController::kActionDebounceSeconds;
    callbackTap = std::make_shared<CallbackTap>(control);
    processor()->setM_delegate(callbackTap);
    ASSERT_TRUE(processor()->setupAndStartCaptureSessionWithPreset(preset));
    settlePreset();
    frames(1);
  }

  // Lets every queue finish what it has been handed, and the main loop run what is due.
  void drain() {
    videoQueue().sync([] {});
    processor()->m_audioProcessingQueue().sync([] {});
    processor()->movieWritingQueue().sync([] {});
    // A stop's snapshot and end reach the video queue from the writing queue.
    videoQueue().sync([] {});
    processor()->movieWritingQueue().sync([] {});
    foundation::RunLoop::main().runOnce();
  }

  // `n` camera frames (with the sound due by each), every queue done with each.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      clock->advance(kFrameSeconds + 1e-6);
      processor()->captureSession()->deliverDueSamples();
      drain();
    }
  }
  // The same without running the main loop: what the frames hand to it waits there.
  void framesWithoutMain(int n) {
    for (int i = 0; i < n; ++i) {
      clock->advance(kFrameSeconds + 1e-6);
      processor()->captureSession()->deliverDueSamples();
      videoQueue().sync([] {});
      processor()->m_audioProcessingQueue().sync([] {});
      processor()->movieWritingQueue().sync([] {});
    }
  }

  // Presses the record button and runs frames until the recording has started.
  void beginRecording() {
    screen->onRecord();
    drain();
    for (int i = 0; i < 30 && !processor()->isRecording(); ++i) frames(1);
    ASSERT_TRUE(processor()->isRecording());
    drain();
  }
  // Presses the record button to stop, and lets the stop finish.
  void endRecording() {
    screen->onRecord();
    drain();
    for (int i = 0; i < 10 && processor()->isRecording(); ++i) drain();
    ASSERT_FALSE(processor()->isRecording());
    drain();
  }
  // A whole recording of `seconds` of frames; returns the movie's path.
  std::string recordFor(double seconds) {
    beginRecording();
    frames(static_cast<int>(std::lround(seconds / kFrameSeconds)));
    endRecording();
    return processor()->m_strCurrentVideoFile();
  }

  // Lets `seconds` of clock time pass on the main loop (the look's animations, the store's
  // delayed thumbnail) without camera frames.
  void settleLook(double seconds = 1.0) {
    foundation::RunLoop::main().runFor(seconds);
    foundation::DispatchQueue::global().sync([] {});
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }

  // The library's records, newest first.
  std::vector<std::shared_ptr<MovieItem>> libraryItems() {
    auto items = KVideoDataModel::sharedObject()->getAllMovieItems();
    EXPECT_TRUE(items.has_value());
    return items.value_or(std::vector<std::shared_ptr<MovieItem>>{});
  }

  static std::vector<std::string> visibleAlertTitles() {
    std::vector<std::string> titles;
    for (const auto& alert : KNSAlertView::visibleAlerts()) titles.push_back(alert->title());
    return titles;
  }

  std::shared_ptr<CallbackTap> callbackTap;
};

}  // namespace recordingroad
