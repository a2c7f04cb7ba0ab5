// Where the frame road copies bytes in place of a draw (the plain picture and the mosaic's
// whole-frame crop into a target of the frame's size, target 6 back into the frame texture), the
// pictures are the draws' pictures to the last bit; where a copy is not the same picture (zoom,
// mirror, a smaller target) the road still draws. And a camera frame whose alpha is already
// opaque is not cleared, while one stray pixel anywhere still is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_frame_support.h"

namespace {

using frametest::compareImages;
using frametest::FrameTest;

// A picture without structure: every channel of every pixel from a fixed generator, alpha 255,
// so that any filtering between neighbours shows.
gl::Image noisePicture(int width, int height, uint32_t seed) {
  gl::Image picture(width, height);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = picture.at(x, y);
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        p[c] = static_cast<uint8_t>(state >> 24);
      }
      p[3] = 255;
    }
  }
  return picture;
}

struct Size {
  int width, height;
};

class FrameCopies : public FrameTest {
 protected:
  static constexpr Size kSizes[] = {{64, 32}, {97, 31}, {1280, 720}};

  // A recorded frame of the Mode index given, into a view of the frame's own size.
  GLuint record(const gl::Image& picture, int filter, int mode) {
    KOGLRender& k = renderer();
    k.updateBackingSize(static_cast<float>(picture.width), static_cast<float>(picture.height));
    params.mode = mode;
    k.m_bRecording = true;
    k.m_bAddSimpleBlock = true;
    const GLuint texture = frame(picture);
    k.renderWithView(
        view(picture.width, picture.height, static_cast<float>(picture.width), static_cast<float>(picture.height)),
        texture, filter);
    return texture;
  }
};

TEST_F(FrameCopies, ThePlainRecordedPictureIsTheFrameTexelForTexelEverywhere) {
  KOGLRender& k = renderer();
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const gl::Image picture = noisePicture(size.width, size.height, 7u + static_cast<uint32_t>(size.width));
    const GLuint recorded = record(picture, 0, 0);
    EXPECT_EQ(compareImages(readTexture(k.m_txtRender[6], size.width, size.height), picture, 0), "") << "target 6";
    EXPECT_EQ(compareImages(readTexture(recorded, size.width, size.height), picture, 0), "") << "the frame";
    EXPECT_EQ(compareImages(readView(*k.m_oglView), picture, 0), "") << "the view";
    std::vector<uint8_t> bgra(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
    ASSERT_TRUE(k.readFrameTexture(recorded, bgra.data(), size.width, size.height, size.width * 4));
    gl::Image written(size.width, size.height);
    for (size_t i = 0; i < bgra.size(); i += 4) {
      const uint8_t rgba[4] = {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
      std::copy(rgba, rgba + 4, written.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    EXPECT_EQ(compareImages(written, picture, 0), "") << "the buffer for the writer";
  }
}

TEST_F(FrameCopies, AFilteredRecordedFrameIsTarget6ToTheLastBit) {
  KOGLRender& k = renderer();
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    for (int filter : {2, 6}) {
      SCOPED_TRACE("filter " + std::to_string(filter));
      const GLuint recorded = record(noisePicture(size.width, size.height, 11u), filter, 0);
      const gl::Image target6 = readTexture(k.m_txtRender[6], size.width, size.height);
      EXPECT_EQ(compareImages(readTexture(recorded, size.width, size.height), target6, 0), "");
      EXPECT_EQ(compareImages(readView(*k.m_oglView), target6, 0), "") << "the view";
    }
  }
}

TEST_F(FrameCopies, UnderALensGridTarget5HoldsThePlainPicture) {
  KOGLRender& k = renderer();
  constexpr Size kSize{97, 31};
  const gl::Image picture = noisePicture(kSize.width, kSize.height, 3u);
  for (bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "preview");
    k.updateBackingSize(kSize.width, kSize.height);
    params.mode = 4;
    k.m_bRecording = recording;
    k.m_bAddSimpleBlock = true;
    k.renderWithView(view(kSize.width, kSize.height, kSize.width, kSize.height), frame(picture), 0);
    EXPECT_EQ(compareImages(readTexture(k.m_txtRender[5], kSize.width, kSize.height), picture, 0), "");
  }
}

// The recording mosaic's full-frame phase crops the whole frame into target 5 before it filters.
TEST_F(FrameCopies, TheMosaicsWholeFrameCropIsTheFrameTexelForTexelAndMirroredStillDrawn) {
  KOGLRender& k = renderer();
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    KBlockMosaicState::reset();
    const gl::Image picture = noisePicture(size.width, size.height, 13u + static_cast<uint32_t>(size.height));
    record(picture, 0, -1);
    ASSERT_TRUE(KBlockMosaicState::shared().bOddFrame) << "a frame of the full-frame phase";
    EXPECT_EQ(compareImages(readTexture(k.m_txtRender[5], size.width, size.height), picture, 0), "");
  }
  constexpr Size kSize{64, 32};
  KBlockMosaicState::reset();
  k.m_bFlipView = true;
  record(frametest::quadrantPicture(kSize.width, kSize.height), 0, -1);
  k.m_bFlipView = false;
  // Blue tells the quadrant: the mirror brings the bottom left one to the first texel.
  const gl::Image crop = readTexture(k.m_txtRender[5], kSize.width, kSize.height);
  EXPECT_EQ(crop.at(0, 0)[2], 170);
  EXPECT_EQ(crop.at(0, kSize.height - 1)[2], 0);
}

TEST_F(FrameCopies, ZoomMirrorAndSmallerTargetsAreStillDrawn) {
  KOGLRender& k = renderer();
  constexpr Size kSize{64, 32};
  const gl::Image picture = frametest::quadrantPicture(kSize.width, kSize.height);
  struct Case {
    const char* name;
    float zoom;
    bool flip;
  };
  const Case cases[] = {{"zoomed", 2.0f, false}, {"mirrored", 1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k.m_shScacleFac = c.zoom;
    k.m_bFlipView = c.flip;
    const GLuint recorded = record(picture, 0, 0);
    const gl::Image target6 = readTexture(k.m_txtRender[6], kSize.width, kSize.height);
    EXPECT_NE(compareImages(target6, picture, 0), "") << "not the frame as it lies";
    EXPECT_EQ(compareImages(readTexture(recorded, kSize.width, kSize.height), target6, 0), "");
    // Blue tells the quadrant: a mirror brings the bottom left one to the first texel.
    EXPECT_EQ(target6.at(0, 0)[2], c.flip ? 170 : 0);
  }
  k.m_shScacleFac = 1.0f;
  k.m_bFlipView = false;

  SCOPED_TRACE("phone, 1280 wide: target 6 at half the size");
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  const gl::Image wide = frametest::quadrantPicture(1280, 720);
  const GLuint recorded = record(wide, 0, 0);
  const gl::Image half = readTexture(k.m_txtRender[6], 640, 360);
  EXPECT_EQ(half.at(0, 0)[2], 0);
  EXPECT_EQ(half.at(639, 359)[2], 255);
  const gl::Image written = readTexture(recorded, 1280, 720);
  EXPECT_EQ(written.at(0, 0)[2], 0) << "stretched back over the frame";
  EXPECT_EQ(written.at(1279, 719)[2], 255);
}

TEST_F(FrameCopies, EveryAlphaThatIsNotOpaqueIsMadeOpaque) {
  KOGLRender& k = renderer();
  struct Case {
    const char* name;
    Size size;
    int x, y;  // the pixel whose alpha the camera left at 254; -1: none
  };
  const Case cases[] = {
      {"all opaque", {33, 9}, -1, -1},
      {"first pixel", {33, 9}, 0, 0},
      {"last pixel of an odd row", {33, 9}, 32, 8},
      {"second of a pair in the middle", {33, 9}, 17, 4},
      {"last pixel of an even row", {34, 9}, 33, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl::Image picture = noisePicture(c.size.width, c.size.height, 5u);
    const gl::Image opaque = picture;
    if (c.x >= 0) picture.at(c.x, c.y)[3] = 254;
    k.updateBackingSize(static_cast<float>(c.size.width), static_cast<float>(c.size.height));
    EXPECT_EQ(compareImages(readTexture(frame(picture), c.size.width, c.size.height), opaque, 0), "");
  }
}

}  // namespace
