#pragma once

// The capture object's test fixture: the capture fixture (a temporary home, a virtual clock,
// manually paced sessions over the synthetic devices) on the tablet, and stand-ins for the render
// control and the camera screen that record what they are sent.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/SyntheticCamera.h"
#include "support/CaptureFixture.h"

namespace processortest {

struct FrameCall {
  media::PixelBufferRef pixels;
  bool forRecord = false;
  bool onVideoQueue = false;
  KNSVideoProcessor::VideoDimensions dimensions;
};

// The render control's side: records each frame and marks its buffer, as drawing the filtered
// picture back into it would.
class FakeRenderControl : public KNSVideoProcessorDelegate {
 public:
  static constexpr std::uint8_t kDrawnMark = 0x5A;

  void processingPixelBuffer(const media::PixelBufferRef& pixels, bool forRecord) override {
    FrameCall call;
    call.pixels = pixels;
    call.forRecord = forRecord;
    call.onVideoQueue = processor && processor->m_videoProcessingQueue().isCurrent();
    if (processor) call.dimensions = processor->m_videoDimensions();
    pixels->pixel(0, pixels->height() - 1)[0] = kDrawnMark;
    std::lock_guard lock(mutex);
    frames.push_back(call);
  }
  void recordingWillStart() override {}
  void recordingDidStart() override {}
  void recordingWillStop() override {}
  void recordingDidStop() override {}
  void acquiringDeviceLockFailedWithError(const media::MediaError& error) override {
    std::lock_guard lock(mutex);
    lockErrors.push_back(error);
  }

  std::vector<FrameCall> takeFrames() {
    std::lock_guard lock(mutex);
    return std::exchange(frames, {});
  }

  KNSVideoProcessor* processor = nullptr;
  std::mutex mutex;
  std::vector<FrameCall> frames;
  std::vector<media::MediaError> lockErrors;
};

// The camera screen's side: the microphone levels, and whether each came on the main thread.
class FakeCameraScreen : public KNSVideoProcessorAudioDelegate {
 public:
  void addX(double level) override {
    levels.push_back(level);
    allOnMain = allOnMain && foundation::RunLoop::isMainThread();
  }
  std::vector<double> levels;
  bool allOnMain = true;
};

class ProcessorTest : public testsupport::CaptureFixture {
 protected:
  ProcessorTest() : CaptureFixture({.idiom = foundation::Idiom::Tablet}) {}

  void SetUp() override {
    CaptureFixture::SetUp();
    KNSAlertView::dismissAllForTesting();
  }
  void TearDown() override {
    processor.reset();
    CaptureFixture::TearDown();
    KNSAlertView::dismissAllForTesting();
  }

  // Makes the processor with the stand-ins as its delegates.
  void make() {
    processor = KNSVideoProcessor::create();
    renderControl->processor = processor.get();
    processor->setM_delegate(renderControl);
    processor->setM_audioDisplayDelegate(cameraScreen);
  }

  // Starts capture and lets the preset change land: applied in the background, the gate
  // reopened on the main queue.
  void start(const std::string& preset) {
    ASSERT_TRUE(processor->setupAndStartCaptureSessionWithPreset(preset));
    settlePreset();
  }

  // Moves time on, delivers what fell due and lets every queue finish with it.
  size_t step(double seconds) {
    clock->advance(seconds);
    const size_t n = processor->captureSession()->deliverDueSamples();
    drain();
    return n;
  }
  void drain() {
    processor->m_videoProcessingQueue().sync([] {});
    processor->m_audioProcessingQueue().sync([] {});
    processor->movieWritingQueue().sync([] {});
    foundation::RunLoop::main().runOnce();
  }

  // Which camera drew a picture: the back one's bars stand side by side, so its bottom row
  // has many colours; the front one's lie on top of each other.
  static bool isBackCameraPicture(const media::PixelBuffer& pixels) {
    std::set<std::uint32_t> colours;
    for (int x = 0; x < pixels.width(); ++x) {
      std::uint32_t c;
      std::memcpy(&c, pixels.pixel(x, pixels.height() - 2), 4);
      colours.insert(c);
    }
    return colours.size() >= 4;
  }

  std::shared_ptr<FakeRenderControl> renderControl = std::make_shared<FakeRenderControl>();
  std::shared_ptr<FakeCameraScreen> cameraScreen = std::make_shared<FakeCameraScreen>();
  std::shared_ptr<KNSVideoProcessor> processor;
};

}  // namespace processortest
