// A filter or mode switch: while m_bShouldProcessLast is set, every frame first draws the look
// that was current when the switch began into the second view; otherwise the second view is
// left alone and the previous indexes follow the current ones.
#include <gtest/gtest.h>

#include "RoadTestSupport.h"

namespace {

using namespace roadtest;

// Compares two views after a frame: the main view, which shows the current filter and mode, and
// the second view, which shows the previous ones during a switch. The control keeps both pairs of
// indexes. While m_bShouldProcessLast is clear a frame copies the current pair into the previous
// one; while it is set the previous pair is frozen. A switch therefore needs at least one ordinary
// frame with the old look first, then the flag, then the new indexes.
class SwitchRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    makeScreen();
    startCapture();
  }
  // Only stores the indexes; nothing is drawn and the previous pair doesn't move until the next
  // frame().
  void show(int filter, int mode) {
    control->m_iCurFilterIndex = filter;
    control->m_iCurModeIndex = mode;
  }
  gl::Image secondViewPicture(const TappedFrame& f, int filter, int mode) {
    return engine.preview(*f.before, filter, mode, kSecondWidth, kSecondHeight);
  }
  gl::Image mainViewPicture(const TappedFrame& f, int filter, int mode) {
    return engine.preview(*f.before, filter, mode, kVideoWidth, kVideoHeight);
  }

  StillEngine engine;
};

TEST_F(SwitchRoad, WithoutASwitchTheSecondViewIsLeftAloneAndThePreviousIndexesFollow) {
  show(2, 0);
  frame();
  show(5, 2);
  const TappedFrame f = frame();
  EXPECT_EQ(secondView->surface()->presentCount(), 0u);
  EXPECT_EQ(control->m_iLastFilterIndex.load(), 5);
  EXPECT_EQ(control->m_iLastModeIndex.load(), 2);
  EXPECT_LE(maxDifference(mainView->surface()->frontImage(), mainViewPicture(f, 5, 2)), 1);
}

// The previous filter goes 2, 2, 2, 8 over the four frames. It is taken from the first one, held
// while the flag is set even though the current filter moves to 5 and then 8, and catches up in
// the frame after the flag is cleared. That last frame adds no present, so the second view's count
// stays at 2.
TEST_F(SwitchRoad, AFilterSwitchDrawsThePreviousFilterIntoTheSecondViewUntilItEnds) {
  ASSERT_TRUE(engine.ready());
  show(2, 0);
  frame();

  control->m_bShouldProcessLast = true;
  show(5, 0);
  TappedFrame f = frame();
  EXPECT_EQ(secondView->surface()->presentCount(), 1u);
  EXPECT_LE(maxDifference(secondView->surface()->frontImage(), secondViewPicture(f, 2, 0)), 1);
  EXPECT_LE(maxDifference(mainView->surface()->frontImage(), mainViewPicture(f, 5, 0)), 1);

  // Another change while the switch runs: the second view stays on the look the switch began
  // with.
  show(8, 0);
  f = frame();
  EXPECT_EQ(control->m_iLastFilterIndex.load(), 2);
  EXPECT_LE(maxDifference(secondView->surface()->frontImage(), secondViewPicture(f, 2, 0)), 1);
  EXPECT_LE(maxDifference(mainView->surface()->frontImage(), mainViewPicture(f, 8, 0)), 1);

  control->m_bShouldProcessLast = false;
  frame();
  EXPECT_EQ(secondView->surface()->presentCount(), 2u);
  EXPECT_EQ(control->m_iLastFilterIndex.load(), 8);
}

TEST_F(SwitchRoad, ThePreviousLookIsDrawnBeforeThePickerStripAndTheMainPicture) {
  show(2, 0);
  frame();
  uint64_t secondAtStrip = 0, mainAtStrip = 0;
  auto strip = std::make_shared<FakeStrip>();
  strip->render = control->m_render.get();
  strip->params = control->m_KRenderParamControl.get();
  // Runs inside the strip's call and notes both present counts at that moment. Finding 1 for the
  // second view and no change for the main view fixes the order: previous look, strip, main
  // picture.
  strip->onCall = [&] {
    secondAtStrip = secondView->surface()->presentCount();
    mainAtStrip = mainView->surface()->presentCount();
  };
  screen->setM_KFiltersPreview(strip);
  screen->m_bShowFilters = true;
  control->m_bProcessPreview = true;
  control->m_bShouldProcessLast = true;
  show(5, 0);
  const uint64_t mainBefore = mainView->surface()->presentCount();
  frame();
  ASSERT_EQ(strip->calls.size(), 1u);
  EXPECT_EQ(secondAtStrip, 1u);
  EXPECT_EQ(mainAtStrip, mainBefore);
  EXPECT_EQ(mainView->surface()->presentCount(), mainBefore + 1);
}

TEST_F(SwitchRoad, AModeSwitchDrawsThePreviousModeIntoTheSecondView) {
  ASSERT_TRUE(engine.ready());
  show(5, 2);
  frame();
  control->m_bShouldProcessLast = true;
  show(5, 4);
  const TappedFrame f = frame();
  EXPECT_EQ(control->m_iLastModeIndex.load(), 2);
  // Kept for two checks: the second view must match mode 2, and mode 2 must differ clearly from
  // mode 4. Without the latter, a second view drawn in the new mode could pass too.
  const gl::Image previous = secondViewPicture(f, 5, 2);
  EXPECT_LE(maxDifference(secondView->surface()->frontImage(), previous), 1);
  EXPECT_GT(maxDifference(previous, secondViewPicture(f, 5, 4)), 8) << "the two modes must look different";
  EXPECT_LE(maxDifference(mainView->surface()->frontImage(), mainViewPicture(f, 5, 4)), 1);
}

}  // namespace
