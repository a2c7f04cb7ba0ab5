// The block mosaic's pictures: where each layout puts its blocks, what every block shows, and
// through which filter.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "test_mosaic_support.h"

namespace {

using mosaictest::MosaicTest;
using testsupport::pixelCentre;
using testsupport::sampleLinear;

struct Rect {
  int x, y, width, height;
  bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class MosaicLayouts : public MosaicTest {
 protected:
  static constexpr int kW = 1280, kH = 720;
  void SetUp() override {
    MosaicTest::SetUp();
    renderer().updateBackingSize(kW, kH);
    renderer().m_fTime = 1.0f;
  }
  // The multi-block phase in `layout` with these picks, drawn without a change.
  gl::Image drawLayout(int layout, const gl::Image& picture, const std::array<int, 6>& picks = {}) {
    state().bOddFrame = false;
    state().iBlockLayout = layout;
    state().iBlockPicks[static_cast<size_t>(layout)] = picks;
    return recordedFrame(picture);
  }
  // Rows `first` to `first + count` of the picture (GL order), whole width: what a crop of the
  // central part holds when it is drawn at its own size.
  static gl::Image rowsOf(const gl::Image& picture, int first, int count, int firstColumn = 0, int columns = kW) {
    gl::Image out(columns, count);
    for (int y = 0; y < count; ++y) {
      for (int x = 0; x < columns; ++x) {
        const uint8_t* p = picture.at(firstColumn + x, first + y);
        std::copy(p, p + 4, out.at(x, y));
      }
    }
    return out;
  }
};

TEST_F(MosaicLayouts, BlocksSitInsetInTheirCellsOverBlack) {
  // A cell of cw x ch keeps cw/200 free left and right and ch/100 below and above, in whole
  // pixels: at 1280 x 720 a half-width cell has its block at (3.2, 7.2, 633.6, 705.6).
  struct Case {
    int layout;
    std::vector<Rect> blocks;
  } cases[] = {
      {1, {{3, 7, 633, 705}, {643, 7, 633, 705}}},
      {2, {{2, 7, 422, 705}, {428, 7, 422, 705}, {855, 7, 422, 705}}},
      {3, {{3, 7, 633, 705}, {643, 3, 633, 352}, {643, 363, 633, 352}}},
      {4,
       {{2, 3, 422, 352},
        {428, 3, 422, 352},
        {855, 3, 422, 352},
        {2, 363, 422, 352},
        {428, 363, 422, 352},
        {855, 363, 422, 352}}},
      {5, {{6, 3, 1267, 352}, {6, 363, 1267, 352}}},
  };
  const gl::Image grey = mosaictest::greyPicture(kW, kH, 180);
  for (const Case& c : cases) {
    SCOPED_TRACE("layout " + std::to_string(c.layout));
    gl::Image want(kW, kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        bool inBlock = false;
        for (const Rect& r : c.blocks) inBlock = inBlock || r.contains(x, y);
        uint8_t* p = want.at(x, y);
        p[0] = p[1] = p[2] = inBlock ? 180 : 0;
        p[3] = 255;
      }
    }
    EXPECT_EQ(frametest::compareImages(drawLayout(c.layout, grey), want, 1), "");
    EXPECT_TRUE(list.loads.empty()) << "blocks of the current filter load nothing";
  }
}

TEST_F(MosaicLayouts, LayoutFiveShowsTheCentralBandTwiceTheSecondUpsideDown) {
  const gl::Image picture = frametest::quadrantPicture(kW, kH);
  const gl::Image shown = drawLayout(5, picture);
  // The crop is the frame's central half-height band at its own size; each block shows it
  // stretched over 1267 x 352 pixels.
  const gl::Image band = rowsOf(picture, kH / 4, kH / 2);
  const Rect row0{6, 3, 1267, 352}, row1{6, 363, 1267, 352};
  gl::Image got0(row0.width, row0.height), got1(row1.width, row1.height), want(row0.width, row0.height),
      flipped(row0.width, row0.height);
  for (int y = 0; y < row0.height; ++y) {
    for (int x = 0; x < row0.width; ++x) {
      std::copy(shown.at(row0.x + x, row0.y + y), shown.at(row0.x + x, row0.y + y) + 4, got0.at(x, y));
      std::copy(shown.at(row1.x + x, row1.y + y), shown.at(row1.x + x, row1.y + y) + 4, got1.at(x, y));
      std::copy(got1.at(x, y), got1.at(x, y) + 4, flipped.at(x, row0.height - 1 - y));
      const glm::ivec4 p = testsupport::toBytes(sampleLinear(band, pixelCentre(x, y, row0.width, row0.height)));
      for (int i = 0; i < 4; ++i) want.at(x, y)[i] = static_cast<uint8_t>(p[i]);
    }
  }
  EXPECT_EQ(frametest::compareImages(got0, want, 1), "") << "row 0: the band as it stands";
  EXPECT_EQ(frametest::compareImages(flipped, got0, 1), "") << "row 1: the same band upside down";
  // In words: the band's lower half (blue 0 and 85, GL's lower rows) is at the bottom of row 0
  // and at the top of row 1.
  EXPECT_LT(shown.at(20, row0.y + 5)[2], 100);
  EXPECT_LT(shown.at(20, row1.y + row1.height - 5)[2], 100);
  EXPECT_GT(shown.at(20, row1.y + 5)[2], 150);
}

TEST_F(MosaicLayouts, EachBlockShowsTheCropThroughItsOwnPick) {
  // Small, for the CPU reference: cells of 160 x 180 have blocks at (0.8, 1.8, 158.4, 176.4).
  constexpr int w = 320, h = 180;
  renderer().updateBackingSize(w, h);
  list.filters[3] = {.bri = 0.2f};
  list.filters[6] = {.preSat = -1.0f, .con = 0.4f, .hue = 60};
  const gl::Image picture = frametest::quadrantPicture(w, h);
  const gl::Image shown = drawLayout(1, picture, {3, 6});
  EXPECT_EQ(list.loads, (std::vector<int>{3, 6}));
  // The crop of layout 1: the central half-width strip, full height.
  const gl::Image strip = rowsOf(picture, 0, h, w / 4, w / 2);
  const Rect blocks[] = {{0, 1, 158, 176}, {160, 1, 158, 176}};
  gl::Image want(w, h);
  for (size_t i = 3; i < want.pixels.size(); i += 4) want.pixels[i] = 255;
  for (int b = 0; b < 2; ++b) {
    const Rect& r = blocks[b];
    const mosaictest::FilterValues& v = list.filters[b == 0 ? 3 : 6];
    const frametest::ColourValues colour{.preSat = v.preSat, .bri = v.bri, .con = v.con, .hue = v.hue};
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        const glm::vec4 source = sampleLinear(strip, pixelCentre(x, y, r.width, r.height));
        const glm::ivec4 p = testsupport::toBytes(frametest::colourPass(source, colour, frametest::identityCurve()));
        for (int i = 0; i < 4; ++i) want.at(r.x + x, r.y + y)[i] = static_cast<uint8_t>(p[i]);
      }
    }
  }
  EXPECT_EQ(frametest::compareImages(shown, want, 2), "");
  // The next frame loads the picks again (the render control puts the user's filter back in
  // between), and kCommon takes each block's values anew.
  list.setM_iCurFilterIndex(2);
  list.loads.clear();
  EXPECT_EQ(frametest::compareImages(recordedFrame(picture), shown, 0), "");
  EXPECT_EQ(list.loads, (std::vector<int>{3, 6}));
}

TEST_F(MosaicLayouts, TheFullFrameFollowsZoomAndMirrorLikeThePlainPicture) {
  KOGLRender& k = renderer();
  k.m_shScacleFac = 2.0f;
  k.m_bFlipView = true;
  list.mode = 0;
  const gl::Image picture = frametest::quadrantPicture(kW, kH);
  const gl::Image plain = recordedFrame(picture, 0);
  list.mode = -1;
  const gl::Image mosaic = recordedFrame(picture, 0);
  EXPECT_EQ(state().iFullFrameCount, 1);
  EXPECT_EQ(frametest::compareImages(mosaic, plain, 1), "");
}

}  // namespace
