// The capture object's session: start-up, building and starting, the preset gate, tear-down,
// the frame and sound callbacks with the hand-off to the writer, the level, the tables of
// frame durations and orientations, and the session's notifications.
#include <gtest/gtest.h>

#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/ZToolLib.h"
#include "processor_test_support.h"

namespace {

using media::kCaptureDevicePositionBack;
using media::kCaptureDevicePositionFront;
using media::MediaTime;
using processortest::ProcessorTest;

// Follows a capture session from the creation of the processor through building, running,
// interruption and errors to its tear-down. Frames and sound come in as the virtual clock is
// stepped and go out to the render control, the camera screen and the recording hooks, each on a
// thread the tests check. Much of the work is handed to the background, writing or main queue, so
// a test drains the queue concerned before it reads the result. Tables of plain values cover the
// stored camera, the frame durations, the orientations and the sound level.
class ProcessorSession : public ProcessorTest {};

TEST_F(ProcessorSession, StartUpTakesTheStoredCameraOrTheBackOneAndStoresIt) {
  // Only 1 and 2 are positions. The number 2 and the text "2" both choose the front camera; an
  // absent value, 7 and "front" fall back to 1, and that fallback is written over the value found.
  struct Case {
    foundation::Value stored;  // null: nothing stored
    int position;
    long storedAfter;
  } cases[] = {
      {foundation::Value(), 1, 1},  {foundation::Value(2), 2, 2},       {foundation::Value(1), 1, 1},
      {foundation::Value(7), 1, 1}, {foundation::Value("front"), 1, 1}, {foundation::Value("2"), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.description());
    defaults()->setObject(kAVCaptureDevicePosition, c.stored);
    make();
    EXPECT_EQ(processor->m_AVCaptureDevicePosition(), c.position);
    EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), c.storedAfter);
    EXPECT_EQ(processor->referenceOrientation(), 3);
    EXPECT_TRUE(processor->m_bRecordSound());
    EXPECT_TRUE(processor->m_bCanSetPreset());
    // Creating the processor builds no session; that waits for the first start.
    EXPECT_EQ(processor->captureSession(), nullptr);
    // The old processor goes before the next row stores its value. Otherwise make() would create
    // the new one while the old one was still alive.
    processor.reset();
  }
  make();
  EXPECT_EQ(processor->m_videoProcessingQueue().label(), "Video Processing Queue");
  EXPECT_EQ(processor->m_audioProcessingQueue().label(), "Audio Processing Queue");
  EXPECT_EQ(processor->movieWritingQueue().label(), "Movie Writing Queue");
}

TEST_F(ProcessorSession, FirstStartBuildsAndRunsTheSessionAndFramesReachTheDelegateOnTheVideoQueue) {
  make();
  auto back = camera(kCaptureDevicePositionBack);
  // Focus is locked by hand before the session exists, so the continuous mode found after the
  // start can only have been set by the build.
  ASSERT_TRUE(back->lockForConfiguration());
  back->setFocusMode(media::kFocusModeLocked);
  back->unlockForConfiguration();

  start(media::kSessionPreset640x480);
  auto session = processor->captureSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->isRunning());
  EXPECT_EQ(session->sessionPreset(), media::kSessionPreset640x480);
  EXPECT_EQ(back->focusMode(), media::kFocusModeContinuousAutoFocus) << "the build sets continuous focus";
  ASSERT_EQ(session->inputs().size(), 2u) << "camera and microphone";
  EXPECT_EQ(session->inputs()[0]->device(), back);

  // One frame is due at time zero and one more after each thirtieth of a second, which makes the
  // six frames expected below.
  step(0.0);
  for (int i = 0; i < 5; ++i) step(1.0 / 30);
  const auto frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 6u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(frames[i].onVideoQueue);
    EXPECT_FALSE(frames[i].forRecord);
    EXPECT_EQ(frames[i].dimensions, (KNSVideoProcessor::VideoDimensions{640, 480}));
    EXPECT_EQ(frames[i].pixels->width(), 640);
    // The synthetic camera draws a running number into each picture. Reading i from the i-th frame
    // shows that none was lost, repeated or delivered out of order.
    EXPECT_EQ(media::FrameCounterCode::read(*frames[i].pixels), std::optional<std::uint32_t>(i));
  }
  EXPECT_FALSE(cameraScreen->levels.empty()) << "the microphone is on";
  EXPECT_TRUE(cameraScreen->allOnMain);
}

TEST_F(ProcessorSession, LaterStartsReuseTheSessionAndStartItOnlyWhenStopped) {
  make();
  start(media::kSessionPreset640x480);
  auto session = processor->captureSession();
  int started = 0;
  // Listens to this session alone and counts its starts from here on, so the start made by start()
  // above is not included.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kCaptureSessionDidStartRunningNotification, session.get(),
      [&](const foundation::Notification&) { ++started; });

  EXPECT_TRUE(processor->setupAndStartCaptureSessionWithPreset(media::kSessionPresetLow));
  settlePreset();
  EXPECT_EQ(processor->captureSession(), session);
  EXPECT_EQ(started, 0) << "a running session is not restarted";
  EXPECT_EQ(session->sessionPreset(), media::kSessionPresetLow) << "but the preset is applied";

  // Stops the session without the processor asking for it. The next set-up call finds it stopped
  // and starts the same session again, which brings the count to 1.
  session->simulateInterruption();
  EXPECT_FALSE(session->isRunning());
  EXPECT_TRUE(processor->setupAndStartCaptureSessionWithPreset(media::kSessionPresetLow));
  settlePreset();
  EXPECT_EQ(processor->captureSession(), session);
  EXPECT_TRUE(session->isRunning());
  EXPECT_EQ(started, 1);
  step(0.0);
  // A second output or observer added by the repeated set-up calls would deliver this one due
  // frame twice.
  EXPECT_EQ(renderControl->takeFrames().size(), 1u) << "one observer and one output, whatever the restarts";
}

TEST_F(ProcessorSession, OnePresetChangeAtATimeStoredAtOnceAndReopenedOnTheMainQueue) {
  make();
  EXPECT_FALSE(processor->setSessionPreset(media::kSessionPresetLow)) << "no session yet";
  start(media::kSessionPreset640x480);
  EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPreset640x480);

  // The change passes through three stages, each checked before the next is let run: the preset is
  // stored and the gate closed within the call, the session takes the preset on the background
  // queue, and the main loop opens the gate. A second request is refused until the last stage is
  // over.
  EXPECT_TRUE(processor->setSessionPreset(media::kSessionPresetLow));
  EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetLow) << "stored on the caller's thread";
  EXPECT_FALSE(processor->m_bCanSetPreset());
  EXPECT_FALSE(processor->setSessionPreset(media::kSessionPresetMedium)) << "one in flight";
  foundation::DispatchQueue::global().sync([] {});
  EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPresetLow) << "applied in the background";
  EXPECT_FALSE(processor->setSessionPreset(media::kSessionPresetMedium)) << "closed until the main queue has run";
  // The refused requests for the medium preset must not reach the defaults, or the stored value
  // would part from the one the session runs at.
  EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetLow);
  foundation::RunLoop::main().runOnce();
  EXPECT_TRUE(processor->m_bCanSetPreset());

  bool gateOpenInCompletion = false;
  int completions = 0;
  // The completion runs in the same pass of the main loop that opens the gate, and after the
  // opening, so it may ask for the next preset itself.
  ASSERT_TRUE(processor->setSessionPreset(media::kSessionPresetMedium, [&] {
    ++completions;
    gateOpenInCompletion = processor->m_bCanSetPreset();
    EXPECT_TRUE(foundation::RunLoop::isMainThread());
  }));
  foundation::DispatchQueue::global().sync([] {});
  EXPECT_EQ(completions, 0);
  foundation::RunLoop::main().runOnce();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(gateOpenInCompletion);

  // Refused presets change nothing, the stored one included, and leave the gate open.
  for (const char* refused : {"AVCaptureSessionPresetPhoto", ""}) {
    EXPECT_FALSE(processor->setSessionPreset(refused));
    EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetMedium);
    EXPECT_TRUE(processor->m_bCanSetPreset());
  }
}

TEST_F(ProcessorSession, PresetChangeResizesTheNextFrame) {
  make();
  start(media::kSessionPreset640x480);
  step(0.0);
  // The session keeps running through the change. The frame already delivered keeps its 640x480,
  // and the dimensions change with the next one that comes in.
  ASSERT_TRUE(processor->setSessionPreset(media::kSessionPresetLow));
  settlePreset();
  step(1.0 / 30);
  const auto frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].dimensions, (KNSVideoProcessor::VideoDimensions{640, 480}));
  EXPECT_EQ(frames[1].dimensions, (KNSVideoProcessor::VideoDimensions{192, 144}));
  EXPECT_EQ(processor->m_videoDimensions(), (KNSVideoProcessor::VideoDimensions{192, 144}));
}

TEST_F(ProcessorSession, TearDownStopsFinishesTheRecordingAndTheNextStartBuildsAnew) {
  make();
  // Atomic because the hook adds to it on the writing queue while the test thread reads it.
  std::atomic<int> stops{0};
  processor->setRecordingHooks({nullptr, [&] {
                                  EXPECT_TRUE(processor->movieWritingQueue().isCurrent());
                                  ++stops;
                                }});
  start(media::kSessionPreset640x480);
  auto first = processor->captureSession();
  EXPECT_TRUE(media::DeviceOrientation::isGeneratingNotifications());
  processor->stopAndTearDownCaptureSession();
  // The stop hook is queued on the writing queue, so the count is certain only once that queue has
  // been drained.
  processor->movieWritingQueue().sync([] {});
  EXPECT_EQ(stops.load(), 1) << "the session stopped under a possible recording";
  EXPECT_EQ(processor->captureSession(), nullptr);
  EXPECT_FALSE(first->isRunning());
  EXPECT_FALSE(media::DeviceOrientation::isGeneratingNotifications());

  // Started and stopped by hand, the old session would raise the count to 2 if the processor still
  // listened to it.
  first->startRunning();
  first->stopRunning();
  processor->movieWritingQueue().sync([] {});
  EXPECT_EQ(stops.load(), 1) << "the old session is no longer observed";

  start(media::kSessionPreset640x480);
  EXPECT_NE(processor->captureSession(), first);
  step(0.0);
  EXPECT_EQ(renderControl->takeFrames().size(), 1u);
}

TEST_F(ProcessorSession, FrameDurationLimitsByIdiomAndDeviceCode) {
  // Durations are in units of 1/600 s, so the shortest one sets the highest rate: 40/600 s allows
  // 15 frames a second, 30/600 s allows 20. On the phone, code 2 gets the slower pair and the
  // other codes tried the faster one. The tablet has no limits, whatever the code.
  struct Case {
    foundation::Idiom idiom;
    int deviceMode;
    std::optional<std::pair<int, int>> limits;  // longest, shortest in 1/600 s
  } cases[] = {
      {foundation::Idiom::Phone, 2, std::pair{60, 40}},  {foundation::Idiom::Phone, 0, std::pair{40, 30}},
      {foundation::Idiom::Phone, 3, std::pair{40, 30}},  {foundation::Idiom::Phone, 13, std::pair{40, 30}},
      {foundation::Idiom::Phone, 22, std::pair{40, 30}}, {foundation::Idiom::Tablet, 2, std::nullopt},
      {foundation::Idiom::Tablet, 21, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceMode);
    auto limits = KNSVideoProcessor::frameDurationLimits(c.idiom, c.deviceMode);
    ASSERT_EQ(limits.has_value(), c.limits.has_value());
    // The optional is empty on the tablet, so there is nothing to read and the row ends here.
    if (!limits) continue;
    EXPECT_EQ(limits->longest, MediaTime(c.limits->first, 600));
    EXPECT_EQ(limits->shortest, MediaTime(c.limits->second, 600));
  }
}

TEST_F(ProcessorSession, FrameRateFollowsTheLimitsOnThePhoneAndTheCameraOnTheTablet) {
  // The counts follow from the shortest duration: 600/40 = 15 and 600/30 = 20 frames in the
  // second, plus the one at the start, give 16 and 21. The tablet ignores the machine name and
  // runs at the camera's own 30, which gives 31.
  struct Case {
    foundation::Idiom idiom;
    const char* machine;
    size_t framesInASecond;  // counting the one at the start
  } cases[] = {
      {foundation::Idiom::Phone, "iPhone3,1", 16},
      {foundation::Idiom::Phone, "iPhone4,1", 21},
      {foundation::Idiom::Tablet, "iPhone3,1", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    // Both device settings have to be in place before the session is built, as the limits are
    // chosen from them.
    foundation::Device::setIdiom(c.idiom);
    foundation::Device::setMachineName(std::string(c.machine));
    make();
    start(media::kSessionPresetLow);
    step(0.0);
    step(1.0);
    EXPECT_EQ(renderControl->takeFrames().size(), c.framesInASecond);
    processor.reset();
  }
}

TEST_F(ProcessorSession, OrientationTableForBothCameras) {
  // On the back camera the reference is the device orientation itself for 1 to 4, and 3 for the
  // others. The front camera swaps 1 with 2 and 3 with 4, and gives 4 for the others. The video
  // orientation depends on the camera alone: 3 for the back one, 4 for the front one.
  struct Case {
    int position, device, reference, video;
  } cases[] = {
      {1, 1, 1, 3}, {1, 2, 2, 3}, {1, 3, 3, 3}, {1, 4, 4, 3}, {1, 0, 3, 3}, {1, 5, 3, 3}, {1, 6, 3, 3},
      {2, 1, 2, 4}, {2, 2, 1, 4}, {2, 3, 4, 4}, {2, 4, 3, 4}, {2, 0, 4, 4}, {2, 5, 4, 4}, {2, 6, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.device));
    const auto o = KNSVideoProcessor::orientationsFor(c.position, c.device);
    EXPECT_EQ(o.reference, c.reference);
    EXPECT_EQ(o.video, c.video);
  }
}

TEST_F(ProcessorSession, OrientationFollowsTheDeviceWhileTheSessionExists) {
  make();
  // Set before the session exists, so no change is notified later; the value 4 has to be read
  // while the session is built.
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);
  start(media::kSessionPreset640x480);
  EXPECT_EQ(processor->referenceOrientation(), 4) << "computed when the session is built";
  EXPECT_EQ(processor->videoOrientation(), 3);
  media::DeviceOrientation::set(media::kDeviceOrientationPortrait);
  EXPECT_EQ(processor->referenceOrientation(), 1);
  ASSERT_TRUE(processor->cameraToggle());
  EXPECT_EQ(processor->referenceOrientation(), 2) << "and after a camera switch";
  EXPECT_EQ(processor->videoOrientation(), 4);
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);
  EXPECT_EQ(processor->referenceOrientation(), 3);
  processor->stopAndTearDownCaptureSession();
  // With the front camera in use, portrait would give 2. The 3 left from the landscape position
  // shows that the change went unnoticed.
  media::DeviceOrientation::set(media::kDeviceOrientationPortrait);
  EXPECT_EQ(processor->referenceOrientation(), 3) << "not observed after the tear-down";
}

TEST_F(ProcessorSession, RuntimeErrorsLeaveOneAlertAndStopTheRecording) {
  make();
  std::atomic<int> stops{0};
  processor->setRecordingHooks({nullptr, [&] { ++stops; }});
  start(media::kSessionPreset640x480);
  processor->captureSession()->simulateRuntimeError("first");
  EXPECT_TRUE(KNSAlertView::visibleAlerts().empty()) << "shown from the main run loop";
  // The error only queues the alert. It comes up in this pass of the loop, which has to run before
  // m_alertView() is read.
  foundation::RunLoop::main().runOnce();
  auto firstAlert = processor->m_alertView();
  ASSERT_TRUE(firstAlert);
  // The error stopped the session, so it has to be started again before a second error can stop it
  // once more.
  start(media::kSessionPreset640x480);
  processor->captureSession()->simulateRuntimeError("second");
  foundation::RunLoop::main().runOnce();
  processor->movieWritingQueue().sync([] {});

  const auto alerts = KNSAlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u) << "the earlier alert is dismissed";
  EXPECT_EQ(alerts[0], processor->m_alertView());
  EXPECT_NE(alerts[0], firstAlert);
  // The processor takes its earlier alert down as if button 0, the OK button, had been tapped; -1
  // here would mean it had gone some other way.
  EXPECT_EQ(firstAlert->clickedButtonIndex(), 0);
  EXPECT_EQ(alerts[0]->title(), "Could not launch camera!");
  EXPECT_EQ(alerts[0]->message(), "");
  EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"OK"}));
  EXPECT_EQ(stops.load(), 2) << "each error stopped the session under the recording";
}

TEST_F(ProcessorSession, RecordedFramesGoToTheWriterAfterTheDelegateHasDrawnThem) {
  // What the writer was given, together with the queue it came on. That has to be noted inside the
  // hook, as it cannot be told afterwards.
  struct Handed {
    media::SampleBufferRef sample;
    media::MediaType type;
    bool onWritingQueue;
  };
  std::mutex mutex;
  std::vector<Handed> handed;
  make();
  processor->setRecordingHooks({[&](const media::SampleBufferRef& s, media::MediaType t) {
                                  std::lock_guard lock(mutex);
                                  handed.push_back({s, t, processor->movieWritingQueue().isCurrent()});
                                },
                                nullptr});
  start(media::kSessionPreset640x480);
  step(0.0);
  EXPECT_FALSE(renderControl->takeFrames()[0].forRecord);

  processor->setM_bMainQueueRecording(true);
  EXPECT_FALSE(processor->m_bMainQueueRecording()) << "refused off the video queue";
  // The recording flag is accepted only on the video queue, so it changes between two frames and
  // not in the middle of one. The call from the test thread just above was ignored without an
  // error.
  processor->m_videoProcessingQueue().sync([&] { processor->setM_bMainQueueRecording(true); });
  step(1.0 / 30);
  step(1.0 / 30);
  auto frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].forRecord);
  size_t videos = 0, sounds = 0;
  {
    // The lock is held for this block only. The hook takes the same mutex on the writing queue,
    // and step() waits for that queue, so holding the lock across a step would stop the test for
    // good.
    std::lock_guard lock(mutex);
    for (const Handed& h : handed) {
      EXPECT_TRUE(h.onWritingQueue);
      if (h.type == media::MediaType::Video) {
        EXPECT_EQ(h.sample->imageBuffer(), frames[videos].pixels);
        EXPECT_EQ(h.sample->imageBuffer()->pixel(0, 479)[0], processortest::FakeRenderControl::kDrawnMark)
            << "the writer gets the picture the delegate drew";
        ++videos;
      } else {
        ++sounds;
      }
    }
    handed.clear();
  }
  EXPECT_EQ(videos, 2u);
  EXPECT_EQ(sounds, 2u) << "the sound buffers completed in those 2/30 s";

  // Photo mode: every frame is drawn as recorded, none goes to the writer.
  processor->setM_bCapturePicMode(true);
  step(1.0 / 30);
  frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].forRecord);
  processor->m_videoProcessingQueue().sync([&] { processor->setM_bMainQueueRecording(false); });
  step(1.0 / 30);
  EXPECT_TRUE(renderControl->takeFrames()[0].forRecord) << "photo mode marks frames whether or not recording";
  std::lock_guard lock(mutex);
  EXPECT_TRUE(handed.empty());
}

TEST_F(ProcessorSession, MicrophoneLevelIsTheLargestSampleOverFullScaleSentOnMain) {
  // The sample furthest from zero wins and keeps its sign; on a tie the first one stays, so {5,
  // -5, 4} gives 5 and {-7, 7} gives -7. The level is that sample over 32767: -200 gives about
  // -0.0061, and -32768 falls slightly below -1. An empty buffer still sends a level, 0.
  struct Case {
    std::vector<std::int16_t> samples;
    std::int16_t peak;
  } cases[] = {
      {{100, -200, 50}, -200}, {{5, -5, 4}, 5}, {{-7, 7}, -7}, {{}, 0}, {{-32768, 32767}, -32768}, {{0, 0}, 0},
  };
  make();
  auto output = media::CaptureAudioDataOutput::create();
  // The buffers are handed straight to the callback, without a session; the audio type of the
  // connection marks them as sound.
  media::CaptureConnection connection(media::MediaType::Audio);
  auto mono = media::FormatDescription::audio(44100, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    cameraScreen->levels.clear();
    processor->captureOutput(*output, media::SampleBuffer::audioSamples(c.samples, mono, MediaTime(0, 44100)),
                             connection);
    EXPECT_TRUE(cameraScreen->levels.empty()) << "computed on the main queue";
    foundation::RunLoop::main().runOnce();
    ASSERT_EQ(cameraScreen->levels.size(), 1u);
    EXPECT_DOUBLE_EQ(cameraScreen->levels[0], c.peak / 32767.0);
    EXPECT_EQ(processor->lastAudioSample(), c.peak);
  }
  EXPECT_TRUE(cameraScreen->allOnMain);

  // A stereo buffer is read as 16-bit samples, as many as it has frames.
  cameraScreen->levels.clear();
  auto stereo = media::FormatDescription::audio(44100, 2);
  // Four samples in two channels make two frames, so only the first two samples, 1 and 2, are
  // looked at. The peak is 2, and the -900 in the second frame is passed over.
  processor->captureOutput(*output, media::SampleBuffer::audioSamples({1, 2, 3, -900}, stereo, MediaTime()),
                           connection);
  foundation::RunLoop::main().runOnce();
  ASSERT_EQ(cameraScreen->levels.size(), 1u);
  EXPECT_EQ(processor->lastAudioSample(), 2);

  // Microphone off, or nobody to show it: no level at all.
  cameraScreen->levels.clear();
  processor->setM_bRecordSound(false);
  processor->captureOutput(*output, media::SampleBuffer::audioSamples({9000}, mono, MediaTime()), connection);
  processor->setM_bRecordSound(true);
  processor->setM_audioDisplayDelegate({});
  processor->captureOutput(*output, media::SampleBuffer::audioSamples({8000}, mono, MediaTime()), connection);
  foundation::RunLoop::main().runOnce();
  EXPECT_TRUE(cameraScreen->levels.empty());
  // Neither 9000 nor 8000 was taken: with the sound off or the delegate gone the last sample keeps
  // its old value too.
  EXPECT_EQ(processor->lastAudioSample(), 2);
}

TEST_F(ProcessorSession, WithoutAMicrophoneTheSessionRunsOnPicturesAlone) {
  // Registers the synthetic camera with no microphone, before the processor is made, so the build
  // finds only one device to add.
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("synthetic", "none"));
  make();
  start(media::kSessionPreset640x480);
  EXPECT_EQ(processor->captureSession()->inputs().size(), 1u);
  // There is no audio connection to switch on, and the call must leave the pictures running.
  processor->enableAudioConnection(true);
  step(0.0);
  step(0.5);
  // One frame at time zero and fifteen in the half second after it, at 30 a second.
  EXPECT_EQ(renderControl->takeFrames().size(), 16u);
  EXPECT_TRUE(cameraScreen->levels.empty());
}

}  // namespace
