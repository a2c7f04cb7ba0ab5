// The application's assembly: the graph it builds (who holds whom, which views the frame road
// draws into), the one video processor made by the render settings through the set-up's
// factory, set-ups and graphs it refuses, and the tear-down that leaves nothing running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "classes/KCameraRenderControl/RoadTestSupport.h"
#include "platform/foundation/AppHome.h"

namespace {

using roadtest::RoadTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Some pixel of the picture is not black.
bool showsAPicture(const gl::Image& image) {
  // Steps from pixel to pixel, four bytes each, and looks at the first three. The fourth is left
  // out, so an opaque black picture still counts as black, and so does an image without pixels.
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 0 || image.pixels[i + 1] != 0 || image.pixels[i + 2] != 0) return true;
  return false;
}

// Adds to RoadTest a way to replace the assembly it made, for tests that need other options or
// want to see a step fail.
class Assembly : public RoadTest {
 protected:
  // A fresh assembly in place of the fixture's, not yet set up.
  AppAssembly& freshAssembly(const AppAssemblyOptions& options) {
    // The old assembly is torn down before the new one exists, so the two never overlap. The
    // reference returned is good until the next call, which destroys the object behind it.
    if (assembly) assembly->tearDown();
    assembly = std::make_unique<AppAssembly>(options);
    return *assembly;
  }
};

// Checks the links of the graph from both ends, then sends one frame through it. The views and the
// render control have to share one GL context for the drawing to reach the screen's surface.
TEST_F(Assembly, TheCameraScreenHoldsTheRenderControlAndFramesReachItsMainView) {
  buildScreen(160, 120, 96, 64);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(foundation::Clock::current(), clock) << "the caller's clock";

  const auto model = KOGLRenderModel::sharedObject();
  EXPECT_EQ(assembly->processor(), model->m_KNSVideoProcessor()) << "the render settings' own processor";
  EXPECT_EQ(control->m_videoProcessor, assembly->processor());
  // This has to be checked before the tap goes in below, since from then on the processor's
  // delegate is the tap.
  EXPECT_EQ(assembly->processor()->m_delegate().lock(), control);
  EXPECT_EQ(screen->m_KCameraRenderControl, control);
  EXPECT_EQ(control->m_QDCameraController(), screen.get());
  EXPECT_EQ(screen->m_KOGLViewMain(), mainView);
  EXPECT_EQ(screen->ui_KOGLViewMain2(), secondView);
  for (const auto& view : {mainView, secondView}) EXPECT_EQ(view->m_context(), control->m_oglContext);
  EXPECT_EQ(mainView->m_viewWidth(), 160);
  EXPECT_EQ(secondView->m_viewWidth(), 96);
  EXPECT_EQ(secondView->m_viewHeight(), 64);

  // The tap is built around the render control and takes its place as delegate, so the frame
  // passes through the tap on its way.
  tap = std::make_shared<roadtest::FrameTap>(control);
  assembly->processor()->setM_delegate(tap);
  startCapture();
  frame();
  const gl::Image shown = mainView->surface()->frontImage();
  EXPECT_EQ(shown.width, 160);
  EXPECT_TRUE(showsAPicture(shown)) << "the road draws into the screen's main view";
}

// Leaves out one option at a time. Without a size of its own the second view takes the main view's
// width of 120; without a camera screen there are no views, yet the render control, its GL context
// and the processor are still there.
TEST_F(Assembly, WhatTheOptionsLeaveOutIsNotBuilt) {
  struct Case {
    const char* name;
    bool cameraScreen;
    std::optional<ui::Size> second;
    int secondWidth;  // 0: no views
  };
  const Case cases[] = {
      {"the second view takes the main one's size", true, std::nullopt, 120},
      {"a second view of its own size", true, ui::Size(40, 30), 40},
      {"no camera screen", false, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppAssemblyOptions options = appOptions;
    options.cameraScreen = c.cameraScreen;
    options.previewSize = ui::Size(120, 90);
    options.secondPreviewSize = c.second;
    // The render settings keep one processor for the run. Without this reset a case could be
    // handed the processor made for the case before it, whose assembly is torn down just below.
    KOGLRenderModel::resetSharedObjectForTesting();
    AppAssembly& built = freshAssembly(options);
    ASSERT_TRUE(built.setUp());
    ASSERT_TRUE(built.buildGraph());
    ASSERT_NE(built.renderControl(), nullptr);
    EXPECT_NE(built.renderControl()->m_oglContext, nullptr);
    EXPECT_EQ(built.renderControl()->m_videoProcessor, built.processor());
    // A width of 0 in the table stands for "no views", so this branch expects null pointers
    // instead of sizes.
    if (c.secondWidth == 0) {
      EXPECT_EQ(built.cameraScreen(), nullptr);
      EXPECT_EQ(built.mainView(), nullptr);
      EXPECT_EQ(built.secondView(), nullptr);
      EXPECT_EQ(built.renderControl()->m_QDCameraController(), nullptr);
    } else {
      ASSERT_NE(built.secondView(), nullptr);
      EXPECT_EQ(built.mainView()->m_viewWidth(), 120);
      EXPECT_EQ(built.secondView()->m_viewWidth(), c.secondWidth);
    }
  }
}

TEST_F(Assembly, TheRenderSettingsMakeTheOneProcessorThroughTheSetUpsFactory) {
  // The fixture's set-up has run; nothing has asked for the render settings yet.
  auto model = KOGLRenderModel::sharedObject();
  // Asking the settings before the graph is built shows the direction: makeScreen() then has to
  // take over this processor, not bring one of its own.
  const auto processor = model->m_KNSVideoProcessor();
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(processor->m_AVCaptureDevicePosition(), media::kCaptureDevicePositionBack);
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_KNSVideoProcessor(), processor) << "one for the run";
  makeScreen();
  EXPECT_EQ(assembly->processor(), processor);
  EXPECT_EQ(control->m_videoProcessor, processor);
}

// Two ways to arrive at buildGraph() with no processor: no set-up at all, and settings that were
// made too early. Both give an error text and leave no half-built graph behind.
TEST_F(Assembly, NoGraphIsBuiltWithoutAProcessor) {
  {
    SCOPED_TRACE("before the set-up");
    AppAssembly& unset = freshAssembly(appOptions);
    const foundation::Status built = unset.buildGraph();
    EXPECT_FALSE(built);
    EXPECT_TRUE(contains(built.error(), "after the set-up")) << built.error();
    EXPECT_EQ(unset.renderControl(), nullptr);
  }
  {
    SCOPED_TRACE("render settings made before the factory was in place");
    KOGLRenderModel::resetSharedObjectForTesting();
    KOGLRenderModel::setVideoProcessorFactory(nullptr);
    // This call matters beyond its check: it creates the settings object while no factory is set.
    // The set-up that follows does not repair that object, so its processor stays null and the
    // graph is refused.
    ASSERT_EQ(KOGLRenderModel::sharedObject()->m_KNSVideoProcessor(), nullptr);
    AppAssembly& late = freshAssembly(appOptions);
    ASSERT_TRUE(late.setUp());
    const foundation::Status built = late.buildGraph();
    EXPECT_FALSE(built) << "not a render control that records nothing";
    EXPECT_TRUE(contains(built.error(), "no video processor")) << built.error();
    EXPECT_EQ(late.renderControl(), nullptr);
    EXPECT_EQ(late.cameraScreen(), nullptr);
  }
}

TEST_F(Assembly, ASetUpStepThatFailsEndsTheSetUpThere) {
  // Clearing the factory and the settings first gives the last check its meaning: the settings are
  // created anew there, and would have a processor if either set-up had installed a factory.
  KOGLRenderModel::setVideoProcessorFactory(nullptr);
  KOGLRenderModel::resetSharedObjectForTesting();
  {
    SCOPED_TRACE("a capture device setting that names no device");
    AppAssemblyOptions options = appOptions;
    options.captureDevices = AppAssemblyOptions::CaptureDevices{"no-such-camera", "synthetic"};
    AppAssembly& bad = freshAssembly(options);
    const foundation::Status set = bad.setUp();
    EXPECT_FALSE(set);
    // The message names the step that failed as well as the setting that caused it.
    EXPECT_TRUE(contains(set.error(), "capture devices: ")) << set.error();
    EXPECT_TRUE(contains(set.error(), "no-such-camera")) << set.error();
    EXPECT_FALSE(bad.buildGraph());
  }
  {
    SCOPED_TRACE("a home another instance holds");
    const std::string otherHome = home.file("held");
    std::filesystem::create_directories(otherHome);
    // The file name is taken from the current home's lock path, so the test locks the same file
    // the set-up will try in the other home.
    const std::string lockFile = std::filesystem::path(foundation::AppHome::instanceLockPath()).filename().string();
    const int held = ::open((otherHome + "/" + lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // An flock() lock belongs to the opened file, not to the process. A second open of the same
    // file is therefore refused even within this process, which lets the test play the other
    // instance.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    AppAssemblyOptions options = appOptions;
    options.homeRoot = otherHome;
    options.lockHome = true;
    // The device is a tablet at this point. Asking for a phone makes a later step visible: if the
    // set-up had gone on, the check for a tablet below would fail.
    options.idiom = foundation::Idiom::Phone;
    AppAssembly& locked = freshAssembly(options);
    const foundation::Status set = locked.setUp();
    ::close(held);
    EXPECT_FALSE(set);
    EXPECT_TRUE(contains(set.error(), otherHome)) << "the message names the home: " << set.error();
    EXPECT_TRUE(foundation::Device::isTablet()) << "no later step ran";
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(otherHome))
      inside.push_back(entry.path().filename().string());
    // The one entry is the lock file this test created, so the failed set-up added nothing to a
    // home it does not hold.
    EXPECT_EQ(inside.size(), 1u) << "only the lock file";
    // Puts the test's own home back as the root, so that nothing after this works in the other
    // one.
    foundation::AppHome::setRoot(home.path());
  }
  // Neither set-up came as far as the factory.
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_KNSVideoProcessor(), nullptr);
}

// Watches the graph through weak pointers while the processor is held on purpose, so that its
// session and queues can still be asked after the tear-down.
TEST_F(Assembly, TearDownStopsCaptureAndTheQueuesAndLetsGoOfTheGraph) {
  makeScreen();
  startCapture();
  frame();
  const std::weak_ptr<KCameraRenderControl> goneControl = control;
  const std::weak_ptr<QDCameraController> goneScreen = screen;
  const std::weak_ptr<KOGLView> goneView = mainView;
  const auto processor = assembly->processor();
  // The fixture's own strong pointers have to go first, the tap included because it was made with
  // the render control. After that an expired weak pointer says that the assembly has let go too.
  tap.reset();
  control.reset();
  screen.reset();
  mainView.reset();
  secondView.reset();

  assembly->tearDown();
  EXPECT_TRUE(goneControl.expired());
  EXPECT_TRUE(goneScreen.expired());
  EXPECT_TRUE(goneView.expired());
  EXPECT_EQ(processor->captureSession(), nullptr);
  // async() returns false when the queue no longer takes work, so the empty block is just a probe.
  EXPECT_FALSE(processor->m_videoProcessingQueue().async([] {})) << "stopped";
  EXPECT_FALSE(processor->movieWritingQueue().async([] {}));
  EXPECT_FALSE(processor->m_audioProcessingQueue().async([] {}));
  EXPECT_EQ(assembly->processor(), nullptr);

  assembly->tearDown();  // a second time changes nothing
  EXPECT_FALSE(assembly->buildGraph()) << "no graph around stopped queues";
}

// releaseGraph() is the lighter counterpart of tearDown(): the screen, the views and the render
// control go, while the processor stays usable for the next graph.
TEST_F(Assembly, AReleasedGraphIsBuiltAgainAroundTheSameProcessor) {
  makeScreen();
  startCapture();
  frame();
  const std::weak_ptr<KCameraRenderControl> first = control;
  const auto processor = assembly->processor();
  // Capture ends before the graph is released, so no frame is on its way to a render control that
  // is about to go.
  assembly->stopCapture();
  EXPECT_EQ(processor->captureSession(), nullptr);
  tap.reset();
  control.reset();
  screen.reset();
  mainView.reset();
  secondView.reset();
  assembly->releaseGraph();
  EXPECT_TRUE(first.expired());

  // A different size from the first screen, so the width of 480 below can only come from the new
  // main view.
  makeScreen(480, 320);
  EXPECT_EQ(assembly->processor(), processor);
  EXPECT_EQ(control->m_videoProcessor, processor);
  EXPECT_EQ(processor->m_delegate().lock(), tap) << "the new tap, in front of the new render control";
  startCapture();
  frame();
  const gl::Image shown = mainView->surface()->frontImage();
  EXPECT_EQ(shown.width, 480);
  // The second graph draws a real picture, which shows that the processor's queues were not
  // stopped by the release.
  EXPECT_TRUE(showsAPicture(shown));
}

}  // namespace
