#pragma once

// The camera screen as the application shows it: built by the assembly around the synthetic
// camera and microphone on the test's clock (frames paced by hand), shown as the root of a key
// window, with the lifecycle's notifications posted in the platform's order.

#include <gtest/gtest.h>

#include "classes/KCameraRenderControl/RecordingRoadSupport.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/QDCameraController/KUITutorialView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace camerascreen {

class CameraScreenTest : public recordingroad::RecordingRoadTest {
 protected:
  void TearDown() override {
    window.reset();
    RecordingRoadTest::TearDown();
    media::DeviceOrientation::resetForTesting();
  }

  // The screen with capture running, on a window; the set-up's delayed calls have run.
  void showScreen() {
    makeRecordingScreen();
    if (HasFatalFailure()) return;
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    window->setRootViewController(screen);
    settleLook(QDCameraController::kSetUpDelaySeconds);
  }

  // The screen built (its view loaded and set up) but not shown yet: capture not started, so no
  // session start has played the intro.
  void buildScreenOnly() { buildScreen(kVideoWidth, kVideoHeight, kSecondWidth, kSecondHeight); }

  static void post(const char* name) { foundation::NotificationCenter::defaultCenter().post(name); }
  // The home button: the application resigns active, then enters the background.
  void pressHome() {
    post(ui::kApplicationWillResignActiveNotification);
    post(ui::kApplicationDidEnterBackgroundNotification);
    drain();
  }
  // Back to the application: it enters the foreground, then becomes active.
  void returnToApplication() {
    post(ui::kApplicationWillEnterForegroundNotification);
    post(ui::kApplicationDidBecomeActiveNotification);
    drain();
  }
  // The recording's stop, finished on the writing queue and reported to the main queue.
  void letTheStopFinish() {
    for (int i = 0; i < 20 && (processor()->isRecording() || processor()->m_bMainQueueRecording()); ++i) drain();
    settleLook(1.0);
  }

  bool sessionRunning() const {
    const auto& session = processor()->captureSession();
    return session && session->isRunning();
  }
  std::shared_ptr<ui::View> container() const { return screen->ui_viewCommonCon.lock(); }
  std::shared_ptr<ui::View> introCover() const {
    const auto logo = screen->ui_imgviewLogo1.lock();
    return logo ? logo->superview() : nullptr;
  }
  std::shared_ptr<KUITutorialView> pager() const {
    for (const auto& view : screen->view()->subviews())
      if (auto pager = std::dynamic_pointer_cast<KUITutorialView>(view)) return pager;
    return nullptr;
  }

  std::shared_ptr<ui::Window> window;
};

}  // namespace camerascreen
