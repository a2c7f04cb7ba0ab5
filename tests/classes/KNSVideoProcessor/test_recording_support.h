#pragma once

// The recording tests' fixture: the capture fixture on the phone's 15 frames a second, a render
// control stand-in that also records the recording callbacks, and steps that deliver one camera
// frame (with the sound due by then) at a time on the manual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/SyntheticCamera.h"
#include "processor_test_support.h"

namespace recordingtest {

struct Event {
  std::string name;  // "willStart", "didStart", "elapsed", "disk", "willStop", "didStop"
  float value = 0;   // seconds for "elapsed", megabytes for "disk"
  bool onWritingQueue = false;
};

class RecordingRenderControl : public processortest::FakeRenderControl {
 public:
  void recordingWillStart() override { add("willStart"); }
  void recordingDidStart() override { add("didStart"); }
  void recordingWillStop() override { add("willStop"); }
  void recordingDidStop() override { add("didStop"); }
  void timeElipsedSinceRecord(float seconds) override { add("elapsed", seconds); }
  void diskSpaceAvailable(float megabytes) override { add("disk", megabytes); }

  std::vector<Event> takeEvents() {
    std::lock_guard lock(eventsMutex_);
    return std::exchange(events_, {});
  }

 private:
  void add(const char* name, float value = 0) {
    const bool onQueue = processor && processor->movieWritingQueue().isCurrent();
    std::lock_guard lock(eventsMutex_);
    events_.push_back({name, value, onQueue});
  }
  std::mutex eventsMutex_;
  std::vector<Event> events_;
};

// The names of the stage callbacks among `events` (progress reports left out).
inline std::vector<std::string> stages(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.name != "elapsed" && e.name != "disk") out.push_back(e.name);
  return out;
}

inline std::vector<float> values(const std::vector<Event>& events, const std::string& name) {
  std::vector<float> out;
  for (const auto& e : events)
    if (e.name == name) out.push_back(e.value);
  return out;
}

// Date::now() for tests that name movies: Unix seconds set by the test.
inline std::atomic<double> gUnixNow{0.0};
inline double fixedUnixNow() { return gUnixNow.load(); }

// The phone of device code 2 records at 10 to 15 frames a second: one frame per 1/15 s.
inline constexpr int kFramesPerSecond = 15;

class RecordingTest : public processortest::ProcessorTest {
 protected:
  RecordingTest() { renderControl = recorder; }

  void SetUp() override {
    ProcessorTest::SetUp();
    foundation::Device::setIdiom(foundation::Idiom::Phone);
    foundation::Device::setMachineName(std::string("iPhone3,1"));
    media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::None);
  }
  void TearDown() override {
    media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::None);
    foundation::Date::setNowSource(nullptr);
    ProcessorTest::TearDown();
  }

  // Makes the processor, starts capture at `preset` and delivers the first frame, unrecorded.
  void startCapture(const char* preset) {
    make();
    start(preset);
    origin_ = clock->now();
    frame_ = 0;
    step(0.0);
    recorder->takeFrames();
  }

  // Delivers the next frame and the sound that fell due before it, and lets every queue finish
  // with them. The clock goes a hair past the frame's time so that it is due whatever the
  // rounding.
  std::uint32_t nextFrame() {
    ++frame_;
    clock->setTime(origin_ + static_cast<double>(frame_) / kFramesPerSecond + 1e-4);
    processor->captureSession()->deliverDueSamples();
    drain();
    const auto frames = recorder->takeFrames();
    EXPECT_EQ(frames.size(), 1u) << "frame " << frame_;
    if (frames.empty()) return kNoCounter;
    return media::FrameCounterCode::read(*frames.back().pixels).value_or(kNoCounter);
  }
  // `seconds` of frames; their counters.
  std::vector<std::uint32_t> run(double seconds) {
    std::vector<std::uint32_t> counters;
    const long n = std::lround(seconds * kFramesPerSecond);
    for (long i = 0; i < n; ++i) counters.push_back(nextFrame());
    return counters;
  }
  // After the clock moved on without deliveries: what fell due meanwhile goes through unrecorded,
  // and frames are counted from now.
  void resumeFramesFromNow() {
    processor->captureSession()->deliverDueSamples();
    drain();
    recorder->takeFrames();
    origin_ = clock->now();
    frame_ = 0;
  }
  // Half a frame on: only sound falls due.
  void halfFrame() {
    clock->setTime(origin_ + (frame_ + 0.5) / kFramesPerSecond);
    processor->captureSession()->deliverDueSamples();
    drain();
  }

  void beginRecording() {
    processor->startRecording();
    processor->movieWritingQueue().sync([] {});
    processor->m_videoProcessingQueue().sync([] {});
    foundation::RunLoop::main().runOnce();
  }
  void endRecording() {
    processor->stopRecording();
    drain();
    // The record flag is cleared on the video queue after the stop.
    processor->m_videoProcessingQueue().sync([] {});
    foundation::RunLoop::main().runOnce();
  }
  // A whole recording of `seconds`; returns the movie's path.
  std::string recordFor(double seconds) {
    beginRecording();
    run(seconds);
    halfFrame();
    endRecording();
    return processor->m_strCurrentVideoFile();
  }

  // Fixes Date::now() at `secondsSinceReferenceDate`.
  static void setNow(double secondsSinceReferenceDate) {
    gUnixNow = secondsSinceReferenceDate + foundation::Date::kReferenceUnixSeconds;
    foundation::Date::setNowSource(&fixedUnixNow);
  }

  static constexpr std::uint32_t kNoCounter = 0xFFFFFFFFu;
  std::shared_ptr<RecordingRenderControl> recorder = std::make_shared<RecordingRenderControl>();
  double origin_ = 0.0;
  long frame_ = 0;
};

}  // namespace recordingtest
