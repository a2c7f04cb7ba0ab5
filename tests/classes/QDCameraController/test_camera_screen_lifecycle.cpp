// The camera screen's lifecycle: the forced pause and stop of a recording when the application
// leaves the foreground, the capture restart on its return, the tablet's turn, and a screen
// that has gone hearing nothing.

#include <cmath>
#include <thread>

#include "CameraScreenTestSupport.h"
#include "platform/media/movie_probe.h"
#include "platform/ui/Control.h"
#include "platform/ui/Transform3D.h"
#include "support/QueueHold.h"

namespace camerascreen {
namespace {

namespace fs = std::filesystem;
using ui::Transform3D;

struct HomeCase {
  const char* name;
  // How long after the record press the home button comes.
  double afterPress;
};

class HomeWhileRecording : public CameraScreenTest, public ::testing::WithParamInterface<HomeCase> {};

// The home button pauses the recording, then finishes it: the movie is whole and counted, and no
// last frame is taken. Also when it comes within the record press's debounce.
TEST_P(HomeWhileRecording, PausesThenFinishesTheMovieWithoutALastFrame) {
  showScreen();
  beginRecording();
  frames(static_cast<int>(std::lround(GetParam().afterPress / kFrameSeconds)) + 1);
  if (GetParam().afterPress >= 1.0) settleLook(0);
  const int counted = screen->m_iCapNum;
  const std::string path = processor()->m_strCurrentVideoFile();

  post(ui::kApplicationWillResignActiveNotification);
  drain();
  EXPECT_TRUE(processor()->m_bPauseRecording());
  EXPECT_TRUE(screen->ui_btRecordingPause.lock()->isSelected());
  EXPECT_FALSE(screen->ui_btRecordingStop.lock()->isHidden());
  EXPECT_FALSE(screen->isRecSignShown());
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());

  post(ui::kApplicationDidEnterBackgroundNotification);
  EXPECT_TRUE(control->m_bStopGPUProcess);
  EXPECT_EQ(screen->m_iCapNum, counted + 1) << "the counter pops at once";
  letTheStopFinish();
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(screen->m_iCapNum, counted + 1);
  EXPECT_FALSE(fs::exists(KNSVideoProcessor::getTempPhotoPath())) << "no last frame in the background";
  EXPECT_FALSE(screen->ui_btRecordingPause.lock()->isSelected());
  EXPECT_TRUE(screen->ui_btRecordingPause.lock()->isHidden());
  EXPECT_TRUE(screen->ui_btRecordingStop.lock()->isHidden());
  EXPECT_FALSE(screen->ui_btRecord->isHidden());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_FALSE(screen->m_bAnimatingRecordorStop);
  EXPECT_FALSE(control->m_render->m_bGetScreenSnap);

  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front()->filePath(), path);
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie.has_value()) << "the movie does not open";
  ASSERT_NE(movie->video(), nullptr);
  EXPECT_GT(movie->video()->duration(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, HomeWhileRecording,
                         ::testing::Values(HomeCase{"AfterARecordingOfASecond", 1.0},
                                           HomeCase{"TwoTenthsAfterTheRecordPress", 0.2}),
                         [](const auto& param) { return std::string(param.param.name); });

// The home button during the recording's start look, while the stop waits its turn at the
// writer: the look's end must not undo the stop's "no last frame", or the movie is counted twice
// through a snapshot taken in the background. The next recording, stopped at once, is counted
// through its last frame as usual.
TEST_F(CameraScreenTest, AHomePressDuringTheStartLookCountsTheMovieOnce) {
  showScreen();
  beginRecording();  // the start look has only begun
  const int counted = screen->m_iCapNum;
  {
    testsupport::QueueHold writer(processor()->movieWritingQueue());
    post(ui::kApplicationWillResignActiveNotification);
    post(ui::kApplicationDidEnterBackgroundNotification);
    settleLook(1.0);  // the start look ends before the stop reaches the writer
  }
  letTheStopFinish();
  EXPECT_EQ(screen->m_iCapNum, counted + 1);
  EXPECT_FALSE(fs::exists(KNSVideoProcessor::getTempPhotoPath())) << "no last frame in the background";

  screen->viewWillAppear(false);  // back: frames are drawn again
  settleLook(0.6);
  frames(3);
  beginRecording();
  frames(20);
  endRecording();
  letTheStopFinish();
  EXPECT_EQ(screen->m_iCapNum, counted + 2);
  EXPECT_NE(screen->lastSavedImage(), nullptr);
  EXPECT_TRUE(fs::exists(KNSVideoProcessor::getTempPhotoPath())) << "the second movie's last frame";
}

TEST_F(CameraScreenTest, TheStopButtonStopsTheRecording) {
  showScreen();
  beginRecording();
  frames(30);
  screen->ui_btRecordingStop.lock()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  letTheStopFinish();
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(libraryItems().size(), 1u);
}

TEST_F(CameraScreenTest, BackgroundAndDidStopTogetherStopOnce) {
  showScreen();
  beginRecording();
  frames(30);
  settleLook(0.6);
  const int counted = screen->m_iCapNum;
  post(ui::kApplicationDidEnterBackgroundNotification);
  post(media::kCaptureSessionDidStopRunningNotification);
  drain();
  EXPECT_EQ(screen->m_iCapNum, counted + 1);
  letTheStopFinish();
  EXPECT_EQ(screen->m_iCapNum, counted + 1);
  EXPECT_EQ(libraryItems().size(), 1u);
  EXPECT_TRUE(control->m_bStopGPUProcess) << "every notification of the burst still stops the GPU";

  // A later burst is a stop of its own.
  settleLook(0.6);
  post(media::kCaptureSessionWasInterruptedNotification);
  EXPECT_TRUE(control->m_bStopGPUProcess);
  EXPECT_FALSE(screen->m_bStoppingSession);
}

TEST_F(CameraScreenTest, TheReturnRestartsCaptureOnlyWhileTheScreenIsShown) {
  showScreen();
  pressHome();
  processor()->stopAndTearDownCaptureSession();
  drain();
  ASSERT_FALSE(sessionRunning());
  ASSERT_TRUE(control->m_bStopGPUProcess);
  returnToApplication();
  EXPECT_TRUE(sessionRunning());
  EXPECT_FALSE(control->m_bStopGPUProcess);

  // Covered by another screen (the library, the movie player): the return leaves capture off.
  const auto cover = std::make_shared<ui::ViewController>();
  screen->presentViewController(cover, false);
  settleLook(0.1);
  pressHome();
  processor()->stopAndTearDownCaptureSession();
  drain();
  returnToApplication();
  EXPECT_FALSE(sessionRunning());
  EXPECT_TRUE(control->m_bStopGPUProcess);
  // Its dismissal shows the screen again, which restarts capture.
  screen->dismissViewControllerAnimated(false);
  settleLook(0.1);
  EXPECT_TRUE(sessionRunning());
  EXPECT_FALSE(control->m_bStopGPUProcess);
}

TEST_F(CameraScreenTest, ATabletTurnWhileRecordingIsAppliedAfterTheStop) {
  showScreen();
  beginRecording();
  frames(30);
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);
  settleLook(0.6);
  EXPECT_FALSE(screen->m_bReversedOrientation);
  EXPECT_EQ(container()->layer()->transform(), Transform3D::identity());
  endRecording();
  letTheStopFinish();
  EXPECT_TRUE(screen->m_bReversedOrientation);
  EXPECT_EQ(container()->layer()->transform(), Transform3D::makeRotation(static_cast<float>(M_PI), 0, 0, 1));
  EXPECT_EQ(screen->m_KOGLViewMain()->layer()->transform(), Transform3D::makeScale(-1, 1, 1));

  // And back, at once while nothing records.
  screen->ui_btSetting->setSelected(true);
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeLeft);
  EXPECT_FALSE(screen->m_bReversedOrientation);
  EXPECT_FALSE(screen->ui_btSetting->isSelected());
  settleLook(0.6);
  EXPECT_EQ(container()->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(screen->m_KOGLViewMain()->layer()->transform(), Transform3D::makeScale(1, -1, 1));
}

TEST_F(CameraScreenTest, ManyRotationCallbacksResetThePreviewOnce0Point1SecondsAfterTheLast) {
  showScreen();
  control->m_render->m_bFlipView = true;  // what the next reset puts right for the back camera
  for (int i = 0; i < 5; ++i) {
    screen->didRotateFromInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft);
    settleLook(0.06);
    EXPECT_TRUE(control->m_render->m_bFlipView) << "callback " << i;
  }
  settleLook(0.03);
  EXPECT_TRUE(control->m_render->m_bFlipView);
  settleLook(0.02);
  EXPECT_FALSE(control->m_render->m_bFlipView);

  // On the phone a rotation does nothing.
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  control->m_render->m_bFlipView = true;
  screen->didRotateFromInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft);
  settleLook(0.2);
  EXPECT_TRUE(control->m_render->m_bFlipView);
  foundation::Device::setIdiom(foundation::Idiom::Tablet);
}

// A screen that has gone (dismissed and destroyed) hears no notification and runs none of its
// delayed calls.
TEST_F(CameraScreenTest, AScreenThatHasGoneHearsNothing) {
  showScreen();
  processor()->stopAndTearDownCaptureSession();
  drain();
  auto& center = foundation::NotificationCenter::defaultCenter();
  const size_t observers = center.observerCount();
  auto gone = QDCameraController::create();
  gone->m_KCameraRenderControl = control;
  gone->view();
  EXPECT_GT(center.observerCount(), observers);
  // Its restart is due 0.5 s after its set-up.
  const size_t pending = foundation::RunLoop::main().pendingCount();
  gone.reset();
  EXPECT_EQ(center.observerCount(), observers);
  EXPECT_LT(foundation::RunLoop::main().pendingCount(), pending);
  settleLook(0.6);
  EXPECT_FALSE(sessionRunning()) << "the gone screen's restart ran";
  post(ui::kApplicationWillResignActiveNotification);
  post(ui::kApplicationDidEnterBackgroundNotification);
  post(media::kCaptureSessionDidStartRunningNotification);
  drain();
}

// The capture session posts from its own threads: the screen handles the post on the main
// queue, and only if it still exists then.
TEST_F(CameraScreenTest, ACaptureSessionPostFromAnotherThreadReachesTheScreenOnTheMainQueue) {
  showScreen();
  beginRecording();
  frames(30);
  settleLook(0.6);
  std::thread poster([] { post(media::kCaptureSessionWasInterruptedNotification); });
  poster.join();
  // The screen goes before the main queue turns: the post finds nothing to stop.
  window.reset();
  const std::weak_ptr<QDCameraController> weak = screen;
  screen.reset();
  assembly->releaseGraph();
  ASSERT_EQ(weak.lock(), nullptr);
  settleLook(0.1);
  EXPECT_TRUE(processor()->isRecording()) << "the stop ran off the main queue";
  EXPECT_FALSE(control->m_bStopGPUProcess);
  processor()->stopRecording();
  letTheStopFinish();
}

TEST_F(CameraScreenTest, ACaptureSessionPostFromAnotherThreadStopsTheRecordingOnTheMainThread) {
  showScreen();
  beginRecording();
  frames(30);
  settleLook(0.6);
  std::thread poster([] { post(media::kCaptureSessionWasInterruptedNotification); });
  poster.join();
  settleLook(0);
  EXPECT_TRUE(control->m_bStopGPUProcess);
  letTheStopFinish();
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(libraryItems().size(), 1u);
}

}  // namespace
}  // namespace camerascreen

namespace camerascreen {
namespace {

// A memory warning while the screen is off the window lets its view go: its observers go with
// it, and a reload sets it up again.
TEST_F(CameraScreenTest, AMemoryWarningOffTheWindowUnloadsTheViewAndItsObservers) {
  buildScreenOnly();
  // Capture starts and the intro plays.
  settleLook(QDCameraController::kSetUpDelaySeconds + QDCameraController::kIntroControlsSeconds + 0.1);
  auto& center = foundation::NotificationCenter::defaultCenter();
  const size_t loaded = center.observerCount();
  post(ui::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_LT(center.observerCount(), loaded);
  EXPECT_EQ(screen->ui_viewCommonCon.lock(), nullptr);
  EXPECT_EQ(screen->ui_imgviewGrid, nullptr);

  screen->view();
  EXPECT_EQ(center.observerCount(), loaded);
  EXPECT_TRUE(media::DeviceOrientation::isGeneratingNotifications());
  ASSERT_NE(screen->ui_viewCommonCon.lock(), nullptr);
  EXPECT_EQ(screen->ui_viewSettingBar->superview(), screen->ui_viewTransitionPanel);
  EXPECT_TRUE(introCover()->isHidden()) << "the intro played on the first load";
}

}  // namespace
}  // namespace camerascreen
