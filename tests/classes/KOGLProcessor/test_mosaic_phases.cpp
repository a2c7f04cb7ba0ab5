// The block mosaic's phase machine: its timeline of phases and fades, the random picks, and when
// it does not advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_mosaic_support.h"

namespace {

using mosaictest::MosaicTest;

// A uniform grey frame: through neutral filters each block shows the grey times the fade, and
// the margins between blocks stay black.
class MosaicPhases : public MosaicTest {
 protected:
  static constexpr int kW = 400, kH = 200;
  static constexpr int kGrey = 200;
  void SetUp() override {
    MosaicTest::SetUp();
    renderer().updateBackingSize(kW, kH);
    grey = mosaictest::greyPicture(kW, kH, kGrey);
  }
  gl::Image grey;
};

TEST_F(MosaicPhases, RunsItsTimelineFromTheInitialState) {
  enum Kind { kFull, kBlocks, kBlack };
  struct Expected {
    float fade;
    Kind kind;
  };
  std::vector<Expected> timeline;
  const auto add = [&](int frames, float fade, Kind kind) { timeline.insert(timeline.end(), frames, {fade, kind}); };
  add(77, 1.0f, kFull);  // the first full-frame phase, filter 0
  for (float fade : {1.0f, 0.75f, 0.5f, 0.25f}) add(1, fade, kFull);
  add(1, 0.0f, kBlack);  // the new layout and its picks, drawn black
  for (float fade : {0.25f, 0.5f, 0.75f, 1.0f}) add(1, fade, kBlocks);
  add(72, 1.0f, kBlocks);
  for (float fade : {1.0f, 0.75f, 0.5f, 0.25f}) add(1, fade, kBlocks);
  add(1, 0.0f, kBlack);  // the new full-frame pick
  for (float fade : {0.25f, 0.5f, 0.75f, 1.0f}) add(1, fade, kFull);
  add(3, 1.0f, kFull);
  const size_t firstChange = 77 + 4, secondChange = firstChange + 5 + 72 + 4;

  // At the first change: layout 3 (2 mod 5, plus 1) with its picks drawn first, each r mod 4
  // plus 3; at the second: the full-frame pick.
  random.push({2, 7, 8, 9, 1});
  KOGLRender& k = renderer();
  for (size_t i = 0; i < timeline.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Expected& want = timeline[i];
    const gl::Image shown = recordedFrame(grey);
    ASSERT_NEAR(std::abs(2.0f * k.m_fTime - 1.0f), want.fade, 1e-6f);
    // Inside a block of every layout, and in the bottom-left margin.
    const int inside = shown.at(kW / 4, kH / 4)[1], corner = shown.at(0, 0)[1];
    ASSERT_NEAR(inside, kGrey * want.fade, 1.0);
    ASSERT_NEAR(corner, want.kind == kFull ? kGrey * want.fade : 0.0, 1.0);
    ASSERT_EQ(random.draws, i < firstChange ? 0 : i < secondChange ? 4 : 5);
    if (i == firstChange) {
      EXPECT_EQ(state().iBlockLayout, 3);
      EXPECT_EQ(list.loads, (std::vector<int>{6, 3, 4})) << "each block loads its pick";
    }
  }
  EXPECT_EQ(state().iFullFramePick, 4);
  EXPECT_EQ(list.current, 4);
  EXPECT_TRUE(state().bOddFrame);
  EXPECT_EQ(state().iFullFrameCount, 3);
  EXPECT_EQ(state().iMultiBlockCount, 0);
  EXPECT_FALSE(k.m_bChangeFilter);
}

TEST_F(MosaicPhases, PicksStayInsideTheListAtTheExtremesOfTheRandomSource) {
  struct Case {
    int count;
    uint32_t r;
    int pick;
    int draws;
  } cases[] = {
      {9, 0, 3, 1},
      {9, 3, 6, 1},
      {9, 4, 3, 1},
      {9, 0xFFFFFFFFu, 6, 1},
      {9, 0x80000000u, 3, 1},
      {6, 0xFFFFFFFFu, 3, 1},  // one filter to choose from
      {40, 0xFFFFFFFFu, 13, 1},
      // Too few filters to leave out the first three and the last two: filter 0, and no draw
      // (no division by zero, nor a negative count turned into a huge unsigned one).
      {5, 7, 0, 0},
      {3, 7, 0, 0},
      {0, 7, 0, 0},
      {-2, 7, 0, 0},
  };
  KOGLRender& k = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " filters, r = " + std::to_string(c.r));
    list.countOverride = c.count;
    random.draws = 0;
    random.push({c.r});
    EXPECT_EQ(k.randomBlockFilterIndex(), c.pick);
    EXPECT_EQ(random.draws, c.draws);
    random.script.clear();
  }
  k.m_KRenderParamControl = nullptr;
  EXPECT_EQ(k.randomBlockFilterIndex(), 0) << "no parameter control, no list";
}

TEST_F(MosaicPhases, LayoutsAreDrawnOneToFive) {
  KOGLRender& k = renderer();
  for (const auto& [r, layout] : {std::pair{0u, 1}, {4u, 5}, {0xFFFFFFFFu, 1}, {0xFFFFFFFEu, 5}, {7u, 3}}) {
    SCOPED_TRACE(r);
    random.push({r});
    k.m_bChangeFilter = true;
    k.renderMultiBlocks();
    EXPECT_EQ(state().iBlockLayout, layout);
    EXPECT_FALSE(k.m_bChangeFilter);
  }
}

TEST_F(MosaicPhases, WithTooFewFiltersEveryBlockShowsFilterZero) {
  list.countOverride = 4;
  list.current = 5;  // whatever the user had
  state().iFullFrameCount = 77;
  random.push({3});  // the layout: 4
  for (int i = 0; i < 10; ++i) recordedFrame(grey);
  EXPECT_EQ(state().iBlockLayout, 4);
  EXPECT_EQ(state().iBlockPicks[4], (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(random.draws, 1);
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(gl::takeErrors(), "");
}

TEST_F(MosaicPhases, NothingAdvancesOutsideRecordingOrInAPreview) {
  KOGLRender& k = renderer();
  state().iFullFrameCount = 70;
  const KBlockMosaicState before = state();
  const auto v = view(kW / 4, kH / 4, kW, kH);
  for (int i = 0; i < 20; ++i) {
    k.m_bRecording = false;
    k.renderWithView(v, frame(grey), 2);
  }
  k.m_bForPreview = true;
  for (int i = 0; i < 20; ++i) {
    k.m_bRecording = true;
    k.renderWithView(v, frame(grey), 2);
  }
  EXPECT_EQ(state(), before);
  EXPECT_EQ(random.draws, 0);
  EXPECT_TRUE(list.loads.empty());
  k.m_bForPreview = false;
  recordedFrame(grey);
  EXPECT_EQ(state().iFullFrameCount, 71) << "a recorded frame advances it";
}

TEST_F(MosaicPhases, AStoppedRecordingLeavesNoFadeAndTheNextOneResumesTheChange) {
  KOGLRender& k = renderer();
  state().iFullFrameCount = 76;
  recordedFrame(grey);  // the last frame of the phase starts the change
  for (int i = 0; i < 3; ++i) recordedFrame(grey);
  ASSERT_FLOAT_EQ(k.m_fTime, 0.25f);
  const KBlockMosaicState stopped = state();
  ASSERT_EQ(stopped.iBlockTransitionStep, 3);

  // The recording ends; the user's picture in Mode index 0 is not left half faded.
  list.mode = 0;
  k.m_bRecording = false;
  const auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(grey), 2);
  EXPECT_FLOAT_EQ(k.m_fTime, 1.0f);
  EXPECT_EQ(frametest::compareImages(readView(*v), mosaictest::greyPicture(kW, kH, kGrey), 1), "");
  EXPECT_EQ(state(), stopped);

  // The next recording in Mode index -1 goes on with step 3.
  list.mode = -1;
  const gl::Image shown = recordedFrame(grey);
  EXPECT_FLOAT_EQ(k.m_fTime, 0.375f);
  EXPECT_NEAR(shown.at(0, 0)[1], kGrey * 0.25, 1.0) << "still the full frame, faded to a quarter";
  EXPECT_EQ(state().iBlockTransitionStep, 4);
}

}  // namespace
