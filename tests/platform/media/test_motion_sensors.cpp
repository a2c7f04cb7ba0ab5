// The motion sensors: the shared accelerometer's samples on the main run loop from each source
// (synthetic, script, a Linux IIO sysfs folder, none), its weak delegate, and the location
// manager that has no compass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Accelerometer.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/LocationManager.h"
#include "support/TempHome.h"

namespace {

using media::Acceleration;
using media::Accelerometer;

// Collects the accelerometer's samples while a virtual clock and the main run loop are moved by
// hand, so that each sample time is exact. A test picks a source with configure, or keeps the
// synthetic one, sets the recorder as delegate and calls runFor; samples then arrive on the
// calling thread. The IIO tests also read a folder of made-up device files directly, to check
// units, signs and mounting. The accelerometer, run loop, orientation and clock are shared by the
// whole process, so the fixture resets them around each test.
class Recorder : public media::AccelerometerDelegate {
 public:
  void accelerometerDidAccelerate(Accelerometer&, const Acceleration& a) override { samples.push_back(a); }
  std::vector<Acceleration> samples;
};

class MotionSensors : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    foundation::RunLoop::main().discardAll();
    media::DeviceOrientation::resetForTesting();
    // The accelerometer outlives each test, so it is reset here as well as in TearDown; a
    // delegate, source or held reading left by another test would change the samples.
    accelerometer->resetForTesting();
  }
  void TearDown() override {
    accelerometer->resetForTesting();
    media::DeviceOrientation::resetForTesting();
    foundation::RunLoop::main().discardAll();
    // The virtual clock is taken away last, after the resets and the discarding of the run loop's
    // work that was scheduled against it.
    foundation::Clock::setCurrent(nullptr);
  }
  void runFor(double seconds) { foundation::RunLoop::main().runFor(seconds); }
  // The folder of a fake IIO device in the test's home, with the given files.
  std::string iioFolder(std::initializer_list<std::pair<const char*, const char*>> files) {
    // Files are written one by one into the same folder, so a test can later add or replace a
    // single one with writeFile.
    for (const auto& [name, text] : files) home.writeFile(std::string("iio/") + name, text);
    return home.file("iio");
  }

  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>(100);
  std::shared_ptr<Accelerometer> accelerometer = Accelerometer::sharedAccelerometer();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  testsupport::TempHome home;
};

void expectReading(const Acceleration& a, double x, double y, double z) {
  EXPECT_NEAR(a.x, x, 1e-9);
  EXPECT_NEAR(a.y, y, 1e-9);
  EXPECT_NEAR(a.z, z, 1e-9);
}

TEST_F(MotionSensors, SamplesComeEveryTenthOfASecondWhileThereIsADelegate) {
  EXPECT_EQ(accelerometer.get(), Accelerometer::sharedAccelerometer().get());
  EXPECT_DOUBLE_EQ(accelerometer->updateInterval(), 0.1);
  runFor(0.5);
  accelerometer->setDelegate(recorder);
  // The delegate was set at 100.5 s, so the first sample is due at 100.6 s. This run ends just
  // before it at 100.59 s, the next just after it at 100.61 s.
  runFor(0.09);
  EXPECT_TRUE(recorder->samples.empty());
  runFor(0.02);
  ASSERT_EQ(recorder->samples.size(), 1u);
  EXPECT_NEAR(recorder->samples[0].timestamp, 100.6, 1e-9);
  // Setting the same delegate again neither doubles nor delays the samples.
  accelerometer->setDelegate(recorder);
  // This runs to 101.51 s. Samples at 100.6, 100.7 and so on up to 101.5 s make ten in all.
  runFor(0.9);
  EXPECT_EQ(recorder->samples.size(), 10u);
  accelerometer->setDelegate({});
  runFor(1);
  EXPECT_EQ(recorder->samples.size(), 10u);
}

TEST_F(MotionSensors, TheDelegateIsWeak) {
  accelerometer->setDelegate(recorder);
  runFor(0.25);
  EXPECT_EQ(recorder->samples.size(), 2u);
  std::weak_ptr<Recorder> gone = recorder;
  // This drops the test's only strong reference. If the accelerometer held one of its own, gone
  // would not have expired.
  recorder.reset();
  EXPECT_TRUE(gone.expired());
  runFor(1);  // nothing to deliver to, and no crash
  EXPECT_EQ(accelerometer->delegate(), nullptr);
}

TEST_F(MotionSensors, TheSyntheticSourceIsLevelAsTheDeviceIsHeld) {
  struct Case {
    int orientation;
    double x, y, z;
  };
  const Case cases[] = {
      {media::kDeviceOrientationPortrait, 0, -1, 0},      {media::kDeviceOrientationPortraitUpsideDown, 0, 1, 0},
      {media::kDeviceOrientationLandscapeLeft, -1, 0, 0}, {media::kDeviceOrientationLandscapeRight, 1, 0, 0},
      {media::kDeviceOrientationFaceUp, 0, 0, -1},        {media::kDeviceOrientationFaceDown, 0, 0, 1}};
  accelerometer->setDelegate(recorder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    media::DeviceOrientation::set(c.orientation);
    recorder->samples.clear();
    // One interval gives one sample, read from the orientation in force when it is taken, so a
    // change needs no new setDelegate.
    runFor(0.1);
    ASSERT_EQ(recorder->samples.size(), 1u);
    expectReading(recorder->samples[0], c.x, c.y, c.z);
  }
}

TEST_F(MotionSensors, HoldFixesTheReadingAndInjectDeliversAtOnce) {
  accelerometer->setDelegate(recorder);
  accelerometer->hold(0.2, -0.3, -0.9);
  runFor(0.2);
  ASSERT_EQ(recorder->samples.size(), 2u);
  expectReading(recorder->samples[1], 0.2, -0.3, -0.9);

  // No runFor follows: the injected sample reaches the delegate within the call, between the timed
  // ones.
  accelerometer->inject(0.5, 0.5, 0);
  ASSERT_EQ(recorder->samples.size(), 3u);
  expectReading(recorder->samples[2], 0.5, 0.5, 0);
  // What no sensor reads never reaches the delegate.
  accelerometer->inject(NAN, 0, 0);
  accelerometer->inject(0, INFINITY, 0);
  EXPECT_EQ(recorder->samples.size(), 3u);
}

TEST_F(MotionSensors, AScriptGivesItsReadingsOnTheClock) {
  home.writeFile("tilt.txt", "# t x y z\n0.15 -0.9 0.1 0\n\n0.35 0 0 -1   # lying down\n");
  ASSERT_TRUE(accelerometer->configure("script:" + home.file("tilt.txt")));
  accelerometer->setDelegate(recorder);
  // Samples fall at 0.1, 0.2, 0.3 and 0.4 s. The first comes before the script's 0.15 s line and
  // is left out, the next two use that line, and the last uses the one from 0.35 s.
  runFor(0.4);
  // Nothing before the first line's time; each line holds until the next.
  ASSERT_EQ(recorder->samples.size(), 3u);
  expectReading(recorder->samples[0], -0.9, 0.1, 0);
  expectReading(recorder->samples[1], -0.9, 0.1, 0);
  expectReading(recorder->samples[2], 0, 0, -1);
}

TEST_F(MotionSensors, SettingsThatCannotBeReadAreRefused) {
  home.writeFile("bad.txt", "0 1 2\n");
  // Four ways to fail: a line with three numbers instead of four, a file that is missing, an
  // unknown source name and a script without a path.
  for (const std::string& setting : {"script:" + home.file("bad.txt"), "script:" + home.file("missing.txt"),
                                     std::string("gyro"), std::string("script:")}) {
    SCOPED_TRACE(setting);
    EXPECT_FALSE(accelerometer->configure(setting));
  }
  // A refused setting leaves the source as it was.
  accelerometer->setDelegate(recorder);
  runFor(0.1);
  ASSERT_EQ(recorder->samples.size(), 1u);
  // This is the synthetic source's landscape-left reading, the orientation the fixture's reset
  // leaves in force.
  expectReading(recorder->samples[0], -1, 0, 0);
}

TEST_F(MotionSensors, NoneGivesNoSamples) {
  ASSERT_TRUE(accelerometer->configure("none"));
  accelerometer->setDelegate(recorder);
  runFor(1);
  EXPECT_TRUE(recorder->samples.empty());
}

TEST_F(MotionSensors, AnIioDeviceReadsInGWithThePlatformsSigns) {
  // Lying face up, an IIO accelerometer reads +1 g on z; the platform reads -1 g.
  const std::string dir = iioFolder({{"in_accel_x_raw", "0\n"},
                                     {"in_accel_y_raw", "-512\n"},
                                     {"in_accel_z_raw", "1024\n"},
                                     {"in_accel_scale", "0.009576806640625\n"}});
  // Raw values times the scale are in m/s², and the scale here is 9.80665 / 1024, so 1024 counts
  // are 1 g. On y, -512 counts are -0.5 g, and the change of sign makes that 0.5.
  auto reading = media::readIioAccelerometer(dir);
  ASSERT_TRUE(reading) << reading.error();
  expectReading(*reading, 0, 0.5, -1.0);
  EXPECT_NEAR(reading->y, 512 * 0.009576806640625 / 9.80665, 1e-12);

  ASSERT_TRUE(accelerometer->configure("iio:" + dir));
  accelerometer->setDelegate(recorder);
  runFor(0.1);
  ASSERT_EQ(recorder->samples.size(), 1u);
  EXPECT_NEAR(recorder->samples[0].z, -1.0, 1e-6);
  // The folder is read at every sample.
  home.writeFile("iio/in_accel_z_raw", "0");
  runFor(0.1);
  ASSERT_EQ(recorder->samples.size(), 2u);
  EXPECT_NEAR(recorder->samples[1].z, 0, 1e-12);
}

TEST_F(MotionSensors, AnIioDeviceTurnsThroughItsMountMatrixWithPerAxisScaleAndOffset) {
  // The chip lies turned: its x is the device's y, its y the device's x, its z points down.
  const std::string dir = iioFolder({{"in_accel_x_raw", "100"},
                                     {"in_accel_y_raw", "-40"},
                                     {"in_accel_z_raw", "0"},
                                     {"in_accel_x_scale", "0.0980665"},
                                     {"in_accel_scale", "0.0490333"},
                                     {"in_accel_y_offset", "20"},
                                     {"in_accel_mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, -1\n"}});
  // An axis's own scale goes before the shared one, and the offset is added before scaling. On x,
  // 100 * 0.0980665 is 9.80665 m/s², or 1 g; on y, (-40 + 20) * 0.0490333 is about -0.98 m/s², or
  // -0.1 g.
  auto reading = media::readIioAccelerometer(dir);
  ASSERT_TRUE(reading) << reading.error();
  // The chip reads (1 g, -0.1 g, 0); turned to the device (-0.1 g, 1 g, 0); in the platform's
  // signs (0.1, -1, 0).
  EXPECT_NEAR(reading->x, 20 * 0.0490333 / 9.80665, 1e-9);
  EXPECT_NEAR(reading->y, -1.0, 1e-9);
  EXPECT_NEAR(reading->z, 0, 1e-12);
}

TEST_F(MotionSensors, AnIioFolderThatCannotBeReadGivesNoSample) {
  const std::string dir = iioFolder({{"in_accel_x_raw", "0"}, {"in_accel_y_raw", "0"}, {"in_accel_scale", "1"}});
  EXPECT_FALSE(media::readIioAccelerometer(dir));  // no z
  home.writeFile("iio/in_accel_z_raw", "twelve");
  EXPECT_FALSE(media::readIioAccelerometer(dir));
  home.writeFile("iio/in_accel_z_raw", "12");
  EXPECT_TRUE(media::readIioAccelerometer(dir));
  // The matrix is also found under this name without the in_accel_ prefix. It may be absent, as in
  // the call above, but one that is present and not 3 by 3 fails the reading instead of being
  // ignored.
  home.writeFile("iio/mount_matrix", "1, 0; 0, 1");
  EXPECT_FALSE(media::readIioAccelerometer(dir));
  home.writeFile("iio/mount_matrix", "1, 0, 0; 0, 1, 0; 0, 0, 1");
  EXPECT_TRUE(media::readIioAccelerometer(dir));

  // configure accepts a folder that does not exist, unlike a missing script; the failure shows
  // only at each sample, as no delivery.
  ASSERT_TRUE(accelerometer->configure("iio:" + home.file("no-such-device")));
  accelerometer->setDelegate(recorder);
  runFor(0.5);
  EXPECT_TRUE(recorder->samples.empty());
}

class HeadingRecorder : public media::LocationManagerDelegate {
 public:
  void locationManagerDidUpdateHeading(media::LocationManager&, const media::Heading&) override { ++headings; }
  int headings = 0;
};

// Starting and stopping changes only what isUpdatingHeading reports. With no compass, a delegate
// gets no heading however long the loop runs.
TEST_F(MotionSensors, HeadingUpdatesStartAndStopButNoHeadingComes) {
  EXPECT_FALSE(media::LocationManager::headingAvailable());
  media::LocationManager manager;
  auto delegate = std::make_shared<HeadingRecorder>();
  manager.setDelegate(delegate);
  EXPECT_EQ(manager.delegate(), delegate);
  EXPECT_FALSE(manager.isUpdatingHeading());
  manager.startUpdatingHeading();
  EXPECT_TRUE(manager.isUpdatingHeading());
  // HeadingRecorder does not override this method, so the answer is the delegate interface's
  // default.
  EXPECT_FALSE(delegate->locationManagerShouldDisplayHeadingCalibration(manager));
  runFor(2);
  EXPECT_EQ(delegate->headings, 0);
  manager.stopUpdatingHeading();
  EXPECT_FALSE(manager.isUpdatingHeading());
}

}  // namespace
