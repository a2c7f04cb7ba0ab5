// Filter 3: the Sakura tone and its film overlay (the pulsing vignette, noise specks and scratch
// lines), driven by a scripted random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_effect_references.h"
#include "test_mosaic_support.h"

namespace {

using frametest::FrameTest;
using mosaictest::ScriptedRandom;
using testsupport::texel;

gl::Image sakuraReference(const gl::Image& picture, int width, int height, float fade) {
  gl::Image out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const glm::vec4 c = testsupport::sampleLinear(picture, testsupport::pixelCentre(x, y, width, height));
      const glm::ivec4 p = testsupport::toBytes(effecttest::sakura(c, fade));
      for (int i = 0; i < 4; ++i) out.at(x, y)[i] = static_cast<uint8_t>(p[i]);
    }
  }
  return out;
}

void expectFloats(const float* actual, std::initializer_list<float> expected) {
  int i = 0;
  for (float want : expected) {
    EXPECT_FLOAT_EQ(actual[i], want) << "element " << i;
    ++i;
  }
}

gl::Image uniformPicture(int width, int height, glm::u8vec4 colour) {
  gl::Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::copy(&colour[0], &colour[0] + 4, picture.at(x, y));
  }
  return picture;
}

// The shared renderer with a scripted random source; 0 once the script is used up, which draws
// neither specks nor scratches.
class FilmLook : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    renderer().m_randomSource = random.source();
  }
  void TearDown() override {
    restoreVignette();
    renderer().m_randomSource = KSystemRandom;
    FrameTest::TearDown();
  }
  // Puts a picture of the test's in place of the vignette until the test ends.
  void useVignette(const gl::Image& vignette) {
    KOGLRender& k = renderer();
    if (!restoreVignette_) restoreVignette_ = k.m_texVignette[0];
    k.m_texVignette[0] = makeTexture(vignette, GL_LINEAR);
  }
  // A fully transparent vignette, so that the Sakura tone can be compared alone.
  void clearVignette() { useVignette(uniformPicture(2, 2, {0, 0, 0, 0})); }
  void restoreVignette() {
    if (restoreVignette_) renderer().m_texVignette[0] = restoreVignette_;
    restoreVignette_ = 0;
  }
  // The vignette half-way up a slow pulse: its next frames draw nothing from the random source.
  void midPulse() {
    KOGLRender& k = renderer();
    k.m_fScaleMax = 1.10f;
    k.m_fScaleCur = 1.0f;
    k.m_fScaleSpeed = 2.0f;
    k.m_bZoomIn = true;
  }

  // Script for one drawNoise: specks when `points`, scratches when `lines`, their data as given
  // (missing values 0).
  void scriptNoise(bool points, std::vector<uint32_t> pointData, bool lines, std::vector<uint32_t> lineData) {
    random.push({points ? 1u : 0u});
    if (points) {
      pointData.resize(48 + 1);  // 8 records of 6 draws, then the texture
      random.script.insert(random.script.end(), pointData.begin(), pointData.end());
    }
    random.push({lines ? 1u : 2u});
    if (lines) {
      lineData.resize(24);  // 4 scratches of 5 + 1 draws
      random.script.insert(random.script.end(), lineData.begin(), lineData.end());
    }
  }

  ScriptedRandom random;

 private:
  GLuint restoreVignette_ = 0;
};

TEST_F(FilmLook, SakuraDrawsIntoTheTargetItsRoadAsks) {
  constexpr int kW = 64, kH = 32;
  KOGLRender& k = renderer();
  k.updateBackingSize(kW, kH);
  clearVignette();
  const gl::Image picture = frametest::quadrantPicture(kW, kH);
  k.m_fTime = 0.25f;  // in Mode index 0 a half fade; 1 (none) under a grid

  SCOPED_TRACE("the preview");
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(picture), 3);
  EXPECT_EQ(frametest::compareImages(readView(*v), sakuraReference(picture, kW, kH, 0.5f), 1), "");

  SCOPED_TRACE("the recording: target 6, then the frame");
  k.m_bRecording = true;
  const GLuint recorded = frame(picture);
  k.renderWithView(v, recorded, 3);
  EXPECT_EQ(frametest::compareImages(readTexture(k.m_txtRender[6], kW, kH), sakuraReference(picture, kW, kH, 0.5f), 1),
            "");
  EXPECT_EQ(frametest::compareImages(readTexture(recorded, kW, kH), readTexture(k.m_txtRender[6], kW, kH), 1), "");

  SCOPED_TRACE("under a grid: target 5 at half size");
  k.m_bRecording = false;
  params.mode = 2;
  k.m_bAddSimpleBlock = true;
  k.renderWithView(v, frame(picture), 3);
  EXPECT_EQ(frametest::compareImages(readTexture(k.m_txtRender[5], kW / 2, kH / 2),
                                     sakuraReference(picture, kW / 2, kH / 2, 1.0f), 1),
            "");
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kW) << "the grid drew into the view";
}

// Blended by the overlay's alpha, and opaque all the same: the movie, the preview and the
// last-frame snapshot read from it have no holes.
TEST_F(FilmLook, TheOverlayIsRecordedInTheFrameAndDrawnOverThePreview) {
  constexpr int kW = 96, kH = 54;
  KOGLRender& k = renderer();
  k.updateBackingSize(kW, kH);
  const gl::Image white = uniformPicture(kW, kH, {255, 255, 255, 255});
  const auto vignetted = [&](const gl::Image& shown) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (shown.at(x, y)[3] != 255) {
          ADD_FAILURE() << "not opaque at " << x << "," << y;
          return false;
        }
      }
    }
    const int centre = shown.at(kW / 2, kH / 2)[1];
    int darkest = 255;
    for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}})
      darkest = std::max(0, std::min(darkest, int{shown.at(x, y)[1]}));
    return centre == 255 && darkest < 160;
  };
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(white), 3);
  EXPECT_TRUE(vignetted(readView(*v))) << "over the preview";

  k.m_bRecording = true;
  const GLuint recorded = frame(white);
  k.renderWithView(v, recorded, 3);
  std::vector<uint8_t> bgra(static_cast<size_t>(kW) * kH * 4);
  ASSERT_TRUE(k.readFrameTexture(recorded, bgra.data(), kW, kH, kW * 4));
  gl::Image written(kW, kH);
  written.pixels = bgra;
  EXPECT_TRUE(vignetted(written)) << "in the recorded frame";
  EXPECT_EQ(frametest::compareImages(readView(*v), readTexture(recorded, kW, kH), 0), "")
      << "and the view shows the recorded frame";
}

TEST_F(FilmLook, VignettePulsesBetweenOneAndItsMaximumAndTurnsAtBothEnds) {
  // A renderer of its own: the pulse starts at creation, and its first frames are the ones that
  // must not lose the vignette.
  KOGLRender fresh;
  uint32_t lcg = 12345;
  for (int i = 0; i < 3000; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    random.script.push_back(i % 50 == 7 ? 0xFFFFFFFFu : i % 50 == 9 ? 0u : lcg);
  }
  fresh.m_randomSource = random.source();
  makeTarget(64, 36);
  glClearColor(1, 1, 1, 1);
  int topTurns = 0, bottomTurns = 0;
  float lastMax = fresh.m_fScaleMax;
  bool lastZoomIn = fresh.m_bZoomIn;
  for (int frameIndex = 0; frameIndex < 600; ++frameIndex) {
    SCOPED_TRACE("overlay frame " + std::to_string(frameIndex));
    glClear(GL_COLOR_BUFFER_BIT);
    fresh.drawVignette();
    ASSERT_GE(fresh.m_fScaleCur, 1.0f);
    ASSERT_LE(fresh.m_fScaleCur, std::max(lastMax, fresh.m_fScaleMax));
    ASSERT_GE(fresh.m_fScaleMax, 1.01f);
    ASSERT_LE(fresh.m_fScaleMax, 1.10f + 1e-6f);
    if (lastZoomIn && !fresh.m_bZoomIn) {
      ++topTurns;
      EXPECT_EQ(fresh.m_fScaleCur, lastMax) << "turns at the maximum it was heading for";
    }
    if (!lastZoomIn && fresh.m_bZoomIn) {
      ++bottomTurns;
      EXPECT_EQ(fresh.m_fScaleCur, 1.0f);
    }
    lastMax = fresh.m_fScaleMax;
    lastZoomIn = fresh.m_bZoomIn;
    // Every frame shows the vignette: dark corners, a clear centre.
    const gl::Image shown = gl::readPixelsRGBA(0, 0, 64, 36);
    ASSERT_EQ(shown.at(32, 18)[0], 255);
    ASSERT_LT(shown.at(0, 0)[0], 200);
    ASSERT_LT(shown.at(63, 35)[0], 200);
  }
  EXPECT_GE(topTurns, 5);
  EXPECT_GE(bottomTurns, 5);
  glClearColor(0, 0, 0, 1);
}

// Frame after frame of filter 3, the vignette shows at the scale its pulse has reached: up from 1
// by a thousandth of a speed that grows by a tenth each frame, turned at its maximum, and down
// again to 1. A vignette picture with a steep ramp makes each scale show in the pixels.
TEST_F(FilmLook, VignetteStrengthFollowsItsPulseFrameByFrame) {
  constexpr int kW = 96, kH = 54;
  KOGLRender& k = renderer();
  k.updateBackingSize(kW, kH);
  const gl::Image vignette = effecttest::steepVignette(64);
  useVignette(vignette);
  // Every draw 9: no specks or scratches (9 mod 3 is not 1), a maximum of 1.10 and speeds of 2.9.
  random.fallback = 9;
  const auto nine = [] { return 9u; };
  midPulse();
  effecttest::VignettePulse pulse{k.m_fScaleMax, k.m_fScaleCur, k.m_fScaleSpeed, k.m_bZoomIn};
  const gl::Image white = uniformPicture(kW, kH, {255, 255, 255, 255});
  const gl::Image tone = sakuraReference(white, kW, kH, 1.0f);
  const auto reference = [&](float scale) {
    return effecttest::drawn(kW, kH, [&](int x, int y, glm::vec2 st) {
      return effecttest::underVignette(texel(tone, x, y), vignette, st, scale);
    });
  };
  ASSERT_NE(frametest::compareImages(reference(1.0f), reference(1.02f), 2), "") << "a small change of scale shows";

  auto v = view(kW, kH, kW, kH);
  int turns = 0;
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE("overlay frame " + std::to_string(i));
    const bool wasZoomingIn = pulse.zoomIn;
    pulse.step(nine);
    turns += pulse.zoomIn != wasZoomingIn;
    k.renderWithView(v, frame(white), 3);
    ASSERT_EQ(frametest::compareImages(readView(*v), reference(pulse.cur), 2), "") << "at scale " << pulse.cur;
  }
  EXPECT_EQ(turns, 2) << "up to the maximum, down to 1, and up again";
}

// Mode index -1 shows the plain picture outside recording and the mosaic while recording, and
// filter 3 keeps its film overlay over either: over the preview, and in the recorded frame.
TEST_F(FilmLook, ModeMinusOneKeepsTheFilmOverlayOfFilterThree) {
  constexpr int kW = 96, kH = 54;
  KOGLRender& k = renderer();
  k.updateBackingSize(kW, kH);
  KBlockMosaicState::reset();
  const gl::Image vignette = effecttest::steepVignette(64);
  useVignette(vignette);
  random.fallback = 9;
  params.mode = -1;
  const gl::Image picture = frametest::quadrantPicture(kW, kH);
  struct Case {
    const char* what;
    bool recording;
  } cases[] = {{"the preview: the plain picture", false}, {"the recording: the mosaic's full frame of filter 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    midPulse();
    effecttest::VignettePulse pulse{k.m_fScaleMax, k.m_fScaleCur, k.m_fScaleSpeed, k.m_bZoomIn};
    pulse.step([] { return 9u; });
    const gl::Image want = effecttest::drawn(kW, kH, [&](int x, int y, glm::vec2 st) {
      return effecttest::underVignette(texel(picture, x, y), vignette, st, pulse.cur);
    });
    k.m_bRecording = c.recording;
    auto v = view(kW, kH, kW, kH);
    const GLuint texture = frame(picture);
    k.renderWithView(v, texture, 3);
    EXPECT_EQ(frametest::compareImages(readView(*v), want, 2), "");
    if (c.recording) {
      EXPECT_EQ(frametest::compareImages(readTexture(texture, kW, kH), want, 2), "") << "in the recorded frame";
    }
  }
  k.endBlockMosaicRecording();
  KBlockMosaicState::reset();
}

TEST_F(FilmLook, SpecksAndScratchesFollowTheScriptedDraws) {
  KOGLRender& k = renderer();
  // Specks: x, y, z, grey, alpha, size per record. The grey is 1 - ((r mod 10) - 8) in unsigned
  // arithmetic: 8 is white, 9 black, and 0 to 7 a huge negative value.
  const std::vector<uint32_t> specks = {
      500, 500, 400, 8,    69, 9,  // centred, white, 36 pixels
      999, 999, 999, 9,    0,  0,  // off to the top right, black, size 0
      999, 0,   0,   0,    10, 0,  //
      999, 0,   0,   7,    10, 0,  //
      999, 0,   0,   3,    10, 0,  //
      999, 0,   0,   18,   10, 0,  // remainder 8
      999, 0,   0,   19,   10, 0,  // remainder 9
      999, 0,   0,   1005, 10, 0,  // remainder 5
      2,                           // the speck texture
  };
  // Scratches: r0 to r4 for a start vertex (x, z, grey, alpha, y), r0 for its end (length).
  const std::vector<uint32_t> scratches = {
      105,  750,  8,  9,  100, 49,  // column 10, white at 0.45, from y -0.8 to 0.68
      0,    0,    0,  0,  0,   0,   // grey from remainder 0
      999,  999,  9,  5,  999, 1,   //
      1000, 1000, 10, 19, 500, 50,
  };
  scriptNoise(true, specks, true, scratches);
  makeTarget(100, 100);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  k.drawNoise();
  EXPECT_EQ(random.draws, 1 + 49 + 1 + 24);

  const auto point = [&](int i) { return &k.m_particleData[static_cast<size_t>(i * 8)]; };
  expectFloats(point(0), {0, 0, -0.25f, 1, 1, 1, 0.69f, 36});
  expectFloats(point(1), {1.2475f, 1.2475f, 1.2475f, 0, 0, 0, 0, 0});
  const float huge = 1.0f - 4294967288.0f;  // remainder 0
  EXPECT_FLOAT_EQ(point(2)[3], huge);
  EXPECT_FLOAT_EQ(point(3)[3], 1.0f - 4294967295.0f);
  EXPECT_FLOAT_EQ(point(4)[3], 1.0f - 4294967291.0f);
  EXPECT_FLOAT_EQ(point(5)[3], 1.0f);
  EXPECT_FLOAT_EQ(point(6)[3], 0.0f);
  EXPECT_FLOAT_EQ(point(7)[3], 1.0f - 4294967293.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(point(i)[3], point(i)[4]) << "one grey for r, g and b";

  const auto vertex = [&](int i) { return &k.m_linesData[static_cast<size_t>(i * 7)]; };
  expectFloats(vertex(0), {-0.79f, -0.8f, 0.5f, 1, 1, 1, 0.45f});
  expectFloats(vertex(1), {-0.79f, -0.8f + 0.98f + 0.5f, 0.5f, 1, 1, 1, 0.45f});
  expectFloats(vertex(2), {-1, -1, -1, huge, huge, huge, 0});
  EXPECT_FLOAT_EQ(vertex(3)[1], -0.5f) << "the shortest scratch";
  EXPECT_FLOAT_EQ(vertex(5)[1], 0.998f + 0.02f + 0.5f);
  EXPECT_FLOAT_EQ(vertex(6)[3], huge);
  EXPECT_FLOAT_EQ(vertex(6)[6], 0.45f);
  EXPECT_FLOAT_EQ(vertex(7)[1], 0.5f) << "the longest: 0.98 + 0.5 past its start at 0";

  // What landed: the white scratch blended at 0.45 down column 10, the white speck inside its
  // 36-pixel square in the middle, and nothing anywhere else (the black ones over black).
  const gl::Image shown = gl::readPixelsRGBA(0, 0, 100, 100);
  int speck = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const int level = shown.at(x, y)[0];
      const bool inSpeck = x >= 32 && x < 68 && y >= 32 && y < 68;
      if (x == 10 && y >= 12 && y < 82) {
        ASSERT_NEAR(level, 115, 2) << x << "," << y;
      } else if (inSpeck) {
        speck = std::max(speck, level);
      } else if (x != 10 && x != 99) {
        ASSERT_EQ(level, 0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(speck, 100) << "the speck shows";
}

TEST_F(FilmLook, ScratchesOfHugeNegativeGreyAreDrawnBlack) {
  KOGLRender& k = renderer();
  scriptNoise(false, {}, true,
              {105, 750, 0, 9, 100, 49, 999, 999, 9, 0, 999, 0, 999, 999, 9, 0, 999, 0, 999, 999, 9, 0, 999, 0});
  makeTarget(100, 100);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  k.drawNoise();
  const gl::Image shown = gl::readPixelsRGBA(0, 0, 100, 100);
  for (int y = 12; y < 82; ++y) ASSERT_NEAR(shown.at(10, y)[0], 140, 2) << "black at 0.45 over white, row " << y;
  EXPECT_EQ(shown.at(50, 50)[0], 255);
  glClearColor(0, 0, 0, 1);
}

TEST_F(FilmLook, SpecksAndScratchesEachComeOnOneDrawInThree) {
  struct Case {
    uint32_t pointsChance, linesChance;
    bool points, lines;
  } cases[] = {
      {0, 0, false, false}, {1, 0, true, false},  {2, 1, false, true},
      {4, 7, true, true},   {3, 5, false, false}, {0xFFFFFFFFu, 0xFFFFFFFEu, false, false},
  };
  KOGLRender& k = renderer();
  makeTarget(8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pointsChance) + ", " + std::to_string(c.linesChance));
    random.script.clear();
    random.draws = 0;
    random.push({c.pointsChance});
    if (c.points) random.script.insert(random.script.end(), 49, 0u);
    random.push({c.linesChance});
    k.drawNoise();
    EXPECT_EQ(random.draws, 2 + (c.points ? 49 : 0) + (c.lines ? 24 : 0));
  }
}

TEST_F(FilmLook, OverlayLeavesNoArrayEnabledUnitZeroActiveAndBlendingOff) {
  constexpr int kW = 32, kH = 16;
  KOGLRender& k = renderer();
  k.updateBackingSize(kW, kH);
  midPulse();
  scriptNoise(true, {}, true, {});
  k.renderWithView(view(kW, kH, kW, kH), frame(frametest::quadrantPicture(kW, kH)), 3);
  EXPECT_EQ(random.draws, 1 + 49 + 1 + 24) << "specks and scratches";
  for (GLint location : {k.gla_pointPosition, k.gla_pointColor, k.gla_pointSize, k.gla_linePosition, k.gla_lineColor}) {
    ASSERT_GE(location, 0);
    GLint enabled = 1;
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0) << "attribute " << location;
  }
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(gl::takeErrors(), "");
}

TEST_F(FilmLook, AfterTheFilmLookAPlainFrameStillEqualsItsInput) {
  constexpr int kW = 32, kH = 16;
  KOGLRender& k = renderer();
  k.updateBackingSize(kW, kH);
  const gl::Image picture = frametest::quadrantPicture(kW, kH);
  auto v = view(kW, kH, kW, kH);
  midPulse();
  scriptNoise(true, {}, true, {});
  k.m_bRecording = true;
  k.renderWithView(v, frame(picture), 3);

  // A camera that leaves alpha 0 in its frames: the plain picture must not vanish.
  k.m_bRecording = false;
  k.renderWithView(v, frame(picture, uint8_t{0}), 0);
  EXPECT_EQ(frametest::compareImages(readView(*v), picture, 0), "");
  k.m_bRecording = true;
  const GLuint recorded = frame(picture, uint8_t{0});
  k.renderWithView(v, recorded, 0);
  EXPECT_EQ(frametest::compareImages(readTexture(recorded, kW, kH), picture, 0), "");
  EXPECT_EQ(frametest::compareImages(readView(*v), picture, 0), "");
}

// The point program takes sizes from 0 (the specks' range); below one pixel a point is still
// one pixel, where GL would leave it undefined.
TEST_F(FilmLook, PointsBelowOnePixelAreDrawnAsOnePixel) {
  makeTarget(8, 8);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    testsupport::ProgramDraw draw(testsupport::sharedProgram("kNoiseLayer"));
    draw.texture("s_pointTexture", 0, uniformPicture(1, 1, {0, 0, 0, 255}));
    const auto at = [](int x, int y) { return glm::vec3((x + 0.5f) / 4.0f - 1.0f, (y + 0.5f) / 4.0f - 1.0f, 0.0f); };
    draw.drawPoints({{at(3, 3), glm::vec4(1.0f), 0.0f}, {at(6, 1), glm::vec4(1.0f), 0.4f}});
  }
  const gl::Image shown = gl::readPixelsRGBA(0, 0, 8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = (x == 3 && y == 3) || (x == 6 && y == 1);
      EXPECT_EQ(shown.at(x, y)[0], lit ? 255 : 0) << x << "," << y;
    }
  }
}

}  // namespace
