#pragma once

// The set-up that every capture test shares: a fresh home, a virtual clock that the test turns,
// this thread as the main run loop's, the capture device registry on the devices the test asks
// for with sessions paced by hand, the device orientation and idiom at rest; and on tear-down
// each of these put back as the platform had it, with what was left queued on the background
// queue and the main run loop run or dropped.
//
// Header only: the support library does not link the media layer; the test binaries that use
// this do.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/DeviceOrientation.h"
#include "support/TempHome.h"

namespace testsupport {

struct CaptureFixtureOptions {
  // As media::CaptureDeviceRegistry::configure takes them.
  std::string camera = "synthetic";
  std::string microphone = "synthetic";
  // Unset keeps the platform's own idiom.
  std::optional<foundation::Idiom> idiom;
};

class CaptureFixture : public ::testing::Test {
 protected:
  // The virtual clock starts here, so that no time stamp of a test is zero by accident.
  static constexpr double kClockStart = 100.0;

  explicit CaptureFixture(CaptureFixtureOptions options = {}) : options_(std::move(options)) {}

  // A derived fixture runs its own set-up after this one, and its tear-down before this one,
  // once it has let go of the sessions and objects it made.
  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    media::CaptureSession::setDefaultPacing(media::CapturePacing::Manual);
    ASSERT_TRUE(media::CaptureDeviceRegistry::configure(options_.camera, options_.microphone));
    media::DeviceOrientation::resetForTesting();
    if (options_.idiom) foundation::Device::setIdiom(options_.idiom);
  }
  void TearDown() override {
    // A preset change may still be on the background queue, and what it hands to the main queue
    // must not run in the next test.
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().discardAll();
    media::CaptureSession::setDefaultPacing(media::CapturePacing::Clock);
    media::CaptureDeviceRegistry::resetToPlatformSetting();
    media::DeviceOrientation::resetForTesting();
    foundation::Device::setIdiom(std::nullopt);
    foundation::Device::setMachineName(std::nullopt);
    foundation::Clock::setCurrent(nullptr);
  }

  std::shared_ptr<foundation::UserDefaults> defaults() const { return foundation::UserDefaults::standard(); }

  // The registry's camera at `position`, or null.
  static media::CaptureDeviceRef camera(int position) {
    for (const auto& device : media::CaptureDevice::devicesWithMediaType(media::MediaType::Video))
      if (device->position() == position) return device;
    return nullptr;
  }

  // Lets a session preset change land: applied on the background queue, then the gate reopened
  // on the main queue.
  static void settlePreset() {
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();
  }

  TempHome home;
  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>(kClockStart);

 private:
  CaptureFixtureOptions options_;
};

}  // namespace testsupport
