// Who builds the graph chooses what drains "Video Processing Queue": its own thread (the
// application, the render road's tests) or the main loop, so that a test of the screens runs
// the frame road on its own turns of the clock.
#include <gtest/gtest.h>

#include <thread>

#include "classes/KCameraRenderControl/RoadTestSupport.h"

namespace {

using foundation::DispatchQueue;

class ClockDrainedVideoQueue : public roadtest::RoadTest {
 protected:
  ClockDrainedVideoQueue() { appOptions.clockDrainedVideoQueue = true; }
};

TEST_F(ClockDrainedVideoQueue, FramesGoThroughTheRoadOnTheTestsTurnOfTheClock) {
  makeScreen();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(videoQueue().drain(), DispatchQueue::Drain::MainLoop);
  EXPECT_EQ(videoQueue().label(), "Video Processing Queue");
  EXPECT_EQ(processor()->movieWritingQueue().drain(), DispatchQueue::Drain::OwnThread) << "only the video queue";
  startCapture();
  ASSERT_FALSE(HasFatalFailure());

  clock->advance(1.0 / 30.0 + 1e-6);
  // Handed over without waiting for it, as a session pacing itself does.
  EXPECT_EQ(processor()->captureSession()->deliverDueSamples(false), 1u);
  EXPECT_TRUE(tap->take().empty()) << "the frame waits for the main loop to turn";

  bool onMainAsVideoQueue = false;
  videoQueue().async([&] { onMainAsVideoQueue = foundation::RunLoop::isMainThread() && videoQueue().isCurrent(); });
  foundation::RunLoop::main().runFor(0.0);
  EXPECT_TRUE(onMainAsVideoQueue);
  const std::vector<roadtest::TappedFrame> frames = tap->take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(frames[0].after, nullptr);
  EXPECT_EQ(mainView->surface()->frontImage().width, kVideoWidth) << "drawn into the screen's main view";
}

// The fixture's default, for the render road's tests: the queue's work runs on its thread.
class ThreadedVideoQueue : public roadtest::RoadTest {};

TEST_F(ThreadedVideoQueue, TheRenderRoadKeepsItsThread) {
  makeScreen();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(videoQueue().drain(), DispatchQueue::Drain::OwnThread);
  std::thread::id ranOn;
  videoQueue().sync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
