// The capture session: pacing on the clock, delivery and late frames, presets, configuration,
// sound buffers and notifications, over the synthetic devices.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <semaphore>

#include "capture_test_support.h"
#include "platform/media/SessionPresets.h"
#include "platform/media/SyntheticMicrophone.h"

namespace {

using capturetest::CaptureTest;
using media::kCaptureDevicePositionBack;
using media::kCaptureDevicePositionFront;
using media::MediaTime;

// Drives a capture session over synthetic devices and compares what the recorders received with
// what the clock made due. The fixture's buildSession sets up the session with the asked camera
// and sound, and step moves the clock and returns how many samples were delivered. Under manual
// pacing nothing arrives without a step; the last two tests let the session's own thread deliver
// or fail and wait on semaphores instead. Delegates run on their own queues, so pending calls have
// to finish before a recorder is read.
class CaptureSessionTest : public CaptureTest {};

TEST_F(CaptureSessionTest, FramesArriveOnTheQueueAtThePresetSizeAndRateInOrder) {
  buildSession(kCaptureDevicePositionBack, false);
  ASSERT_TRUE(session->setSessionPreset(media::kSessionPreset640x480));
  session->startRunning();
  EXPECT_EQ(step(0.0), 1u) << "the first frame is due the moment the session starts";
  for (int i = 0; i < 30; ++i) EXPECT_EQ(step(1.0 / 30), 1u) << "frame " << i + 1;

  const auto frames = videoRecorder->video();
  ASSERT_EQ(frames.size(), 31u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].size, (media::FrameSize{640, 480}));
    EXPECT_EQ(frames[i].sample->formatDescription()->pixelFormat(), media::kPixelFormat32BGRA);
    EXPECT_EQ(frames[i].counter, std::optional<std::uint32_t>(static_cast<std::uint32_t>(i)));
    EXPECT_TRUE(frames[i].onExpectedQueue);
    // The clock starts at 100 s, which is 60000/600, and a frame lasts 20/600 s, so frame 3 is
    // stamped 60060/600, or 100.1 s. The stamps are fractions, so the comparison can be exact.
    EXPECT_EQ(frames[i].sample->presentationTimeStamp(), MediaTime(60000, 600) + MediaTime(20, 600) * i);
  }
  EXPECT_EQ(videoRecorder->maxConcurrent(), 1);
  EXPECT_EQ(videoOutput->droppedCount(), 0u);
  EXPECT_EQ(videoOutput->deliveredCount(), 31u);
}

// The longer of the camera's own interval, 20/600 s, and the connection's minimum wins. A minimum
// of 30/600 s gives 20 frames a second; 10/600 s would allow 60 and leaves the camera's 30. A
// default MediaTime sets no limit.
TEST_F(CaptureSessionTest, MinimumFrameDurationOfTheConnectionCapsTheRate) {
  struct Case {
    MediaTime minimum;
    int framesPerSecond;
  } cases[] = {{MediaTime(), 30},
               {MediaTime(30, 600), 20},
               {MediaTime(40, 600), 15},
               {MediaTime(60, 600), 10},
               {MediaTime(10, 600), 30}};  // a limit above the camera's rate changes nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum.description());
    videoRecorder->clear();
    buildSession(kCaptureDevicePositionBack, false);
    // An output has a connection only while it is in a session, so the limit can be set only after
    // buildSession.
    videoOutput->connectionWithMediaType(media::MediaType::Video)->setVideoMinFrameDuration(c.minimum);
    session->startRunning();
    step(0.0);
    step(1.0);
    const auto frames = videoRecorder->video();
    // Both ends of the second count, the frame at 0 and the one at exactly 1 s, so 20 frames a
    // second gives 21.
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.framesPerSecond + 1));
    const MediaTime interval(600 / c.framesPerSecond, 600);
    for (size_t i = 1; i < frames.size(); ++i)
      EXPECT_EQ(frames[i].sample->presentationTimeStamp() - frames[i - 1].sample->presentationTimeStamp(), interval);
    session->stopRunning();
  }
}

// Holds the delegate on frame 0 while three more frames fall due, then lets it go. Discarded
// frames still use up their numbers, so they show as a gap in the counters, 0 and then 4.
TEST_F(CaptureSessionTest, FrameDueWhileThePreviousIsInFlightIsDiscardedUnlessAskedToQueue) {
  for (bool discards : {true, false}) {
    SCOPED_TRACE(discards ? "discards late frames" : "queues late frames");
    videoRecorder->clear();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    videoRecorder->hook = [&](const media::SampleBufferRef&) {
      // The exchange returns true for the first call alone, so later frames pass without waiting.
      if (first.exchange(false)) released.wait();
    };
    buildSession(kCaptureDevicePositionBack, false);
    videoOutput->setAlwaysDiscardsLateVideoFrames(discards);
    session->startRunning();
    step(0.0, false);       // frame 0: the delegate holds on to it
    // Nothing may wait for the video queue between here and set_value: the delegate occupies it
    // until the release, so the test would hang.
    step(3.0 / 30, false);  // frames 1 to 3 fall due meanwhile
    release.set_value();
    // The queue is serial, so this empty block runs only after frame 0 and whatever was queued
    // behind it. Without the wait, frame 4 could fall due with frame 0 still in flight and be
    // discarded too.
    videoQueue->sync([] {});
    step(1.0 / 30);  // frame 4

    std::vector<std::uint32_t> counters;
    // An unreadable counter becomes 9999, so that frame fails the comparison instead of vanishing
    // from the list.
    for (const auto& d : videoRecorder->video()) counters.push_back(d.counter.value_or(9999));
    if (discards) {
      EXPECT_EQ(counters, (std::vector<std::uint32_t>{0, 4}));
      EXPECT_EQ(videoOutput->droppedCount(), 3u);
    } else {
      EXPECT_EQ(counters, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
      EXPECT_EQ(videoOutput->droppedCount(), 0u);
    }
    EXPECT_EQ(videoRecorder->maxConcurrent(), 1) << "the queue is serial either way";
    session->stopRunning();
    // The hook refers to this round's first and released, which end with the loop body, so it is
    // removed before they go.
    videoRecorder->hook = nullptr;
  }
}

// Walks the preset table on a running session, once for each camera. An accepted preset shows in
// the very next frame; a refused one leaves the size of the last accepted preset in force.
TEST_F(CaptureSessionTest, EveryPresetOfTheTableResizesTheNextFrameOrIsRefused) {
  for (int position : {kCaptureDevicePositionBack, kCaptureDevicePositionFront}) {
    buildSession(position, false);
    session->startRunning();
    step(0.0);
    for (const media::SessionPresetSize& entry : media::kSessionPresetSizes) {
      const media::FrameSize expected = position == kCaptureDevicePositionBack ? entry.main : entry.front;
      SCOPED_TRACE(std::string(entry.preset) + (position == kCaptureDevicePositionBack ? " back" : " front"));
      const media::FrameSize before = session->currentFrameSize();
      // A zero width in the table marks a preset that this camera does not offer.
      const bool offered = expected.width > 0;
      EXPECT_EQ(session->canSetSessionPreset(entry.preset), offered);
      EXPECT_EQ(session->setSessionPreset(entry.preset), offered);
      videoRecorder->clear();
      step(1.0 / 30);
      ASSERT_EQ(videoRecorder->video().size(), 1u);
      EXPECT_EQ(videoRecorder->video()[0].size, offered ? expected : before);
      EXPECT_TRUE(videoRecorder->video()[0].counter.has_value()) << "the blocks fit at every size";
    }
    EXPECT_FALSE(session->setSessionPreset("AVCaptureSessionPresetPhoto"));
    EXPECT_FALSE(session->canSetSessionPreset(""));
    session->stopRunning();
  }
}

TEST_F(CaptureSessionTest, WithoutACameraAnyKnownPresetIsTakenAndACameraThatCannotTakeItDeliversItsHighSize) {
  buildSession(0, false);
  EXPECT_TRUE(session->setSessionPreset(media::kSessionPreset1920x1080));
  EXPECT_EQ(session->currentFrameSize(), (media::FrameSize{}));
  // The front camera can't do 1080p: it comes in at its own high size.
  ASSERT_TRUE(session->addInput(media::CaptureDeviceInput::deviceInputWithDevice(camera(kCaptureDevicePositionFront))));
  session->startRunning();
  step(0.0);
  ASSERT_EQ(videoRecorder->video().size(), 1u);
  EXPECT_EQ(videoRecorder->video()[0].size, (media::FrameSize{640, 480}));
  // The session keeps the preset it was asked for, although the camera delivers a smaller size.
  EXPECT_EQ(session->sessionPreset(), media::kSessionPreset1920x1080);
}

// Swaps the cameras inside one configuration. The 0.5 s that pass while it is open cover 15 frame
// intervals, but those frames are not made up after the commit: a single new frame follows.
TEST_F(CaptureSessionTest, ConfigurationHoldsDeliveryBackAndSwitchesTheCameraAtCommit) {
  buildSession(kCaptureDevicePositionBack, false);
  session->startRunning();
  step(0.0);
  session->beginConfiguration();
  session->removeInput(cameraInput);
  auto front = media::CaptureDeviceInput::deviceInputWithDevice(camera(kCaptureDevicePositionFront));
  ASSERT_TRUE(session->canAddInput(front));
  ASSERT_TRUE(session->addInput(front));
  EXPECT_EQ(step(0.5), 0u) << "nothing is delivered while the configuration is open";
  session->commitConfiguration();
  step(0.0);

  const auto frames = videoRecorder->video();
  ASSERT_EQ(frames.size(), 2u);
  // The new camera's first frame is its scene at its own time 0, numbered on from the session.
  const auto& pixels = *frames[1].sample->imageBuffer();
  auto expected = media::PixelBuffer::create(pixels.width(), pixels.height());
  media::SyntheticCameraSource::drawScene(*expected, kCaptureDevicePositionFront, 1, 0.0, false);
  for (int y = 0; y < pixels.height(); ++y)
    ASSERT_EQ(0, std::memcmp(pixels.row(y), expected->row(y), static_cast<size_t>(pixels.width()) * 4)) << "row " << y;
  EXPECT_GT(frames[1].sample->presentationTimeStamp(), frames[0].sample->presentationTimeStamp());
}

TEST_F(CaptureSessionTest, InputsAndOutputsFollowTheSessionRules) {
  buildSession(kCaptureDevicePositionBack, false);
  auto front = media::CaptureDeviceInput::deviceInputWithDevice(camera(kCaptureDevicePositionFront));
  EXPECT_FALSE(session->canAddInput(front)) << "one camera at a time";
  EXPECT_FALSE(session->canAddInput(cameraInput)) << "already in";
  EXPECT_FALSE(session->canAddInput(nullptr));
  // With the back camera gone the one-camera rule no longer applies, so the refusals below can
  // only come from the front device itself.
  session->removeInput(cameraInput);
  camera(kCaptureDevicePositionFront)->setSessionRefusesForTesting(true);
  EXPECT_FALSE(session->canAddInput(front));
  EXPECT_FALSE(session->addInput(front));
  EXPECT_TRUE(session->inputs().empty());

  auto loose = media::CaptureVideoDataOutput::create();
  EXPECT_EQ(loose->connectionWithMediaType(media::MediaType::Video), nullptr) << "no connection outside a session";
  EXPECT_NE(videoOutput->connectionWithMediaType(media::MediaType::Video), nullptr);
  EXPECT_EQ(videoOutput->connectionWithMediaType(media::MediaType::Audio), nullptr);
  auto other = media::CaptureSession::create();
  EXPECT_FALSE(other->canAddOutput(videoOutput)) << "an output belongs to one session";
  session->removeOutput(videoOutput);
  EXPECT_TRUE(other->addOutput(videoOutput));
  EXPECT_FALSE(videoOutput->setVideoSettings(media::fourCharCode('4', '2', '0', 'v')));
  EXPECT_TRUE(videoOutput->setVideoSettings(media::kPixelFormat32BGRA));
}

// A sound buffer is delivered only when all its 1024 samples are due. One second makes 44100
// samples due; 43 buffers use 44032 of them, and the other 68 wait for the next buffer.
TEST_F(CaptureSessionTest, SoundComesInWholeBuffersOfTheMicrophoneStreamUnlessTheConnectionIsOff) {
  buildSession(kCaptureDevicePositionBack, true);
  session->startRunning();
  step(0.0);
  step(1.0);
  audioQueue->sync([] {});
  const auto buffers = audioRecorder->audio();
  ASSERT_EQ(buffers.size(), 43u) << "44100 / 1024 whole buffers in a second";
  // A second microphone, read from its start in the same block size, gives the samples to expect.
  // A skipped or repeated buffer would put the later comparisons out of step.
  media::SyntheticMicrophoneSource reference;
  ASSERT_TRUE(reference.open());
  for (size_t i = 0; i < buffers.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& sample = *buffers[i].sample;
    EXPECT_TRUE(buffers[i].onExpectedQueue);
    EXPECT_EQ(sample.formatDescription()->sampleRate(), 44100);
    EXPECT_EQ(sample.formatDescription()->channels(), 1);
    EXPECT_EQ(sample.numSamples(), 1024);
    // 4410000/44100 is the clock's start at 100 s, and each buffer adds 1024 samples, so buffer 1
    // is stamped 4411024/44100.
    EXPECT_EQ(sample.presentationTimeStamp(), MediaTime(4410000, 44100) + MediaTime(1024, 44100) * i);
    std::vector<std::int16_t> expected(1024);
    reference.read(expected.data(), 1024);
    EXPECT_EQ(sample.audioData(), expected) << "the stream goes on without gaps";
  }
  EXPECT_EQ(videoRecorder->video().size(), 31u);

  audioOutput->connectionWithMediaType(media::MediaType::Audio)->setEnabled(false);
  audioRecorder->clear();
  step(1.0);
  audioQueue->sync([] {});
  EXPECT_TRUE(audioRecorder->audio().empty());
  EXPECT_EQ(videoRecorder->video().size(), 61u);
}

// The log collects over the whole test, so the long list below begins with the first start.
// Starting a running session or stopping a stopped one posts nothing. An interruption or an error
// posts its own notification first and then the stop.
TEST_F(CaptureSessionTest, NotificationsTellStartStopInterruptionAndErrors) {
  buildSession(kCaptureDevicePositionBack, false);
  capturetest::NotificationLog log(session.get());
  using V = std::vector<std::string>;
  session->startRunning();
  session->startRunning();
  EXPECT_EQ(log.names(), (V{media::kCaptureSessionDidStartRunningNotification}));

  session->simulateInterruption();
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(step(1.0), 0u) << "a stopped session delivers nothing";
  session->startRunning();
  session->simulateRuntimeError("the camera went away");
  EXPECT_FALSE(session->isRunning());
  session->stopRunning();
  EXPECT_EQ(log.names(),
            (V{media::kCaptureSessionDidStartRunningNotification, media::kCaptureSessionWasInterruptedNotification,
               media::kCaptureSessionDidStopRunningNotification, media::kCaptureSessionDidStartRunningNotification,
               media::kCaptureSessionRuntimeErrorNotification, media::kCaptureSessionDidStopRunningNotification}));
  EXPECT_EQ(
      log.infoOf(media::kCaptureSessionRuntimeErrorNotification).get(media::kCaptureSessionErrorKey).stringValue(),
      "the camera went away");

  session->startRunning();
  step(0.0);
  const auto frames = videoRecorder->video();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().counter, std::optional<std::uint32_t>(0)) << "a restarted session counts from 0";
}

TEST_F(CaptureSessionTest, CameraThatFailsToOpenReportsARuntimeErrorAndStopsTheSession) {
  // The registry is configured before buildSession so that the session's camera comes from a file
  // that isn't there. The start is still announced; the failure follows as an error, then a stop.
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("file:/nonexistent/clip.mov", "none"));
  buildSession(kCaptureDevicePositionBack, false);
  capturetest::NotificationLog log(session.get());
  session->startRunning();
  EXPECT_EQ(step(0.0), 0u);
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(log.names(), (std::vector<std::string>{media::kCaptureSessionDidStartRunningNotification,
                                                   media::kCaptureSessionRuntimeErrorNotification,
                                                   media::kCaptureSessionDidStopRunningNotification}));
  EXPECT_NE(log.infoOf(media::kCaptureSessionRuntimeErrorNotification)
                .get(media::kCaptureSessionErrorKey)
                .stringValue()
                .find("/nonexistent/clip.mov"),
            std::string::npos);
}

TEST_F(CaptureSessionTest, ClockPacedSessionStopsItselfWhenItsCameraFailsAndCanBeStartedAgain) {
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("file:/nonexistent/clip.mov", "none"));
  // The default pacing applies to sessions created from here on, so it is changed only around
  // buildSession and put back at once. The session keeps the pacing it was created with.
  media::CaptureSession::setDefaultPacing(media::CapturePacing::Clock);
  buildSession(kCaptureDevicePositionBack, false);
  media::CaptureSession::setDefaultPacing(media::CapturePacing::Manual);
  // The stop is announced from the session's own thread, so a semaphore carries it to the test.
  // One permit for each of the four starts stays within the maximum of 8.
  std::counting_semaphore<8> stopped(0);
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kCaptureSessionDidStopRunningNotification, session.get(),
      [&](const foundation::Notification&) { stopped.release(); });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    session->startRunning();
    ASSERT_TRUE(stopped.try_acquire_for(std::chrono::seconds(10))) << "the session's own thread stops it";
    EXPECT_FALSE(session->isRunning());
  }
  session->startRunning();
  session->stopRunning();  // racing the failing thread must neither hang nor stop twice
  EXPECT_FALSE(session->isRunning());
  // The session is destroyed before the permits are counted. Whichever thread won the race to stop
  // it, one permit must be there and a second must not.
  session.reset();
  EXPECT_TRUE(stopped.try_acquire_for(std::chrono::seconds(10)));
  EXPECT_FALSE(stopped.try_acquire()) << "one stop per start";
}

TEST_F(CaptureSessionTest, ClockPacingDeliversFromTheSessionThreadAsTheClockMoves) {
  media::CaptureSession::setDefaultPacing(media::CapturePacing::Clock);
  buildSession(kCaptureDevicePositionBack, false);
  media::CaptureSession::setDefaultPacing(media::CapturePacing::Manual);
  ASSERT_EQ(session->pacing(), media::CapturePacing::Clock);
  std::counting_semaphore<64> arrived(0);
  // The permit is released inside the delegate's call, so acquiring it shows that the frame
  // arrived, not that the delegate has returned. The sync calls below wait for that.
  videoRecorder->hook = [&](const media::SampleBufferRef&) { arrived.release(); };
  session->startRunning();
  ASSERT_TRUE(arrived.try_acquire_for(std::chrono::seconds(10))) << "frame 0";
  for (int i = 1; i <= 3; ++i) {
    // The delegate must be done with the previous frame before the next falls due, or the
    // session drops the next one as late.
    videoQueue->sync([] {});
    clock->advance(1.0 / 30);
    ASSERT_TRUE(arrived.try_acquire_for(std::chrono::seconds(10))) << "frame " << i;
  }
  session->stopRunning();
  videoQueue->sync([] {});
  const auto frames = videoRecorder->video();
  ASSERT_EQ(frames.size(), 4u) << "no frame before its time";
  EXPECT_EQ(frames[3].counter, std::optional<std::uint32_t>(3));
  EXPECT_EQ(videoOutput->droppedCount(), 0u);
  EXPECT_EQ(session->deliverDueSamples(), 0u) << "a self-paced session is not driven by hand";
}

}  // namespace
