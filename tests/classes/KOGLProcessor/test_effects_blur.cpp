// The separable blur of filters 1 and 6 on its small targets, and the pictures the two filters
// make from it, against CPU references of the same arithmetic.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

// Texture sizes can only be asked of a GL ES 3.1 context; Mesa gives one for a 2.0 request.
#include <GLES3/gl31.h>

#include "test_effect_references.h"

namespace {

using effecttest::drawn;
using frametest::FrameTest;
using testsupport::pixelCentre;
using testsupport::sampleLinear;
using testsupport::texel;

// One three-tap pass of the blur program along `offset`.
gl::Image blurPass(const gl::Image& source, int width, int height, glm::vec2 offset) {
  return drawn(width, height, [&](int, int, glm::vec2 st) {
    const glm::vec4 sum =
        sampleLinear(source, st - offset) + sampleLinear(source, st) + sampleLinear(source, st + offset);
    return glm::vec4(glm::vec3(sum) * 0.333333f, 1.0f);
  });
}

struct BlurTargets {
  gl::Image x, y;  // targets 0 and 1 after the last iteration
};

// The blur loop as the filters run it: n iterations on width x height targets, the offsets of
// iteration i (i + 1) / d of the texture, a sixth larger, d being 160 below 5 iterations and 80
// from 5 on, whatever size the idiom gives the targets.
BlurTargets blurReference(const gl::Image& frame, int n, int width, int height) {
  const float d = n < 5 ? 160.0f : 80.0f;
  const float backingW = static_cast<float>(frame.width), backingH = static_cast<float>(frame.height);
  BlurTargets out;
  gl::Image source = frame;
  for (int i = 0; i < n; ++i) {
    const float reach = static_cast<float>(i + 1) * (backingW / d);
    float ox = 1.0f / (backingW / reach), oy = 1.0f / (backingH / reach);
    ox += ox * 0.16666657f;
    oy += oy * 0.16666657f;
    out.x = blurPass(source, width, height, {ox, 0.0f});
    out.y = blurPass(out.x, width, height, {0.0f, oy});
    source = out.y;
  }
  return out;
}

// A picture with hard edges (its quadrants) and a bright bar, so every iteration of the blur
// shows in the result.
gl::Image edgyPicture(int width, int height) {
  gl::Image picture = frametest::quadrantPicture(width, height);
  for (int y = height / 3; y < height / 3 + height / 10; ++y) {
    for (int x = width / 5; x < width / 2; ++x) {
      uint8_t* p = picture.at(x, y);
      p[0] = p[1] = p[2] = 250;
    }
  }
  return picture;
}

bool canQueryTextureSize() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  return version && std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2 &&
         (major > 3 || (major == 3 && minor >= 1));
}

glm::ivec2 textureSize(GLuint texture) {
  glm::ivec2 size(0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.x);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.y);
  glBindTexture(GL_TEXTURE_2D, 0);
  return size;
}

class BlurFilters : public FrameTest {};

TEST_F(BlurFilters, BlurIterationsAndTargetSizesFollowTheFilterAndTheIdiom) {
  struct Case {
    foundation::Idiom idiom;
    int filter;
    int iterations;
    glm::ivec2 target;
  } cases[] = {
      {foundation::Idiom::Tablet, 1, 2, {160, 90}},
      {foundation::Idiom::Tablet, 6, 5, {80, 45}},
      // The phone halves 1280-wide video: the divisor doubles, the offsets stay.
      {foundation::Idiom::Phone, 1, 2, {80, 45}},
      {foundation::Idiom::Phone, 6, 5, {40, 22}},
  };
  KOGLRender& k = renderer();
  k.updateBackingSize(1280, 720);
  const gl::Image picture = edgyPicture(1280, 720);
  const GLuint texture = frame(picture);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} filter {}", c.idiom == foundation::Idiom::Phone ? "phone" : "tablet", c.filter));
    foundation::Device::setIdiom(c.idiom);
    k.renderWithView(view(64, 36, 1280, 720), texture, c.filter);
    if (canQueryTextureSize()) {
      EXPECT_EQ(textureSize(k.m_txtRender[0]), c.target);
      EXPECT_EQ(textureSize(k.m_txtRender[1]), c.target);
    }
    const BlurTargets want = blurReference(picture, c.iterations, c.target.x, c.target.y);
    EXPECT_EQ(frametest::compareImages(readTexture(k.m_txtRender[0], c.target.x, c.target.y), want.x, 2), "")
        << "the last pass along x";
    EXPECT_EQ(frametest::compareImages(readTexture(k.m_txtRender[1], c.target.x, c.target.y), want.y, 2), "")
        << "the last pass along y";
    // One iteration fewer or more would show: the references differ by more than the tolerance.
    const BlurTargets fewer = blurReference(picture, c.iterations - 1, c.target.x, c.target.y);
    EXPECT_NE(frametest::compareImages(want.y, fewer.y, 2), "");
  }
  EXPECT_EQ(gl::takeErrors(), "");
}

TEST_F(BlurFilters, NoIterationsBlurNothing) {
  KOGLRender& k = renderer();
  k.updateBackingSize(320, 180);
  const GLuint texture = frame(edgyPicture(320, 180));
  k.renderWithView(view(32, 18, 320, 180), texture, 1);
  const gl::Image before = readTexture(k.m_txtRender[1], 160, 90);
  EXPECT_EQ(k.renderBlurLoops(0, texture), k.m_txtRender[1]);
  EXPECT_EQ(frametest::compareImages(readTexture(k.m_txtRender[1], 160, 90), before, 0), "");
}

// The view shows the frame at its own size, so each view pixel is one frame texel; the blurred
// copy is read back from target 1 and sampled as the GPU samples it.
class BlurFilterPictures : public FrameTest {
 protected:
  static constexpr int kW = 320, kH = 180;
  void SetUp() override {
    FrameTest::SetUp();
    renderer().updateBackingSize(kW, kH);
    picture = edgyPicture(kW, kH);
  }
  gl::Image picture;
};

TEST_F(BlurFilterPictures, DreamOverlaysTheCurvedBlurOnThePicture) {
  KOGLRender& k = renderer();
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(picture), 1);
  EXPECT_FALSE(params.bTexCurv) << "the curve was used";
  const gl::Image blurred = readTexture(k.m_txtRender[1], 160, 90);
  const gl::Image want = drawn(kW, kH, [&](int x, int y, glm::vec2 st) {
    return effecttest::dream(texel(picture, x, y), sampleLinear(blurred, st));
  });
  EXPECT_EQ(frametest::compareImages(readView(*v), want, 2), "");
}

TEST_F(BlurFilterPictures, RedAndBlackIsGrayOverItsBlurAndTakesOnlyItsOwnFlags) {
  KOGLRender& k = renderer();
  k.updateBackingSize(kW * 2, kH * 2);
  k.updateBackingSize(kW, kH);
  ASSERT_TRUE(k.m_bBackingWidth && k.m_bBackingHeight);
  params.bri = 0.4f;  // its values reach uniforms this tone does not read
  params.con = 0.6f;
  k.m_fTime = 0.5f;  // nor does the time reach it: no fade
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(picture), 6);

  const gl::Image blurred = readTexture(k.m_txtRender[1], 80, 45);
  const gl::Image want = drawn(kW, kH, [&](int x, int y, glm::vec2 st) {
    return effecttest::redAndBlack(texel(picture, x, y), sampleLinear(blurred, st));
  });
  EXPECT_EQ(frametest::compareImages(readView(*v), want, 2), "");

  for (auto* flag : {&params.bPreSat, &params.bBri, &params.bPostSat, &params.bCon, &params.bMsk1, &params.bTexCurv})
    EXPECT_FALSE(flag->load()) << "a value the pass takes";
  EXPECT_TRUE(params.bHue) << "the hue is not this pass's";
  EXPECT_TRUE(params.bTexMsk) << "nor the mask texture";
  EXPECT_FALSE(k.m_bBackingWidth) << "the backing size went up";
  EXPECT_FALSE(k.m_bBackingHeight);
}

}  // namespace
