// A real V4L2 camera, where the machine has one; skipped otherwise.
#include <gtest/gtest.h>

#include "platform/media/SyntheticCamera.h"
#include "platform/media/V4L2Camera.h"

namespace {

// Opens the first V4L2 device found, waits for a picture and reads it at 320x240, skipping where
// support, a device or a usable stream is lacking. The second test needs no hardware and checks
// that a path without a device fails to open.
TEST(CaptureV4L2, FirstDeviceDeliversAFrameAtTheAskedSize) {
  if (!media::V4L2CameraSource::isBuilt()) GTEST_SKIP() << "this build has no V4L2 support";
  const auto nodes = media::V4L2CameraSource::deviceNodes();
  if (nodes.empty()) GTEST_SKIP() << "no /dev/video* device on this machine";
  media::V4L2CameraSource camera(nodes.front());
  foundation::Status status = camera.open();
  if (!status) GTEST_SKIP() << "the device does not stream YUYV: " << status.error();
  EXPECT_TRUE(camera.isPacedByDevice());
  ASSERT_TRUE(camera.waitForFrame(5.0)) << "no picture within 5 s";
  auto buffer = media::PixelBuffer::create(320, 240);
  ASSERT_TRUE(camera.readFrame(*buffer, {{320, 240}, 0, false}));
  camera.close();
}

TEST(CaptureV4L2, MissingDeviceFailsToOpenWithItsPath) {
  media::V4L2CameraSource camera("/dev/video-that-does-not-exist");
  foundation::Status status = camera.open();
  EXPECT_FALSE(status);
  // The path is looked for in the error only when V4L2 is built in; the failure itself is expected
  // either way.
  if (media::V4L2CameraSource::isBuilt()) {
    EXPECT_NE(status.error().find("/dev/video-that-does-not-exist"), std::string::npos);
  }
  EXPECT_FALSE(camera.waitForFrame(0.0));
}

}  // namespace
