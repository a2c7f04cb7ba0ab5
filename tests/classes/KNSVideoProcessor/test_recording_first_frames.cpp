// The first frames of a movie when the sound that starts it reaches the writer after them: a
// microphone buffer is handed over once it is full, so a frame taken while it was being recorded
// can come first. Read back with FFmpeg: every frame handed to the writer is in the movie.
#include <gtest/gtest.h>

#include "support/QueueHold.h"
#include "test_recording_support.h"
#include "tests/platform/media/movie_probe.h"

namespace {

using recordingtest::kFramesPerSecond;
using recordingtest::RecordingTest;

class RecordingFirstFrames : public RecordingTest {
 protected:
  // The next frame delivered while the sound queue is held: the frame reaches the writer, the
  // sound due with it (begun before it) waits behind the hold.
  std::uint32_t nextFrameBeforeItsSound() {
    ++frame_;
    clock->setTime(origin_ + static_cast<double>(frame_) / kFramesPerSecond + 1e-4);
    std::vector<processortest::FrameCall> frames;
    {
      testsupport::QueueHold sound(processor->m_audioProcessingQueue());
      processor->captureSession()->deliverDueSamples(/*waitForEach=*/false);
      processor->m_videoProcessingQueue().sync([] {});
      processor->movieWritingQueue().sync([] {});
      frames = recorder->takeFrames();
      EXPECT_FALSE(processor->isRecording()) << "the sound input is not ready yet";
    }
    drain();
    EXPECT_EQ(frames.size(), 1u);
    if (frames.empty()) return kNoCounter;
    return media::FrameCounterCode::read(*frames.back().pixels).value_or(kNoCounter);
  }
};

TEST_F(RecordingFirstFrames, AFrameThatReachesTheWriterBeforeTheSoundBegunWithItIsKept) {
  startCapture(media::kSessionPresetMedium);
  beginRecording();
  std::vector<std::uint32_t> recorded{nextFrameBeforeItsSound()};
  ASSERT_TRUE(processor->isRecording());
  for (std::uint32_t c : run(2.0)) recorded.push_back(c);
  halfFrame();
  endRecording();

  const std::string path = processor->m_strCurrentVideoFile();
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie && movie->video() && movie->audio());
  EXPECT_EQ(movie->video()->packets, static_cast<int>(recorded.size()));
  std::vector<std::uint32_t> seen;
  for (const auto& picture : movieprobe::pictures(path)) seen.push_back(picture.counter.value_or(kNoCounter));
  EXPECT_EQ(seen, recorded) << "the first frame too";
  // The sound that came after the first frame starts the movie with it.
  const auto sound = movieprobe::sound(path);
  EXPECT_NEAR(sound.start, 0.0, 1.0 / kFramesPerSecond);
}

}  // namespace
