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
  // The names in the movie folder.
  static std::vector<std::string> movieFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(KNSVideoProcessor::getTempCapturedVideoFolderPath()))
      names.push_back(entry.path().filename().string());
    return names;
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

// A stop that comes before both inputs are ready cancels the start: no movie is kept, the
// delegate hears the stop callbacks alone, and the next start records as usual.
TEST_F(RecordingStates, AStopBeforeTheInputsAreReadyGivesTheStartUp) {
  struct Case {
    const char* name;
    bool soundFirst;
  } cases[] = {{"before any sample", false}, {"after sound only", true}};
  startCapture(media::kSessionPresetLow);
  std::string lastMovie;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor->startRecording();
    drain();
    processor->m_videoProcessingQueue().sync([] {});
    const std::string claimed = processor->m_strCurrentVideoFile();
    EXPECT_NE(claimed, lastMovie);
    EXPECT_TRUE(fs::exists(claimed)) << "the name is claimed at the start";
    if (c.soundFirst) halfFrame();  // the sound input is made, the video one not yet
    processor->stopRecording();
    drain();
    processor->m_videoProcessingQueue().sync([] {});
    EXPECT_EQ(stages(recorder->takeEvents()), (Stages{"willStart", "willStop", "didStop"}));
    EXPECT_FALSE(processor->isRecording());
    EXPECT_FALSE(processor->m_bMainQueueRecording());
    EXPECT_FALSE(fs::exists(claimed)) << "nothing of a cancelled start is kept";
    EXPECT_EQ(processor->m_strCurrentVideoFile(), lastMovie) << "still the last movie";
    EXPECT_TRUE(KNSAlertView::visibleAlerts().empty()) << "a cancel is no error";
    run(0.5);
    EXPECT_TRUE(recorder->takeEvents().empty()) << "frames after the stop record nothing";

    lastMovie = recordFor(1.0);
    EXPECT_EQ(stages(recorder->takeEvents()), kWholeRecording);
    EXPECT_GE(videoPackets(lastMovie), 14);
  }
  EXPECT_EQ(movieFiles().size(), 2u);
}

// A start whose camera sends nothing does not stay pending and refuse every later start: five
// seconds on it is given up, with one alert that says why, and a later start records. Each start
// times out on its own: an earlier start's time running out touches no later one.
TEST_F(RecordingStates, AStartThatGetsNoFrameIsGivenUpAfterFiveSeconds) {
  startCapture(media::kSessionPresetLow);
  const std::string first = recordFor(1.0);
  recorder->takeEvents();

  processor->startRecording();
  drain();
  const std::string claimed = processor->m_strCurrentVideoFile();
  clock->advance(4.9);  // the first recording's start is more than five seconds ago now
  drain();
  processor->startRecording();
  drain();
  EXPECT_EQ(stages(recorder->takeEvents()), Stages{"willStart"}) << "still pending, and a second start refused";
  EXPECT_TRUE(KNSAlertView::visibleAlerts().empty());
  EXPECT_TRUE(fs::exists(claimed));

  clock->advance(0.2);
  drain();
  processor->m_videoProcessingQueue().sync([] {});
  EXPECT_EQ(stages(recorder->takeEvents()), (Stages{"willStop", "didStop"}));
  EXPECT_FALSE(processor->isRecording());
  EXPECT_FALSE(processor->m_bMainQueueRecording());
  EXPECT_FALSE(fs::exists(claimed));
  EXPECT_EQ(processor->m_strCurrentVideoFile(), first);
  const auto alerts = KNSAlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), kRecordingFailedTitle);
  EXPECT_EQ(alerts[0]->message(), "No picture came from the camera.");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
  clock->advance(10.0);
  drain();
  EXPECT_TRUE(recorder->takeEvents().empty());
  EXPECT_EQ(KNSAlertView::visibleAlerts().size(), 1u);

  // Longer than the time a start may take: its own time running out leaves it alone.
  KNSAlertView::dismissAllForTesting();
  resumeFramesFromNow();
  const std::string next = recordFor(6.0);
  EXPECT_EQ(stages(recorder->takeEvents()), kWholeRecording);
  EXPECT_GE(videoPackets(next), 89);
  EXPECT_TRUE(KNSAlertView::visibleAlerts().empty());
  EXPECT_EQ(movieFiles().size(), 2u);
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

// A writer that cannot be made or cannot start has written nothing: the start is given up (no
// recordingDidStart, no movie left behind). One that fails later ends the recording.
TEST_F(RecordingStates, AWriterFailureShowsItsErrorEndsTheRecordingAndTheNextOneWorks) {
  const Stages givenUp = {"willStart", "willStop", "didStop"};
  struct Case {
    AssetWriter::FailurePoint point;
    Stages stages;
  } cases[] = {
      {AssetWriter::FailurePoint::Create, givenUp},
      {AssetWriter::FailurePoint::StartWriting, givenUp},
      {AssetWriter::FailurePoint::Append, kWholeRecording},
      {AssetWriter::FailurePoint::Finish, kWholeRecording},
  };
  startCapture(media::kSessionPresetLow);
  std::string lastMovie;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    KNSAlertView::dismissAllForTesting();
    AssetWriter::injectFailure(c.point);
    beginRecording();
    const std::string claimed = processor->m_strCurrentVideoFile();
    run(1.0);
    if (c.point != AssetWriter::FailurePoint::Finish) {
      EXPECT_FALSE(processor->isRecording()) << "the failure ended the recording by itself";
      EXPECT_FALSE(processor->m_bMainQueueRecording());
    }
    endRecording();
    EXPECT_EQ(stages(recorder->takeEvents()), c.stages);
    EXPECT_FALSE(processor->isRecording());
    EXPECT_FALSE(processor->m_bMainQueueRecording());
    if (c.stages == givenUp) {
      EXPECT_FALSE(fs::exists(claimed)) << "the file of a start given up is removed";
      EXPECT_EQ(processor->m_strCurrentVideoFile(), lastMovie);
    }
    const auto alerts = KNSAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << "one alert for the one failure";
    EXPECT_EQ(alerts[0]->title(), kRecordingFailedTitle);
    EXPECT_NE(alerts[0]->message().find("injected"), std::string::npos) << alerts[0]->message();
    EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});

    KNSAlertView::dismissAllForTesting();
    lastMovie = recordFor(1.0);
    EXPECT_EQ(stages(recorder->takeEvents()), kWholeRecording);
    EXPECT_GE(videoPackets(lastMovie), 14);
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

// Two capture objects in one home, starting in the same second: each claims a movie file of
// its own at its start, so both movies are written whole.
TEST_F(RecordingStates, TwoRecordersStartingInTheSameSecondGetAMovieEach) {
  setNow(400000000.2);
  startCapture(media::kSessionPresetLow);
  auto otherRecorder = std::make_shared<recordingtest::RecordingRenderControl>();
  std::shared_ptr<KNSVideoProcessor> other = KNSVideoProcessor::create();
  otherRecorder->processor = other.get();
  other->setM_delegate(otherRecorder);
  ASSERT_TRUE(other->setupAndStartCaptureSessionWithPreset(media::kSessionPresetLow));
  settlePreset();
  auto drainOther = [&other, &otherRecorder] {
    other->captureSession()->deliverDueSamples();
    other->m_videoProcessingQueue().sync([] {});
    other->m_audioProcessingQueue().sync([] {});
    other->movieWritingQueue().sync([] {});
    other->m_videoProcessingQueue().sync([] {});
    foundation::RunLoop::main().runOnce();
    otherRecorder->takeFrames();
  };
  drainOther();

  // One after the other, both before their first frame.
  processor->startRecording();
  drain();
  other->startRecording();
  drainOther();
  const std::string mine = processor->m_strCurrentVideoFile();
  const std::string theirs = other->m_strCurrentVideoFile();
  EXPECT_NE(mine, theirs);
  for (int i = 0; i < kFramesPerSecond; ++i) {
    nextFrame();
    drainOther();
  }
  halfFrame();
  drainOther();
  processor->stopRecording();
  other->stopRecording();
  drain();
  drainOther();

  EXPECT_EQ(stages(recorder->takeEvents()), kWholeRecording);
  EXPECT_EQ(stages(otherRecorder->takeEvents()), kWholeRecording);
  EXPECT_TRUE(KNSAlertView::visibleAlerts().empty());
  EXPECT_GE(videoPackets(mine), kFramesPerSecond - 1);
  EXPECT_GE(videoPackets(theirs), kFramesPerSecond - 1);
  EXPECT_EQ(movieFiles().size(), 2u);
  other->stopAndTearDownCaptureSession();
  other->movieWritingQueue().sync([] {});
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
