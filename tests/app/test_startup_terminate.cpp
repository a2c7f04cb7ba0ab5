// The end of the run as a signal makes it: the platform's terminate, on which the camera screen
// stops a running recording, and the run waits for the movie to be finished before it lets go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StartupTest.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSMediaFiles.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/movie_probe.h"

namespace {

namespace fs = std::filesystem;

class Terminate : public startuptest::StartupTest {
 protected:
  // The clock moved a frame at a time, the camera's frames delivered as they fall due.
  void play(double seconds) {
    const double end = sinceShown() + seconds;
    while (sinceShown() < end - 1e-9) {
      foundation::RunLoop::main().runFor(1.0 / 30);
      const auto processor = processorOfScreen();
      if (processor && processor->captureSession()) processor->captureSession()->deliverDueSamples(false);
      foundation::RunLoop::main().runFor(0);
      // The writer works on a thread of its own at its own pace: each frame is written before the
      // clock moves on, so no frame is dropped as late however loaded the machine is.
      if (processor) processor->movieWritingQueue().sync([] {});
      foundation::RunLoop::main().runFor(0);
    }
  }
  std::shared_ptr<KNSVideoProcessor> processorOfScreen() const {
    const auto screen = cameraScreen();
    return screen && screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_videoProcessor : nullptr;
  }
  static std::vector<std::string> movies() {
    std::vector<std::string> found;
    std::error_code error;
    const fs::path folder = fs::path(foundation::AppHome::documentsPath()) / kCapturedMoviesFolder;
    for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path().string());
    return found;
  }
};

TEST_F(Terminate, ARunningRecordingIsFinishedBeforeTheRunLetsGo) {
  launch();
  ASSERT_FALSE(HasFatalFailure());
  play(4.0);
  const auto screen = cameraScreen();
  const auto processor = processorOfScreen();
  ASSERT_TRUE(screen && processor);
  screen->onRecord();
  play(1.5);
  ASSERT_TRUE(processor->isRecording());

  const int saved = screen->m_iCapNum;
  run->finish();
  EXPECT_FALSE(processor->isRecording());
  EXPECT_EQ(screen->m_iCapNum, saved + 1) << "stopped by the screen, which counted the movie";
  const std::vector<std::string> written = movies();
  ASSERT_EQ(written.size(), 1u);
  const auto movie = movieprobe::probe(written[0]);
  ASSERT_TRUE(movie) << written[0] << " cannot be read back";
  ASSERT_NE(movie->video(), nullptr);
  EXPECT_GT(movie->video()->packets, 10);
}

TEST_F(Terminate, TheEndOfTheRunLetsGoOfTheWindowAndTheScreens) {
  launch();
  ASSERT_FALSE(HasFatalFailure());
  play(2.2);  // the camera screen's intro under way
  std::weak_ptr<QDCameraController> screen = cameraScreen();
  std::weak_ptr<KNSShakeWindow> window = run->delegate()->window;
  std::weak_ptr<QDMainViewController> logoScreen = run->delegate()->mainViewController;
  std::weak_ptr<KCameraRenderControl> control = screen.lock()->m_KCameraRenderControl;
  ASSERT_FALSE(control.expired());
  run->finish();
  EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::NotRunning);
  EXPECT_TRUE(window.expired());
  EXPECT_TRUE(logoScreen.expired());
  EXPECT_TRUE(screen.expired());
  EXPECT_TRUE(control.expired());
}

}  // namespace
