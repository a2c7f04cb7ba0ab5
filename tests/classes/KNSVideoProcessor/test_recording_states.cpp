// The recording states of the capture object: starts, pauses and stops as the writing queue
// applies them, the delegate callbacks and their order, writer failures, and movie names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/foundation/AppHome.h"
#include "test_recording_support.h"
#include "tests/platform/media/movie_probe.h"

namespace {

namespace fs = std::filesystem;
using media::AssetWriter;
using recordingtest::kFramesPerSecond;
using recordingtest::RecordingTest;
using recordingtest::stages;
using recordingtest::values;
using Stages = std::vector<std::string>;

const Stages kWholeRecording = {"willStart", "didStart", "willStop", "didStop"};

class RecordingStates : public RecordingTest {
 protected:
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int videoPackets(const std::string& path) {
    const auto movie = movieprobe::probe(path);
    return movie && movie->video() ? movie->video()->packets : -1;
  }
};

TEST_F(RecordingStates, StartIsAcceptedOnceAndPausingWaitsForTheFirstWrittenFrame) {
  startCapture(media::kSessionPresetLow);
  EXPECT_FALSE(processor->pauseRecording(true)) << "nothing records";

  processor->startRecording();
  processor->startRecording();
  drain();
  processor->m_videoProcessingQueue().sync([] {});
  auto events = recorder->takeEvents();
  EXPECT_EQ(stages(events), Stages{"willStart"}) << "the second start finds one pending";
  EXPECT_TRUE(events[0].onWritingQueue);
  EXPECT_FALSE(processor->isRecording()) << "no input is ready before the first samples";
  EXPECT_TRUE(processor->m_bMainQueueRecording());
  EXPECT_FALSE(processor->pauseRecording(true)) << "no frame written yet";
  EXPECT_FALSE(processor->pauseRecording());

  nextFrame();
  ASSERT_TRUE(processor->isRecording());
  events = recorder->takeEvents();
  EXPECT_EQ(stages(events), Stages{"didStart"});
  const auto elapsed = values(events, "elapsed");
  ASSERT_EQ(elapsed.size(), 1u) << "the frame that completed the inputs is written";
  EXPECT_EQ(elapsed[0], 0.0f);
  EXPECT_TRUE(fs::exists(processor->m_strCurrentVideoFile())) << "the file exists once the recording has started";

  processor->startRecording();
  drain();
  EXPECT_TRUE(stages(recorder->takeEvents()).empty()) << "a start while recording changes nothing";

  // Pausing is explicit and reports whether it was taken; the toggle flips the last request.
  EXPECT_TRUE(processor->pauseRecording(true));
  drain();
  EXPECT_TRUE(processor->m_bPauseRecording());
  EXPECT_TRUE(processor->pauseRecording(true)) << "pausing again keeps it paused";
  drain();
  EXPECT_TRUE(processor->m_bPauseRecording());
  EXPECT_TRUE(processor->pauseRecording());
  drain();
  EXPECT_FALSE(processor->m_bPauseRecording());
  EXPECT_TRUE(processor->pauseRecording());
  drain();
  EXPECT_TRUE(processor->m_bPauseRecording());

  endRecording();
  EXPECT_EQ(stages(recorder->takeEvents()), (Stages{"willStop", "didStop"}));
  EXPECT_FALSE(processor->isRecording());
  EXPECT_FALSE(processor->m_bPauseRecording());
  EXPECT_FALSE(processor->m_bMainQueueRecording());
  EXPECT_FALSE(processor->pauseRecording(false)) << "nothing records";
  processor->stopRecording();
  drain();
  EXPECT_TRUE(recorder->takeEvents().empty()) << "a stop with nothing recording changes nothing";
}

TEST_F(RecordingStates, StopBeforeTheInputsAreReadyIsCarriedOutRightAfterTheStart) {
  startCapture(media::kSessionPresetLow);
  processor->startRecording();
  processor->stopRecording();
  drain();
  processor->m_videoProcessingQueue().sync([] {});
  EXPECT_EQ(stages(recorder->takeEvents()), Stages{"willStart"});
  EXPECT_TRUE(processor->m_bMainQueueRecording()) << "still waiting for its samples";

  nextFrame();
  processor->m_videoProcessingQueue().sync([] {});
  EXPECT_EQ(stages(recorder->takeEvents()), (Stages{"didStart", "willStop", "didStop"}));
  EXPECT_FALSE(processor->isRecording());
  EXPECT_FALSE(processor->m_bMainQueueRecording());
  run(0.5);
  const std::string first = processor->m_strCurrentVideoFile();
  EXPECT_EQ(videoPackets(first), 1) << "the frame that completed the inputs, nothing after the stop";

  const std::string second = recordFor(1.0);
  EXPECT_NE(second, first);
  EXPECT_EQ(stages(recorder->takeEvents()), kWholeRecording);
  EXPECT_GE(videoPackets(second), 14);
}

// The stop clears the record flag on the video queue after it has finished; a start asked for
// right behind it must not have its flag cleared by that.
TEST_F(RecordingStates, AStartRightBehindAStopRecordsAgain) {
  startCapture(media::kSessionPresetLow);
  beginRecording();
  run(0.5);
  processor->stopRecording();
  processor->startRecording();
  drain();
  processor->m_videoProcessingQueue().sync([] {});
  EXPECT_TRUE(processor->m_bMainQueueRecording());
  run(1.0);
  EXPECT_TRUE(processor->isRecording());
  endRecording();
  EXPECT_EQ(stages(recorder->takeEvents()),
            (Stages{"willStart", "didStart", "willStop", "didStop", "willStart", "didStart", "willStop", "didStop"}));
  EXPECT_GE(videoPackets(processor->m_strCurrentVideoFile()), 14);
}

TEST_F(RecordingStates, StopWhilePausedFinishesTheMovieAndTheNextStartsUnpausedFromZero) {
  startCapture(media::kSessionPresetLow);
  beginRecording();
  run(1.0);
  ASSERT_TRUE(processor->pauseRecording());
  run(0.6);
  endRecording();
  const std::string first = processor->m_strCurrentVideoFile();
  auto events = recorder->takeEvents();
  EXPECT_EQ(stages(events), kWholeRecording);
  EXPECT_NEAR(values(events, "elapsed").back(), 1.0 - 1.0 / kFramesPerSecond, 1e-3);
  const auto movie = movieprobe::probe(first);
  ASSERT_TRUE(movie && movie->video());
  EXPECT_EQ(movie->video()->packets, kFramesPerSecond);
  EXPECT_NEAR(movie->video()->duration(), 1.0, 1e-3);

  beginRecording();
  run(1.0);
  EXPECT_FALSE(processor->m_bPauseRecording());
  // The toggle's last request went with the stop: it pauses now.
  ASSERT_TRUE(processor->pauseRecording());
  drain();
  EXPECT_TRUE(processor->m_bPauseRecording());
  ASSERT_TRUE(processor->pauseRecording());
  run(0.4);
  halfFrame();
  endRecording();
  events = recorder->takeEvents();
  const auto elapsed = values(events, "elapsed");
  ASSERT_FALSE(elapsed.empty());
  EXPECT_EQ(elapsed.front(), 0.0f) << "reset at the start";
  for (float e : elapsed) EXPECT_GE(e, 0.0f);
  EXPECT_NEAR(elapsed.back(), 1.4 - 1.0 / kFramesPerSecond, 1e-3) << "no cut carried over from the last movie";
  const auto second = movieprobe::probe(processor->m_strCurrentVideoFile());
  ASSERT_TRUE(second && second->video());
  EXPECT_EQ(second->video()->packets, static_cast<int>(elapsed.size()));
}

// Frames are taken in real time: those that waited more than half a second for a busy writer
// are dropped, unreported; the recording goes on with the rest.
TEST_F(RecordingStates, FramesThatWaitedTooLongForTheWriterAreDropped) {
  startCapture(media::kSessionPresetLow);
  beginRecording();
  auto expected = run(0.4);
  std::promise<void> release;
  processor->movieWritingQueue().async([done = release.get_future().share()] { done.wait(); });
  struct Release {  // the writer is let go whatever happens below
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { (*this)(); }
  } letGo{release};
  // Ten frames come while the writer is busy; when it is free again the first has waited 9/15 s,
  // the second 8/15 s, the third 7/15 s.
  std::vector<std::uint32_t> queued;
  for (int i = 0; i < 10; ++i) {
    clock->setTime(origin_ + static_cast<double>(++frame_) / kFramesPerSecond + 1e-4);
    processor->captureSession()->deliverDueSamples();
    processor->m_videoProcessingQueue().sync([] {});
    queued.push_back(media::FrameCounterCode::read(*recorder->takeFrames().at(0).pixels).value_or(kNoCounter));
  }
  recorder->takeEvents();
  letGo();
  drain();
  EXPECT_EQ(values(recorder->takeEvents(), "elapsed").size(), 8u) << "the late frames are not reported";
  expected.insert(expected.end(), queued.begin() + 2, queued.end());
  const auto more = run(0.4);
  expected.insert(expected.end(), more.begin(), more.end());
  endRecording();
  const auto pictures = movieprobe::pictures(processor->m_strCurrentVideoFile());
  std::vector<std::uint32_t> written;
  for (const auto& p : pictures) written.push_back(p.counter.value_or(kNoCounter));
  EXPECT_EQ(written, expected);
}

TEST_F(RecordingStates, AWriterFailureShowsItsErrorEndsTheRecordingAndTheNextOneWorks) {
  struct Case {
    AssetWriter::FailurePoint point;
    Stages stages;
  } cases[] = {
      {AssetWriter::FailurePoint::Create, {"willStart", "willStop", "didStop"}},
      {AssetWriter::FailurePoint::StartWriting, kWholeRecording},
      {AssetWriter::FailurePoint::Append, kWholeRecording},
      {AssetWriter::FailurePoint::Finish, kWholeRecording},
  };
  startCapture(media::kSessionPresetLow);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    KNSAlertView::dismissAllForTesting();
    AssetWriter::injectFailure(c.point);
    beginRecording();
    run(1.0);
    if (c.point != AssetWriter::FailurePoint::Finish) {
      EXPECT_FALSE(processor->isRecording()) << "the failure ended the recording by itself";
      EXPECT_FALSE(processor->m_bMainQueueRecording());
    }
    endRecording();
    EXPECT_EQ(stages(recorder->takeEvents()), c.stages);
    EXPECT_FALSE(processor->isRecording());
    EXPECT_FALSE(processor->m_bMainQueueRecording());
    const auto alerts = KNSAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << "one alert for the one failure";
    EXPECT_EQ(alerts[0]->title(), "The movie could not be recorded");
    EXPECT_NE(alerts[0]->message().find("injected"), std::string::npos) << alerts[0]->message();
    EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});

    KNSAlertView::dismissAllForTesting();
    const std::string next = recordFor(1.0);
    EXPECT_EQ(stages(recorder->takeEvents()), kWholeRecording);
    EXPECT_GE(videoPackets(next), 14);
    EXPECT_TRUE(KNSAlertView::visibleAlerts().empty());
  }
}

TEST_F(RecordingStates, MoviesAreNamedBySecondsSinceTheReferenceDateAndNeverOverwritten) {
  setNow(400000000.7);
  startCapture(media::kSessionPresetLow);
  const std::string folder = KNSVideoProcessor::getTempCapturedVideoFolderPath();
  EXPECT_EQ(folder, home.file("Documents/captured_movies"));

  const std::string first = recordFor(0.5);
  EXPECT_EQ(first, folder + "/400000000.MOV");
  EXPECT_EQ(processor->m_urlCurrentVideoFile(), "file://" + first);
  const std::string firstBytes = readFile(first);
  ASSERT_FALSE(firstBytes.empty());

  // The same second again: the next number, the first movie kept as it was.
  const std::string second = recordFor(0.5);
  EXPECT_EQ(second, folder + "/400000001.MOV");
  EXPECT_EQ(readFile(first), firstBytes);
  EXPECT_GE(videoPackets(second), 6);

  // A file of the name already there is never replaced.
  setNow(400000100.2);
  home.writeFile("Documents/captured_movies/400000100.MOV", "not ours");
  const std::string third = recordFor(0.5);
  EXPECT_EQ(third, folder + "/400000101.MOV");
  EXPECT_EQ(readFile(folder + "/400000100.MOV"), "not ours");
  EXPECT_GE(videoPackets(third), 6);

  // Later seconds give larger numbers; a folder deleted meanwhile is made again.
  fs::remove_all(folder);
  setNow(400000200.0);
  const std::string fourth = recordFor(0.5);
  EXPECT_EQ(fourth, folder + "/400000200.MOV");
  EXPECT_GE(videoPackets(fourth), 6);
  EXPECT_EQ(stages(recorder->takeEvents()),
            (Stages{"willStart", "didStart", "willStop", "didStop", "willStart", "didStart", "willStop", "didStop",
                    "willStart", "didStart", "willStop", "didStop", "willStart", "didStart", "willStop", "didStop"}));
}

TEST_F(RecordingStates, ProgressCarriesTheFreeSpaceInMillionsOfBytes) {
  foundation::AppHome::setFreeSpaceOverride(5'500'000);
  startCapture(media::kSessionPresetLow);
  beginRecording();
  run(0.4);
  foundation::AppHome::setFreeSpaceOverride(0);
  run(0.2);
  endRecording();
  const auto disk = values(recorder->takeEvents(), "disk");
  ASSERT_GE(disk.size(), 8u);
  EXPECT_FLOAT_EQ(disk.front(), 5.5f);
  EXPECT_FLOAT_EQ(disk[disk.size() - 4], 5.5f);
  EXPECT_FLOAT_EQ(disk.back(), 0.0f) << "unreadable or none: 0, so the render control stops";
}

}  // namespace
