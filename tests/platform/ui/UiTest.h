#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace ui::testing {

// The main run loop on a virtual clock of its own, starting at 100 s (so that "time 0" never
// means anything), with nothing left over from an earlier test.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    foundation::RunLoop::main().discardAll();
    Application::shared().resetForTesting();
  }
  void TearDown() override {
    foundation::RunLoop::main().discardAll();
    View::setAnimationsEnabled(true);
    Application::shared().resetForTesting();
    foundation::Device::setIdiom(std::nullopt);
    foundation::Clock::setCurrent(nullptr);
  }

  double now() const { return clock->now(); }
  // Seconds since the test began.
  double elapsed() const { return clock->now() - kStart; }
  void runFor(double seconds) { foundation::RunLoop::main().runFor(seconds); }
  // Runs the loop until `seconds` have passed since the test began.
  void runUntil(double seconds) {
    if (seconds > elapsed()) runFor(seconds - elapsed());
  }

  static constexpr double kStart = 100.0;
  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>(kStart);
};

}  // namespace ui::testing
