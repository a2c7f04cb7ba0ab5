// Picture and sound of a movie recorded through the capture object on the real clock, as a player
// reads them: the synthetic microphone steps its pitch each second, and the step must be heard
// with the picture captured at the same moment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/media/SyntheticMicrophone.h"
#include "test_recording_support.h"
#include "tests/platform/media/movie_probe.h"

namespace {

using recordingtest::RecordingTest;

constexpr double kRealFrame = 1.0 / media::SyntheticCameraSource::kFramesPerSecond;
constexpr int kRate = media::SyntheticMicrophoneSource::kSampleRate;

class RecordingSync : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    // The tablet takes the camera's own rate; capture runs on the real clock, so the camera and
    // the microphone deliver as they would on a device.
    foundation::Device::setIdiom(foundation::Idiom::Tablet);
    foundation::Clock::setCurrent(nullptr);
    media::CaptureSession::setDefaultPacing(media::CapturePacing::Clock);
  }
};

// What the capture object handed to the writer: each picture's capture time by its frame number,
// and the microphone's sound with the capture time of its first sample.
struct Handed {
  std::mutex mutex;
  std::map<std::uint32_t, double> pictures;
  double soundStart = std::numeric_limits<double>::quiet_NaN();
  double soundEnd = 0.0;
  bool soundContiguous = true;
  std::vector<float> sound;

  void take(const media::SampleBufferRef& sample, media::MediaType type) {
    const double at = sample->presentationTimeStamp().seconds();
    std::lock_guard lock(mutex);
    if (type == media::MediaType::Video) {
      if (auto counter = media::FrameCounterCode::read(*sample->imageBuffer())) pictures[*counter] = at;
      return;
    }
    if (std::isnan(soundStart)) {
      soundStart = at;
    } else if (std::abs(at - soundEnd) > 0.5 / kRate) {
      soundContiguous = false;
    }
    for (std::int16_t v : sample->audioData()) sound.push_back(v / 32768.0f);
    soundEnd = at + static_cast<double>(sample->numSamples()) / kRate;
  }
  double pictureSpan() {
    std::lock_guard lock(mutex);
    return pictures.empty() ? 0.0 : pictures.rbegin()->second - pictures.begin()->second;
  }
};

TEST_F(RecordingSync, TheMicrophonesPitchStepIsHeardWithThePictureOfTheSameMoment) {
  foundation::LogCapture log;
  make();
  // Shared with the writing queue's hook, which may outlive this body when an assertion ends it.
  auto shared = std::make_shared<Handed>();
  Handed& handed = *shared;
  processor->setRecordingHooks(
      {[shared](const media::SampleBufferRef& s, media::MediaType type) { shared->take(s, type); }, nullptr});
  // The timer makes the loop turn, and lets go of the pictures the render control stand-in keeps.
  auto presetReached = std::make_shared<bool>(false);
  auto turn = foundation::RunLoop::main().scheduleTimer(0.05, true, [this, presetReached] {
    for (const auto& frame : renderControl->takeFrames())
      *presetReached = *presetReached || frame.pixels->width() == 480;
  });
  start(media::kSessionPresetMedium);
  // The session starts at its default preset: the recording begins once the frames come at
  // the one asked for (none of the earlier size can follow on the serial video queue).
  ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return *presetReached; }, 60.0));
  beginRecording();
  // About three seconds, so that the microphone steps its pitch at least twice.
  ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return handed.pictureSpan() >= 3.0; }, 60.0));
  turn->invalidate();
  endRecording();
  // Frames handed off before the video queue cleared its record flag may still reach the hook:
  // once the writing queue has run them, nothing more comes and the results can be read.
  processor->movieWritingQueue().sync([] {});
  EXPECT_FALSE(log.contains("nonzero dts"));

  const std::string path = processor->m_strCurrentVideoFile();
  const auto pictures = movieprobe::pictures(path);
  const auto sound = movieprobe::sound(path);
  ASSERT_GE(pictures.size(), 30u);
  ASSERT_EQ(sound.sampleRate, kRate);
  ASSERT_TRUE(handed.soundContiguous);

  // Capture time to movie time, by the pictures: every picture after the first (which is shown
  // from the movie's start) keeps its distance from the others.
  auto captured = [&](const movieprobe::Picture& p) {
    const auto it = handed.pictures.find(p.counter.value_or(kNoCounter));
    EXPECT_NE(it, handed.pictures.end()) << "a picture that was not handed to the writer";
    return it == handed.pictures.end() ? 0.0 : it->second;
  };
  const double offset = pictures[1].seconds - captured(pictures[1]);
  for (std::size_t i = 2; i < pictures.size(); ++i) {
    ASSERT_NEAR(pictures[i].seconds - captured(pictures[i]), offset, 1e-3) << "picture " << i;
  }
  EXPECT_NEAR(pictures[0].seconds, 0.0, 1e-6);
  EXPECT_NEAR(sound.start, 0.0, 1e-6);

  const auto heardSteps = movieprobe::pitchSteps(sound.samples);
  int judged = 0;
  for (double step : movieprobe::pitchSteps(handed.sound)) {
    const double capturedAt = handed.soundStart + step / kRate;
    const double expected = capturedAt + offset;  // where the picture of that moment is shown
    if (expected < 0.1 || expected > pictures.back().seconds - 0.1) continue;
    double heard = std::numeric_limits<double>::infinity();
    for (double h : heardSteps) {
      const double at = sound.start + h / kRate;
      if (std::abs(at - expected) < std::abs(heard - expected)) heard = at;
    }
    ASSERT_TRUE(std::isfinite(heard)) << "no pitch step heard near " << expected;
    // The picture on screen when the step is heard is the one captured with it, give or take one.
    std::uint32_t shown = kNoCounter, capturedWith = kNoCounter;
    for (const auto& p : pictures) {
      if (p.seconds <= heard) shown = p.counter.value_or(kNoCounter);
      if (captured(p) <= capturedAt) capturedWith = p.counter.value_or(kNoCounter);
    }
    EXPECT_LE(std::abs(static_cast<double>(shown) - static_cast<double>(capturedWith)), 1.0)
        << "step captured at " << capturedAt << " heard at " << heard;
    // And closer than a frame: the sound is not shifted against the picture at all.
    EXPECT_NEAR(heard, expected, kRealFrame / 4) << "step captured at " << capturedAt;
    ++judged;
  }
  EXPECT_GE(judged, 2);
}

}  // namespace
