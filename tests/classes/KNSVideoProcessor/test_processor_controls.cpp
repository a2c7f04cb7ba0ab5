// The camera controls: focus, exposure and torch rules, points of interest, failed locks and
// the camera toggle, including the toggle that cannot happen.
#include <gtest/gtest.h>

#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "processor_test_support.h"
#include "support/QueueHold.h"

namespace {

using media::kCaptureDevicePositionBack;
using media::kCaptureDevicePositionFront;
using processortest::ProcessorTest;

// Drives the camera controls of a processor whose session is already running, and compares what
// the processor reports with the state of the device, the session and the stored defaults. A test
// usually forces the device into a known mode, calls the processor, then steps the virtual clock
// so that the render control receives frames showing which camera and size are in use. Preset
// changes land in two stages, on the background queue and then on the main run loop, so a test
// that needs the new preset settles it before it looks.
class ProcessorControls : public ProcessorTest {
 protected:
  // The base fixture has to be set up first, since make() and start() work within it. Each test
  // then begins with the session running at 640x480 and its preset change already landed, which
  // leaves the preset gate open.
  void SetUp() override {
    ProcessorTest::SetUp();
    make();
    start(media::kSessionPreset640x480);
  }
  // Finds the device through the session's inputs and not through the processor, so the tests see
  // which camera is really attached. It needs a session: after a tear-down captureSession() is
  // null and must not be reached through here. A session without a video input gives null.
  media::CaptureDeviceRef current() const {
    for (const auto& input : processor->captureSession()->inputs())
      if (input->mediaType() == media::MediaType::Video) return input->device();
    return nullptr;
  }
  // Puts the current camera into a state without going through the processor.
  void force(bool (media::CaptureDevice::*setter)(int), int mode) {
    // A fatal assertion leaves only this helper, not the test that called it. The setter needs the
    // device lock, so each call adds one to the device's lock count.
    ASSERT_TRUE(current()->lockForConfiguration());
    ASSERT_TRUE((current().get()->*setter)(mode));
    current()->unlockForConfiguration();
  }
};

// One row of a mode table: the mode forced on the device, the mode asked of the processor, and the
// mode expected afterwards. The numbers are the raw mode values, so that a row can also ask for
// one that does not exist.
struct ModeCase {
  int before;
  int requested;
  int after;
  bool locks;  // whether the device lock is taken
};

TEST_F(ProcessorControls, FocusModeChangesOnlyToASupportedDifferentMode) {
  // A request for the mode already set, such as 1 -> 1, and one for the unsupported 7 both leave
  // the device unlocked. The lock is therefore taken only after the request has been found worth
  // applying.
  const ModeCase cases[] = {{2, 0, 0, true}, {0, 1, 1, true}, {1, 1, 1, false}, {2, 2, 2, false}, {0, 7, 0, false}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.requested));
    force(&media::CaptureDevice::setFocusMode, c.before);
    // Read after force(), which takes the lock itself; read before it, each difference would be
    // one too high.
    const int locks = current()->lockCountForTesting();
    processor->setFocusMode(c.requested);
    EXPECT_EQ(processor->focusMode(), c.after);
    EXPECT_EQ(current()->lockCountForTesting() - locks, c.locks ? 1 : 0);
    EXPECT_FALSE(current()->isLockedForConfiguration()) << "always unlocked again";
  }
}

TEST_F(ProcessorControls, ExposureModeReturnsOnTheSameModeAndTakesSingleAutoAsContinuous) {
  // Mode 1 counts as 2 before it is compared with the current mode. From 0 a request for 1
  // therefore ends at 2 with one lock, while from 2 the same request finds nothing to change and
  // takes none.
  const ModeCase cases[] = {
      {0, 1, 2, true},                                      // single auto exposure is applied as continuous
      {0, 0, 0, false},                                     // the same mode: nothing
      {2, 1, 2, false},                                     // continuous already
      {2, 0, 0, true},  {0, 2, 2, true}, {2, 5, 2, false},  // unsupported
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.requested));
    force(&media::CaptureDevice::setExposureMode, c.before);
    const int locks = current()->lockCountForTesting();
    processor->setExposureMode(c.requested);
    EXPECT_EQ(processor->exposureMode(), c.after);
    EXPECT_EQ(current()->lockCountForTesting() - locks, c.locks ? 1 : 0);
  }
}

TEST_F(ProcessorControls, TorchOnlyOnTheCameraThatHasOneAndItBrightensTheFrames) {
  EXPECT_TRUE(processor->hasTorch());
  // Each row is forced first, so the rows do not depend on each other. The last one asks for mode
  // 3, which the torch does not have: it stays at 0 and the lock is not taken.
  const ModeCase cases[] = {{0, 1, 1, true}, {1, 1, 1, false}, {1, 2, 2, true}, {2, 0, 0, true}, {0, 3, 0, false}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.requested));
    force(&media::CaptureDevice::setTorchMode, c.before);
    const int locks = current()->lockCountForTesting();
    processor->setTorchMode(c.requested);
    EXPECT_EQ(processor->torchMode(), c.after);
    EXPECT_EQ(current()->lockCountForTesting() - locks, c.locks ? 1 : 0);
  }
  // Adds up one colour byte per pixel over the lower half of the picture. That is enough to
  // compare two frames of the same camera and size, though the sum is no measure of brightness in
  // itself.
  auto brightness = [](const media::PixelBuffer& p) {
    long sum = 0;
    for (int y = p.height() / 2; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) sum += p.pixel(x, y)[1];
    return sum;
  };
  processor->setTorchMode(media::kTorchModeOff);
  // A step of zero seconds delivers the frame that is due at once, taken with the torch off. The
  // torch goes on before the next step, so the second frame is the first one lit.
  step(0.0);
  processor->setTorchMode(media::kTorchModeOn);
  step(1.0 / 30);
  const auto frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 2u);
  // The lit frame has to be more than a quarter brighter: a sum of 1000 with the torch off calls
  // for more than 1250 with it on.
  EXPECT_GT(brightness(*frames[1].pixels), brightness(*frames[0].pixels) * 5 / 4);

  ASSERT_TRUE(processor->cameraToggle());
  EXPECT_FALSE(processor->hasTorch());
  processor->setTorchMode(media::kTorchModeOn);
  EXPECT_EQ(processor->torchMode(), media::kTorchModeOff);
}

TEST_F(ProcessorControls, FailedLockChangesNothingAndTellsTheDelegate) {
  // From here each attempt to lock the device fails. The four calls below ask for real changes, so
  // each gets as far as the lock and reports one error, which makes the four errors counted
  // further down. The modes and the point expected afterwards are those the camera had before the
  // calls.
  current()->setLockFailsForTesting(true);
  processor->setFocusMode(media::kFocusModeLocked);
  processor->setExposureMode(media::kExposureModeLocked);
  processor->setTorchMode(media::kTorchModeOn);
  processor->focusAtPoint({0.1f, 0.1f});
  EXPECT_EQ(processor->focusMode(), media::kFocusModeContinuousAutoFocus);
  EXPECT_EQ(processor->exposureMode(), media::kExposureModeContinuousAutoExposure);
  EXPECT_EQ(processor->torchMode(), media::kTorchModeOff);
  EXPECT_EQ(current()->focusPointOfInterest(), (media::Point{0.5f, 0.5f}));
  ASSERT_EQ(renderControl->lockErrors.size(), 4u);
  EXPECT_FALSE(renderControl->lockErrors[0].localizedDescription.empty());

  processor->setM_delegate({});
  processor->setFocusMode(media::kFocusModeLocked);  // nobody to tell: still nothing happens
  EXPECT_EQ(processor->focusMode(), media::kFocusModeContinuousAutoFocus);
}

TEST_F(ProcessorControls, PointsOfInterestMirrorOnTheFrontCameraAndSetTheirModes) {
  // On the front camera y becomes 1 - y while x is kept: a tap at (0.25, 0.8) lands at (0.25,
  // 0.2), and one at the edge y = 0 lands at y = 1. The back camera takes the point as it is.
  struct Case {
    int position;
    media::Point tap, expected;
  } cases[] = {
      {kCaptureDevicePositionBack, {0.25f, 0.8f}, {0.25f, 0.8f}},
      {kCaptureDevicePositionFront, {0.25f, 0.8f}, {0.25f, 0.2f}},
      {kCaptureDevicePositionFront, {1.0f, 0.0f}, {1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // The camera is switched only between the first and second rows; the third finds the front
    // camera already in use.
    if (processor->m_AVCaptureDevicePosition() != c.position) {
      ASSERT_TRUE(processor->cameraToggle());
    }
    // Both modes are locked beforehand, so the modes seen after the taps can only come from the
    // two calls. Focus ends in the single automatic mode, exposure in the continuous one.
    force(&media::CaptureDevice::setFocusMode, media::kFocusModeLocked);
    force(&media::CaptureDevice::setExposureMode, media::kExposureModeLocked);
    processor->focusAtPoint(c.tap);
    EXPECT_NEAR(current()->focusPointOfInterest().x, c.expected.x, 1e-6);
    EXPECT_NEAR(current()->focusPointOfInterest().y, c.expected.y, 1e-6);
    EXPECT_EQ(current()->focusMode(), media::kFocusModeAutoFocus) << "a single auto focus at the point";
    processor->exposureAtPoint(c.tap);
    EXPECT_NEAR(current()->exposurePointOfInterest().y, c.expected.y, 1e-6);
    EXPECT_EQ(current()->exposureMode(), media::kExposureModeContinuousAutoExposure);
  }
}

TEST_F(ProcessorControls, DeviceWithoutPointsOfInterestIsLeftAlone) {
  auto caps = media::syntheticCameraCapabilities(kCaptureDevicePositionBack);
  caps.focusPointOfInterest = false;
  // The two calls are turned down for different reasons: focus because the device takes no point,
  // exposure because its only mode is the locked one. Neither gets as far as the device lock, so
  // the count stays the same.
  caps.exposureModes = {media::kExposureModeLocked};  // no continuous exposure to go with the point
  current()->setCapabilitiesForTesting(caps);
  const int locks = current()->lockCountForTesting();
  processor->focusAtPoint({0.1f, 0.9f});
  processor->exposureAtPoint({0.1f, 0.9f});
  EXPECT_EQ(current()->lockCountForTesting(), locks);
  EXPECT_EQ(current()->focusPointOfInterest(), (media::Point{0.5f, 0.5f}));
  EXPECT_EQ(current()->exposurePointOfInterest(), (media::Point{0.5f, 0.5f}));
}

TEST_F(ProcessorControls, SwitchToTheFrontCameraAtAnHDPresetAsksForTheHighPreset) {
  ASSERT_TRUE(processor->setSessionPreset(media::kSessionPreset1280x720));
  settlePreset();
  // Brings in one frame from the back camera before the switch. It stays in the render control's
  // list, so the two frames taken later show the picture on either side of the toggle.
  step(0.0);
  EXPECT_TRUE(processor->hasMultipleCameras());
  ASSERT_TRUE(processor->cameraToggle());
  settlePreset();
  EXPECT_EQ(processor->m_AVCaptureDevicePosition(), kCaptureDevicePositionFront);
  EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), kCaptureDevicePositionFront);
  // The front camera cannot deliver 1280x720, so the session falls back to the high preset, and
  // the stored preset follows it. On this camera high means 640x480, as the second frame shows.
  EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPresetHigh);
  EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetHigh);
  EXPECT_EQ(current(), camera(kCaptureDevicePositionFront));
  step(1.0 / 30);
  auto frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(isBackCameraPicture(*frames[0].pixels));
  EXPECT_FALSE(isBackCameraPicture(*frames[1].pixels));
  EXPECT_EQ(frames[1].dimensions, (KNSVideoProcessor::VideoDimensions{640, 480}));

  // Back again: the preset stays as it is. The camera's first frame comes at once.
  ASSERT_TRUE(processor->cameraToggle());
  EXPECT_EQ(processor->m_AVCaptureDevicePosition(), kCaptureDevicePositionBack);
  EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), kCaptureDevicePositionBack);
  EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPresetHigh);
  step(0.0);
  frames = renderControl->takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(isBackCameraPicture(*frames[0].pixels));
  // The same high preset gives 1280x720 on the back camera, so the frame size changes with the
  // camera although the preset does not.
  EXPECT_EQ(frames[0].dimensions, (KNSVideoProcessor::VideoDimensions{1280, 720}));
}

// A preset change in flight is applied on the background queue and reopens the gate on the main
// run loop. Until then the front camera is refused, whatever the change lands: the session, the
// camera and the stored values stay together, and once the gate is open the switch goes through
// at a preset the front camera takes.
TEST_F(ProcessorControls, TheFrontCameraWaitsForAPresetChangeInFlight) {
  // The first two rows land on a preset the front camera refuses and end at high after the switch;
  // the last two land on one it takes, which is kept. The toggle has to wait in both kinds, so the
  // refusal does not depend on the preset in flight.
  const struct {
    const char* from;
    const char* inFlight;
    const char* onTheFront;  // the preset the session takes after the switch
    KNSVideoProcessor::VideoDimensions backSize;
  } cases[] = {
      {media::kSessionPreset640x480, media::kSessionPreset1280x720, media::kSessionPresetHigh, {1280, 720}},
      {media::kSessionPreset640x480, media::kSessionPreset1920x1080, media::kSessionPresetHigh, {1920, 1080}},
      {media::kSessionPreset1280x720, media::kSessionPreset640x480, media::kSessionPreset640x480, {640, 480}},
      {media::kSessionPreset1280x720, media::kSessionPresetLow, media::kSessionPresetLow, {192, 144}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.inFlight);
    ASSERT_TRUE(processor->setSessionPreset(c.from));
    settlePreset();
    // Drops the frames of earlier steps, so that those checked below belong to this row.
    renderControl->takeFrames();

    ASSERT_TRUE(processor->setSessionPreset(c.inFlight));
    EXPECT_FALSE(processor->cameraToggle()) << "the change is not applied yet";
    // The empty block returns once the work queued before it is done, so the preset has been
    // applied by now. The gate is reopened by a block on the main loop, which has not run yet, and
    // that is why the second toggle is refused as well.
    foundation::DispatchQueue::global().sync([] {});
    EXPECT_FALSE(processor->cameraToggle()) << "applied, but the gate is still closed";
    foundation::RunLoop::main().runOnce();
    EXPECT_EQ(processor->m_AVCaptureDevicePosition(), kCaptureDevicePositionBack);
    // The refused toggles must not have stored the front camera either, or the next start would
    // build on a camera the session is not using.
    EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), kCaptureDevicePositionBack);
    EXPECT_EQ(current(), camera(kCaptureDevicePositionBack));
    EXPECT_EQ(processor->captureSession()->sessionPreset(), c.inFlight);
    EXPECT_EQ(defaults()->stringForKey(kResolutionString), c.inFlight);
    step(1.0 / 30);
    auto frames = renderControl->takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(isBackCameraPicture(*frames.back().pixels));
    EXPECT_EQ(frames.back().dimensions, c.backSize);

    ASSERT_TRUE(processor->cameraToggle()) << "the gate is open again";
    settlePreset();
    EXPECT_EQ(processor->m_AVCaptureDevicePosition(), kCaptureDevicePositionFront);
    EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), kCaptureDevicePositionFront);
    EXPECT_EQ(current(), camera(kCaptureDevicePositionFront));
    EXPECT_EQ(processor->captureSession()->sessionPreset(), c.onTheFront);
    EXPECT_EQ(defaults()->stringForKey(kResolutionString), c.onTheFront);
    EXPECT_TRUE(current()->supportsSessionPreset(processor->captureSession()->sessionPreset()));
    step(1.0 / 30);
    frames = renderControl->takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_FALSE(isBackCameraPicture(*frames.back().pixels));

    // The back camera takes every preset, so a change in flight does not hold the way back.
    ASSERT_TRUE(processor->setSessionPreset(media::kSessionPresetMedium));
    ASSERT_TRUE(processor->cameraToggle());
    // The change was still in flight at the toggle and lands here, on the back camera. Each row
    // thus leaves that camera in use with the gate open, as the next row expects.
    settlePreset();
    EXPECT_EQ(current(), camera(kCaptureDevicePositionBack));
    EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPresetMedium);
    EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetMedium);
  }
}

// Should the camera in use refuse a preset by the time its change is applied, the session takes
// the high preset instead, and the stored preset says so.
TEST_F(ProcessorControls, APresetTheCameraRefusesWhenItLandsGivesWayToTheHighPreset) {
  {
    // Keeps the background queue from applying the change while the camera's abilities are cut
    // down. The request is accepted while the camera still takes 1280x720; the end of the block
    // lets the change go ahead and meet the refusal.
    testsupport::QueueHold background(foundation::DispatchQueue::global());
    ASSERT_TRUE(processor->setSessionPreset(media::kSessionPreset1280x720));
    auto caps = media::syntheticCameraCapabilities(kCaptureDevicePositionBack);
    caps.sensor = media::CameraSensor::Front;  // tops out at 640x480 from now on
    current()->setCapabilitiesForTesting(caps);
  }
  settlePreset();
  // The gate has to open again even though the requested preset was not the one applied; otherwise
  // no later preset change would be accepted.
  EXPECT_TRUE(processor->m_bCanSetPreset());
  EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPresetHigh);
  EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetHigh);
  renderControl->takeFrames();
  step(1.0 / 30);
  const auto frames = renderControl->takeFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().dimensions, (KNSVideoProcessor::VideoDimensions{640, 480}));
}

// A session built on the front camera with an HD preset kept from the back camera starts at the
// high preset rather than at one its camera refuses.
TEST_F(ProcessorControls, AStartOnTheFrontCameraWithAnHDPresetTakesTheHighPreset) {
  // With the session gone the toggle just notes the front camera for the next build, so no running
  // session gets a chance to replace the HD preset. It is start() that brings the two together.
  processor->stopAndTearDownCaptureSession();
  ASSERT_TRUE(processor->cameraToggle());
  start(media::kSessionPreset1280x720);
  EXPECT_EQ(current(), camera(kCaptureDevicePositionFront));
  EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPresetHigh);
  EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPresetHigh);
}

TEST_F(ProcessorControls, ToggleThatCannotHappenKeepsTheCameraThePositionAndTheStoredValues) {
  ASSERT_TRUE(processor->setSessionPreset(media::kSessionPreset1280x720));
  settlePreset();
  step(0.0);
  renderControl->takeFrames();
  // The texts serve both as trace messages and as the choice of failure in the loop. The order
  // matters: the last case takes the front camera out of the registry, and nothing puts it back
  // within this test.
  const std::string cases[] = {"the session refuses the front camera", "the front camera cannot be opened",
                               "there is no front camera"};
  for (const std::string& why : cases) {
    SCOPED_TRACE(why);
    if (why == cases[0]) camera(kCaptureDevicePositionFront)->setSessionRefusesForTesting(true);
    if (why == cases[1]) camera(kCaptureDevicePositionFront)->setInputFailsForTesting(true);
    if (why == cases[2]) {
      // The back camera and the microphones are registered again as they were, so only the front
      // camera goes missing.
      media::CaptureDeviceRegistry::setDevices({camera(kCaptureDevicePositionBack)},
                                               media::CaptureDevice::devicesWithMediaType(media::MediaType::Audio));
    }
    EXPECT_FALSE(processor->cameraToggle());
    settlePreset();
    EXPECT_EQ(processor->m_AVCaptureDevicePosition(), kCaptureDevicePositionBack);
    EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), kCaptureDevicePositionBack);
    EXPECT_EQ(processor->captureSession()->sessionPreset(), media::kSessionPreset1280x720);
    EXPECT_EQ(defaults()->stringForKey(kResolutionString), media::kSessionPreset1280x720);
    EXPECT_EQ(processor->videoOrientation(), 3);
    // The camera and the microphone. A toggle that took the old camera out and then failed to add
    // the new one would leave a single input here.
    ASSERT_EQ(processor->captureSession()->inputs().size(), 2u);
    EXPECT_EQ(current(), camera(kCaptureDevicePositionBack));
    step(1.0 / 30);
    const auto frames = renderControl->takeFrames();
    ASSERT_EQ(frames.size(), 1u) << "frames keep coming from the old camera";
    EXPECT_TRUE(isBackCameraPicture(*frames[0].pixels));
    EXPECT_EQ(frames[0].dimensions, (KNSVideoProcessor::VideoDimensions{1280, 720}));
    // In the last case the registry has no front camera, so the lookup gives null and there is
    // nothing to reset.
    if (auto front = camera(kCaptureDevicePositionFront)) {
      front->setSessionRefusesForTesting(false);
      front->setInputFailsForTesting(false);
    }
  }
  // Still the registry of the last case, with the back camera alone.
  EXPECT_FALSE(processor->hasMultipleCameras());
}

TEST_F(ProcessorControls, WithoutASessionTheToggleOnlyChoosesTheCameraForTheNextBuild) {
  processor->stopAndTearDownCaptureSession();
  // The toggle reports success without a session, as the choice of position is stored and the next
  // start picks it up.
  ASSERT_TRUE(processor->cameraToggle());
  EXPECT_EQ(defaults()->integerForKey(kAVCaptureDevicePosition), kCaptureDevicePositionFront);
  start(media::kSessionPreset640x480);
  EXPECT_EQ(current(), camera(kCaptureDevicePositionFront));
  step(0.0);
  EXPECT_FALSE(isBackCameraPicture(*renderControl->takeFrames()[0].pixels));
}

}  // namespace
