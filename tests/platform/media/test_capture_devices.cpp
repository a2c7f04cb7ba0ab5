// The device set as the platform setting gives it, device locks and controls, and the device
// orientation with its notification.
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/DeviceOrientation.h"

namespace {

using media::CaptureDevice;
using media::CaptureDeviceRegistry;
using media::MediaType;

// The device registry and the device orientation are reached through static calls and outlive a
// test, so TearDown puts both back; otherwise a test would start with the devices or the
// orientation the one before it left.
class CaptureDevices : public ::testing::Test {
 protected:
  void TearDown() override {
    CaptureDeviceRegistry::resetToPlatformSetting();
    media::DeviceOrientation::resetForTesting();
  }
};

// Each case configures the registry anew and compares the cameras by index, so the order of the
// entries in the setting is the order expected of the list. In the cases, position 1 goes with a
// back camera, 2 with a front one and 0 with an external one, which is what a third entry becomes.
TEST_F(CaptureDevices, PlatformSettingChoosesTheDevices) {
  struct Case {
    const char* camera;
    const char* microphone;
    std::vector<int> positions;
    // Needs one entry for each position: the loop reads both vectors with the same index, but only
    // the length of positions is checked.
    std::vector<std::string> namesContain;
    size_t microphones;
  } cases[] = {
      {"", "", {1, 2}, {"Back Synthetic", "Front Synthetic"}, 1},
      {"synthetic", "synthetic", {1, 2}, {"Back Synthetic", "Front Synthetic"}, 1},
      {"file:/tmp/a.mov", "none", {1}, {"File Camera (/tmp/a.mov)"}, 0},
      {"file:/tmp/a.mov, synthetic", "file:/tmp/b.wav", {1, 2}, {"Back File", "Front Synthetic"}, 1},
      {"synthetic,synthetic,synthetic", "", {1, 2, 0}, {"Back", "Front", "External"}, 1},
      {"none", "none", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " / " + c.microphone);
    ASSERT_TRUE(CaptureDeviceRegistry::configure(c.camera, c.microphone));
    auto cameras = CaptureDevice::devicesWithMediaType(MediaType::Video);
    // An ASSERT, since a longer camera list would make the loop below read past the end of the
    // expected values.
    ASSERT_EQ(cameras.size(), c.positions.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
      EXPECT_EQ(cameras[i]->position(), c.positions[i]);
      EXPECT_NE(cameras[i]->localizedName().find(c.namesContain[i]), std::string::npos) << cameras[i]->localizedName();
      EXPECT_EQ(cameras[i]->mediaType(), MediaType::Video);
    }
    EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Audio).size(), c.microphones);
  }
  // This relies on the last case, "none" for both, still being in force after the loop. A case
  // added after it that has a microphone would break this check.
  EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio), nullptr);
}

TEST_F(CaptureDevices, MalformedSettingIsRefusedAndKeepsTheDevices) {
  ASSERT_TRUE(CaptureDeviceRegistry::configure("synthetic", "none"));
  const auto before = CaptureDevice::devicesWithMediaType(MediaType::Video);
  // An unknown word, an empty entry after a comma, a file with no path, and last a camera setting
  // that is accepted elsewhere beside an unknown microphone: one bad half is enough to refuse the
  // whole.
  for (auto [camera, microphone] : {std::pair{"webcam", ""}, {"synthetic,", ""}, {"file:", ""}, {"", "loud"}}) {
    SCOPED_TRACE(std::string(camera) + " / " + microphone);
    foundation::Status status = CaptureDeviceRegistry::configure(camera, microphone);
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.error().empty());
    EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Video), before);
  }
}

TEST_F(CaptureDevices, EnvironmentIsReadWhenTheDevicesAreFirstAskedFor) {
  setenv("KAPP_CAMERA", "file:/tmp/env.mov", 1);
  setenv("KAPP_MICROPHONE", "none", 1);
  // The reset makes the registry forget its devices, so the next query has to read the variables
  // set just above.
  CaptureDeviceRegistry::resetToPlatformSetting();
  EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Video).size(), 1u);
  EXPECT_TRUE(CaptureDevice::devicesWithMediaType(MediaType::Audio).empty());
  setenv("KAPP_CAMERA", "bogus", 1);
  CaptureDeviceRegistry::resetToPlatformSetting();
  {
    // The capture starts after the reset and still sees the complaint, which shows that the
    // variable is read by the query and not by the reset.
    foundation::LogCapture log;
    EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Video).size(), 2u) << "falls back to the synthetic pair";
    EXPECT_TRUE(log.contains("not understood"));
  }
  // TearDown does not clear the environment, so it is done here, or later tests would get these
  // devices. The checks above are EXPECTs, which do not end the test, so a failed one does not
  // skip these lines.
  unsetenv("KAPP_CAMERA");
  unsetenv("KAPP_MICROPHONE");
}

TEST_F(CaptureDevices, ControlsChangeOnlyUnderTheLockAndOnlyToSupportedValues) {
  ASSERT_TRUE(CaptureDeviceRegistry::configure("synthetic", "synthetic"));
  auto back = CaptureDevice::devicesWithMediaType(MediaType::Video)[0];
  auto front = CaptureDevice::devicesWithMediaType(MediaType::Video)[1];
  // Opened before the first refused call, because the message about the missing lock is looked for
  // only further down.
  foundation::LogCapture log;
  EXPECT_FALSE(back->setFocusMode(media::kFocusModeLocked)) << "no lock";
  EXPECT_EQ(back->focusMode(), media::kFocusModeContinuousAutoFocus);

  ASSERT_TRUE(back->lockForConfiguration());
  EXPECT_TRUE(back->setFocusMode(media::kFocusModeLocked));
  EXPECT_FALSE(back->setExposureMode(media::kExposureModeAutoExpose)) << "single auto exposure is not offered";
  EXPECT_TRUE(back->setTorchMode(media::kTorchModeOn));
  EXPECT_TRUE(back->setFocusPointOfInterest({0.25f, 0.75f}));
  // The refused point must not disturb the accepted one: after the unlock the device still reports
  // 0.25, 0.75.
  EXPECT_FALSE(back->setFocusPointOfInterest({1.5f, 0.5f}));
  back->unlockForConfiguration();
  EXPECT_FALSE(back->isLockedForConfiguration());
  EXPECT_EQ(back->focusMode(), media::kFocusModeLocked);
  EXPECT_EQ(back->exposureMode(), media::kExposureModeContinuousAutoExposure);
  EXPECT_EQ(back->torchMode(), media::kTorchModeOn);
  EXPECT_EQ(back->focusPointOfInterest(), (media::Point{0.25f, 0.75f}));

  // A held lock does not help where the device lacks the control: the front camera has no torch,
  // so its setter fails even between lock and unlock.
  EXPECT_FALSE(front->hasTorch());
  EXPECT_FALSE(front->isTorchModeSupported(media::kTorchModeOn));
  ASSERT_TRUE(front->lockForConfiguration());
  EXPECT_FALSE(front->setTorchMode(media::kTorchModeOn));
  front->unlockForConfiguration();
  EXPECT_TRUE(log.contains("without the configuration lock"));

  front->setLockFailsForTesting(true);
  media::MediaError error;
  EXPECT_FALSE(front->lockForConfiguration(&error));
  EXPECT_EQ(error.domain, "capture");
  EXPECT_FALSE(error.localizedDescription.empty());
  EXPECT_NE(error.localizedFailureReason.find(front->localizedName()), std::string::npos);
  // One successful lock and one failed attempt leave the count at 1, so failures are not counted
  // and unlocking does not lower it.
  EXPECT_EQ(front->lockCountForTesting(), 1);
}

TEST_F(CaptureDevices, InputsAreMadeOnlyForDevicesThatOpen) {
  ASSERT_TRUE(CaptureDeviceRegistry::configure("synthetic", "synthetic"));
  auto back = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
  media::MediaError error;
  EXPECT_FALSE(media::CaptureDeviceInput::deviceInputWithDevice(nullptr, &error));
  EXPECT_FALSE(error.localizedFailureReason.empty());
  // The error argument may be left out.
  auto input = media::CaptureDeviceInput::deviceInputWithDevice(back);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->device(), back);
  back->setInputFailsForTesting(true);
  EXPECT_FALSE(media::CaptureDeviceInput::deviceInputWithDevice(back, &error));
  // The same error object was already filled by the null device, so only the new text proves that
  // this failure wrote its own reason.
  EXPECT_NE(error.localizedFailureReason.find("could not be opened"), std::string::npos);
}

// Requests nest: two begins need two ends before the posts stop. The orientation itself is stored
// whether or not anyone asks, as the first and the last set show.
TEST_F(CaptureDevices, OrientationChangesPostOnlyWhileSomeoneAsksForThem) {
  EXPECT_EQ(media::DeviceOrientation::current(), media::kDeviceOrientationLandscapeLeft);
  int posts = 0;
  // The count is read straight after each set, so the observer has to have run by the time set
  // returns.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kDeviceOrientationDidChangeNotification, nullptr, [&](const foundation::Notification&) { ++posts; });
  media::DeviceOrientation::set(media::kDeviceOrientationPortrait);
  EXPECT_EQ(posts, 0);
  media::DeviceOrientation::beginGeneratingNotifications();
  media::DeviceOrientation::beginGeneratingNotifications();
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);  // no change, no post
  EXPECT_EQ(posts, 1);
  media::DeviceOrientation::endGeneratingNotifications();
  media::DeviceOrientation::set(media::kDeviceOrientationFaceUp);
  EXPECT_EQ(posts, 2) << "one client still asks";
  media::DeviceOrientation::endGeneratingNotifications();
  media::DeviceOrientation::set(media::kDeviceOrientationPortrait);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(media::DeviceOrientation::current(), media::kDeviceOrientationPortrait);
}

}  // namespace
