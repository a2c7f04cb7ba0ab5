#pragma once

// What the start-up tests share: the application launched from its delegate in a fresh home,
// on the test's virtual clock, with the synthetic camera paced by hand and "Video Processing
// Queue" drained by the main loop, so that the whole start-up runs on the test's turns.

#include <gtest/gtest.h>

#include <memory>

#include "classes/KCameraRenderControl/TemperatureData.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "platform/foundation/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "shell/ApplicationRun.h"
#include "support/CaptureFixture.h"

namespace startuptest {

class StartupTest : public testsupport::CaptureFixture {
 protected:
  explicit StartupTest(foundation::Idiom idiom = foundation::Idiom::Phone)
      : CaptureFixture({.camera = "synthetic", .microphone = "none", .idiom = idiom}), idiom_(idiom) {}

  void SetUp() override {
    CaptureFixture::SetUp();
    ui::Application::shared().resetForTesting();
    foundation::AnalyticsClient::shared().resetForTesting();
    TemperatureData::resetSharedObjectForTesting();
    KOGLRenderModel::resetSharedObjectForTesting();
    ui::Image::clearImageCache();
  }

  void TearDown() override {
    if (run) run->finish();
    run.reset();
    ui::Application::shared().resetForTesting();
    foundation::AnalyticsClient::shared().resetForTesting();
    ui::View::setAnimationsEnabled(true);
    KOGLRenderModel::resetSharedObjectForTesting();
    KOGLRenderModel::setVideoProcessorFactory(nullptr);
    TemperatureData::resetSharedObjectForTesting();
    ui::Image::clearImageCache();
    CaptureFixture::TearDown();
  }

  // Launches; the logo screen appears on the next turn of the loop, which is t = 0.
  void launch() {
    AppAssemblyOptions options;
    options.lockHome = false;  // a fresh home per test, never shared
    options.idiom = idiom_;
    options.captureDevices = AppAssemblyOptions::CaptureDevices{"synthetic", "none"};
    options.virtualClock = clock;
    options.capturePacing = media::CapturePacing::Manual;
    options.clockDrainedVideoQueue = true;
    auto launched = ApplicationRun::launch(options);
    ASSERT_TRUE(launched) << launched.error();
    run = launched.take();
    foundation::RunLoop::main().runFor(0);
    shownAt = clock->now();
    ASSERT_TRUE(logo()->isAppeared());
  }

  QDMainViewController* logo() const { return run->delegate()->mainViewController.get(); }
  std::shared_ptr<QDCameraController> cameraScreen() const { return run->cameraScreen(); }
  // Seconds since the logo screen appeared.
  double sinceShown() const { return clock->now() - shownAt; }
  // Runs the loop until `t` seconds after the logo screen appeared.
  void runUntil(double t) {
    if (t > sinceShown()) foundation::RunLoop::main().runFor(t - sinceShown());
  }

  std::unique_ptr<ApplicationRun> run;
  double shownAt = 0;

 private:
  foundation::Idiom idiom_;
};

}  // namespace startuptest
