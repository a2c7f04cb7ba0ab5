// The movies the capture object records, read back with FFmpeg: tracks, times, the frame numbers
// of the synthetic camera and the pitch of the synthetic microphone, through pauses, without a
// microphone and with the microphone off, and the display transform of each orientation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "platform/media/DeviceOrientation.h"
#include "platform/media/SyntheticMicrophone.h"
#include "test_recording_support.h"
#include "tests/platform/media/movie_probe.h"

namespace {

using recordingtest::kFramesPerSecond;
using recordingtest::RecordingTest;

constexpr double kFrame = 1.0 / kFramesPerSecond;
constexpr double kSoundBuffer = 1024.0 / media::SyntheticMicrophoneSource::kSampleRate;

class RecordingMovie : public RecordingTest {
 protected:
  static std::vector<std::uint32_t> counters(const std::vector<movieprobe::Picture>& pictures) {
    std::vector<std::uint32_t> out;
    for (const auto& p : pictures) out.push_back(p.counter.value_or(kNoCounter));
    return out;
  }
  static std::vector<std::uint32_t> joined(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // The end of the decoded sound, in movie seconds.
  static double soundEnd(const movieprobe::Sound& sound) {
    return sound.start + static_cast<double>(sound.samples.size()) / sound.sampleRate;
  }
};

TEST_F(RecordingMovie, FourSecondsPauseThreeRecordFiveGivesNineSecondsWithoutThePause) {
  media::DeviceOrientation::set(media::kDeviceOrientationPortrait);
  startCapture(media::kSessionPresetMedium);
  beginRecording();
  const auto before = run(4.0);
  ASSERT_TRUE(processor->isRecording());
  ASSERT_TRUE(processor->pauseRecording(true));
  drain();
  EXPECT_TRUE(processor->m_bPauseRecording());
  auto events = recorder->takeEvents();
  const size_t reportsBeforePause = recordingtest::values(events, "elapsed").size();

  const auto paused = run(3.0);
  EXPECT_TRUE(recorder->takeEvents().empty()) << "no progress is reported while paused";
  ASSERT_TRUE(processor->pauseRecording(false));
  const auto after = run(5.0);
  halfFrame();
  endRecording();
  {
    auto rest = recorder->takeEvents();
    events.insert(events.end(), rest.begin(), rest.end());
  }
  EXPECT_FALSE(processor->isRecording());
  EXPECT_FALSE(processor->m_bMainQueueRecording());

  const std::string path = processor->m_strCurrentVideoFile();
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie);
  ASSERT_TRUE(movie->video() && movie->audio());
  EXPECT_EQ(movie->video()->codec, "h264");
  EXPECT_EQ(movie->video()->width, 480);
  EXPECT_EQ(movie->video()->height, 360);
  EXPECT_EQ(movie->audio()->codec, "aac");
  EXPECT_EQ(movie->audio()->sampleRate, 44100);
  EXPECT_EQ(movie->audio()->channels, 1);
  EXPECT_NEAR(movie->duration, 9.0, 0.1);
  EXPECT_NEAR(movie->video()->duration(), 9.0, kFrame);

  // Exactly the frames recorded, none of the pause. (The first frame completes the writer's
  // inputs, the sound input having come from the sound due before it, so it is written too.)
  const auto pictures = movieprobe::pictures(path);
  const auto seen = counters(pictures);
  EXPECT_EQ(seen, joined(before, after));
  const std::set<std::uint32_t> pausedSet(paused.begin(), paused.end());
  for (std::uint32_t c : seen) EXPECT_EQ(pausedSet.count(c), 0u) << c;
  // The first picture after the pause follows the last one before it by one frame.
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_NEAR(pictures[i].seconds - pictures[i - 1].seconds, kFrame, 1e-3);

  // The sound runs with the picture, start to end.
  const auto sound = movieprobe::sound(path);
  ASSERT_EQ(sound.sampleRate, 44100);
  EXPECT_NEAR(sound.start, 0.0, kSoundBuffer);
  EXPECT_NEAR(soundEnd(sound), movie->video()->duration(), kFrame);

  // Progress: one elapsed time and one free-space figure per written frame, in that order, none
  // in the pause; the last is the last frame's movie time.
  for (const auto& e : events) EXPECT_TRUE(e.onWritingQueue) << e.name;
  const auto elapsed = recordingtest::values(events, "elapsed");
  EXPECT_EQ(elapsed.size(), pictures.size());
  EXPECT_EQ(recordingtest::values(events, "disk").size(), elapsed.size());
  EXPECT_EQ(reportsBeforePause, seen.size() - after.size());
  ASSERT_FALSE(elapsed.empty());
  EXPECT_FLOAT_EQ(elapsed.front(), 0.0f);
  for (size_t i = 1; i < elapsed.size(); ++i) EXPECT_GT(elapsed[i], elapsed[i - 1]);
  EXPECT_NEAR(elapsed.back(), pictures.back().seconds, 1e-3);
  EXPECT_NEAR(elapsed.back(), 9.0 - kFrame, kFrame + 1e-3);
  EXPECT_EQ(recordingtest::stages(events), (std::vector<std::string>{"willStart", "didStart", "willStop", "didStop"}));
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].name == "elapsed") {
      EXPECT_EQ(events[i + 1].name, "disk");
    }
  }

  // 1-second fragments after a header that holds no samples; the transform of the portrait
  // device with the back camera: a quarter turn.
  const auto boxes = movieprobe::topLevelBoxes(path);
  EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 8);
  ASSERT_TRUE(movie->video()->displayMatrix);
  std::int32_t expected[9];
  media::AffineTransform::rotation(M_PI / 2).toDisplayMatrix(expected);
  for (int i = 0; i < 9; ++i) EXPECT_EQ((*movie->video()->displayMatrix)[i], expected[i]) << i;
  EXPECT_NEAR(av_display_rotation_get(movie->video()->displayMatrix->data()), -90.0, 1e-6);
}

// After every pause the sound at a movie time is the sound captured with the picture shown
// then: the microphone's tone changes pitch each second, so sound out of step with the picture
// has the wrong pitch.
TEST_F(RecordingMovie, SoundStaysWithThePictureAfterSeveralPauses) {
  startCapture(media::kSessionPresetMedium);
  struct CaptureTime {
    std::uint32_t counter;
    double seconds;  // from the start of capture, where the microphone's second 0 begins
  };
  std::mutex mutex;
  std::vector<CaptureTime> captured;
  processor->setRecordingHooks(
      {[&](const media::SampleBufferRef& s, media::MediaType type) {
         if (type != media::MediaType::Video) return;
         const auto counter = media::FrameCounterCode::read(*s->imageBuffer());
         std::lock_guard lock(mutex);
         captured.push_back({counter.value_or(kNoCounter), s->presentationTimeStamp().seconds() - origin_});
       },
       nullptr});
  beginRecording();
  const double stretches[] = {1.4, 1.2, 1.6};  // recorded
  const double pauses[] = {1.5, 0.8};
  for (int i = 0; i < 3; ++i) {
    run(stretches[i]);
    if (i < 2) {
      ASSERT_TRUE(processor->pauseRecording());
      run(pauses[i]);
      ASSERT_TRUE(processor->pauseRecording());
    }
  }
  halfFrame();
  endRecording();

  const std::string path = processor->m_strCurrentVideoFile();
  const auto pictures = movieprobe::pictures(path);
  const auto sound = movieprobe::sound(path);
  ASSERT_GE(pictures.size(), 60u);
  ASSERT_EQ(sound.sampleRate, media::SyntheticMicrophoneSource::kSampleRate);
  EXPECT_NEAR(soundEnd(sound), pictures.back().seconds + kFrame, kFrame);

  auto captureSeconds = [&](std::uint32_t counter) {
    std::lock_guard lock(mutex);
    for (const auto& c : captured)
      if (c.counter == counter) return c.seconds;
    ADD_FAILURE() << "frame " << counter << " was not handed to the writer";
    return 0.0;
  };
  // Windows of 0.2 s after pictures spread over the movie; only those lying within one second of
  // the microphone's tone are judged.
  const double window = 0.2;
  int judged = 0;
  for (size_t i = 0; i < pictures.size(); i += 4) {
    const double movieAt = pictures[i].seconds;
    const double capturedAt = captureSeconds(*pictures[i].counter);
    // The window must lie in one recorded stretch: the pictures over it follow one another.
    const size_t last = std::min(pictures.size() - 1, i + 3);
    if (captureSeconds(*pictures[last].counter) - capturedAt > (last - i) * kFrame + 1e-3) continue;
    if (std::floor(capturedAt) != std::floor(capturedAt + window)) continue;
    const auto from = static_cast<size_t>((movieAt - sound.start) * sound.sampleRate);
    const auto to = from + static_cast<size_t>(window * sound.sampleRate);
    if (to > sound.samples.size()) continue;
    const double hz = movieprobe::upwardCrossings(sound.samples, from, to) / window;
    const double expected = media::SyntheticMicrophoneSource::pitchAtSecond(static_cast<std::int64_t>(capturedAt));
    EXPECT_NEAR(hz, expected, 0.05 * expected) << "movie time " << movieAt << ", captured at " << capturedAt;
    ++judged;
  }
  EXPECT_GE(judged, 6);
}

TEST_F(RecordingMovie, WithoutAMicrophoneTheMovieIsPicturesOnlyFromTheFirstFrame) {
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("synthetic", "none"));
  startCapture(media::kSessionPresetLow);
  beginRecording();
  const auto frames = run(2.0);
  EXPECT_TRUE(processor->isRecording());
  halfFrame();
  endRecording();
  EXPECT_EQ(recordingtest::stages(recorder->takeEvents()),
            (std::vector<std::string>{"willStart", "didStart", "willStop", "didStop"}));
  const auto movie = movieprobe::probe(processor->m_strCurrentVideoFile());
  ASSERT_TRUE(movie && movie->video());
  EXPECT_EQ(movie->audio(), nullptr);
  EXPECT_EQ(movie->video()->packets, static_cast<int>(frames.size())) << "every frame, the first one too";
}

TEST_F(RecordingMovie, AMicrophoneThatSendsNothingGivesPicturesAfterASecond) {
  startCapture(media::kSessionPresetLow);
  beginRecording();
  // The microphone goes quiet after the start (which switched it on).
  processor->enableAudioConnection(false);
  run(1.0);
  EXPECT_FALSE(processor->isRecording()) << "waiting for sound";
  const auto frames = run(2.0);
  EXPECT_TRUE(processor->isRecording()) << "a second after the first frame it records pictures alone";
  halfFrame();
  endRecording();
  EXPECT_EQ(recordingtest::stages(recorder->takeEvents()),
            (std::vector<std::string>{"willStart", "didStart", "willStop", "didStop"}));
  const auto movie = movieprobe::probe(processor->m_strCurrentVideoFile());
  ASSERT_TRUE(movie && movie->video());
  EXPECT_EQ(movie->audio(), nullptr);
  EXPECT_EQ(movie->video()->packets, static_cast<int>(frames.size()));
}

TEST_F(RecordingMovie, WithTheMicrophoneOffTheSoundTrackIsEmptyAndThePictureHasTheRulesRate) {
  startCapture(media::kSessionPresetLow);
  processor->setM_bRecordSound(false);
  const std::string path = recordFor(2.0);
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie && movie->video());
  EXPECT_GE(movie->video()->packets, 29);
  // At the small size the scene can use the rule's rate (192 x 144 x 2.5): it reaches the encoder.
  EXPECT_GT(movie->video()->bitsPerSecond(), 0.7 * 69120);
  EXPECT_LT(movie->video()->bitsPerSecond(), 1.4 * 69120);
  ASSERT_TRUE(movie->audio()) << "the sound input is made all the same";
  EXPECT_EQ(movie->audio()->packets, 0);
}

TEST_F(RecordingMovie, DisplayTransformFollowsTheOrientationWhenTheFirstFrameArrives) {
  struct Case {
    int camera;
    int device;
    double radians;
  } cases[] = {
      {media::kCaptureDevicePositionBack, media::kDeviceOrientationLandscapeLeft, 0.0},
      {media::kCaptureDevicePositionBack, media::kDeviceOrientationLandscapeRight, M_PI},
      {media::kCaptureDevicePositionBack, media::kDeviceOrientationPortrait, M_PI / 2},
      {media::kCaptureDevicePositionBack, media::kDeviceOrientationPortraitUpsideDown, -M_PI / 2},
      {media::kCaptureDevicePositionFront, media::kDeviceOrientationLandscapeLeft, 0.0},
      {media::kCaptureDevicePositionFront, media::kDeviceOrientationLandscapeRight, M_PI},
      {media::kCaptureDevicePositionFront, media::kDeviceOrientationPortrait, M_PI / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.camera) + "/" + std::to_string(c.device));
    defaults()->setInteger(kAVCaptureDevicePosition, c.camera);
    media::DeviceOrientation::set(c.device);
    startCapture(media::kSessionPresetLow);
    beginRecording();
    run(0.3);
    // A turn of the device during the recording does not change the movie.
    media::DeviceOrientation::set(media::kDeviceOrientationFaceUp);
    run(0.2);
    endRecording();
    const auto movie = movieprobe::probe(processor->m_strCurrentVideoFile());
    ASSERT_TRUE(movie && movie->video());
    std::array<std::int32_t, 9> expected;
    media::AffineTransform::rotation(c.radians).toDisplayMatrix(expected.data());
    // The reader states no matrix for a movie shown as stored.
    std::array<std::int32_t, 9> identity;
    media::AffineTransform::identity().toDisplayMatrix(identity.data());
    EXPECT_EQ(movie->video()->displayMatrix.value_or(identity), expected);
    processor.reset();
  }
}

TEST_F(RecordingMovie, BitRateRuleAndRotationAngles) {
  struct Rate {
    int width, height;
    std::int64_t bitsPerSecond;
  } rates[] = {
      {1280, 720, 4147200}, {640, 480, 1382400},   {480, 360, 432000},
      {352, 288, 253440},   {1920, 1080, 9331200}, {192, 144, 69120},
  };
  for (const Rate& r : rates)
    EXPECT_EQ(KNSVideoProcessor::averageBitRateForDimensions(r.width, r.height), r.bitsPerSecond) << r.width;

  struct Turn {
    int reference, video;
    double radians;
  } turns[] = {{3, 3, 0.0},   {4, 3, M_PI},     {1, 3, M_PI / 2}, {2, 3, 3 * M_PI / 2},
               {3, 4, -M_PI}, {2, 4, M_PI / 2}, {0, 0, 0.0},      {1, 1, 0.0}};
  for (const Turn& t : turns) {
    const auto transform = KNSVideoProcessor::transformForOrientations(t.reference, t.video);
    const auto rotation = media::AffineTransform::rotation(t.radians);
    EXPECT_NEAR(transform.a, rotation.a, 1e-12) << t.reference << "/" << t.video;
    EXPECT_NEAR(transform.b, rotation.b, 1e-12) << t.reference << "/" << t.video;
    EXPECT_NEAR(transform.c, rotation.c, 1e-12);
    EXPECT_NEAR(transform.d, rotation.d, 1e-12);
  }
}

}  // namespace
