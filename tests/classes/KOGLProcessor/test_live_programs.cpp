// Pixel tests of the programs the live frame road draws: each is drawn over a tiny picture and
// compared with a CPU twin of its arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <glm/glm.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "classes/KOGLProcessor/EmbeddedShaderTexts.h"
#include "support/GlTestFixture.h"
#include "support/ProgramDraw.h"

namespace {

using testsupport::pixelCentre;
using testsupport::ProgramDraw;
using testsupport::sampleLinear;
using testsupport::sampleNearest;
using testsupport::sharedProgram;
using testsupport::texel;
using testsupport::toBytes;

// ---------------------------------------------------------------------------------------------
// Inputs

// A picture whose neighbouring texels all differ in every channel, alpha included.
gl::Image pattern(int width, int height, int seed) {
  gl::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = static_cast<uint8_t>((seed * 53 + x * 67 + y * 29 + 17) % 256);
      p[1] = static_cast<uint8_t>((seed * 31 + x * 41 + y * 97 + 90) % 256);
      p[2] = static_cast<uint8_t>((seed * 17 + x * 113 + y * 59 + 200) % 256);
      p[3] = static_cast<uint8_t>((seed * 7 + x * 37 + y * 71 + 60) % 256);
    }
  }
  return image;
}

const gl::Image& picture4x3() {
  static const gl::Image image = pattern(4, 3, 1);
  return image;
}
const gl::Image& picture4x4() {
  static const gl::Image image = pattern(4, 4, 2);
  return image;
}
const gl::Image& mask4x4() {
  static const gl::Image image = pattern(4, 4, 5);
  return image;
}
const gl::Image& picture8x4() {
  static const gl::Image image = pattern(8, 4, 3);
  return image;
}
const gl::Image& picture12x8() {
  static const gl::Image image = pattern(12, 8, 7);
  return image;
}
const gl::Image& picture8x8() {
  static const gl::Image image = pattern(8, 8, 4);
  return image;
}

// 256x1 lookup textures as the engine makes them: texel i answers the input i/255.
gl::Image curveTexture(const std::function<glm::ivec3(int)>& entry) {
  gl::Image image(256, 1);
  for (int i = 0; i < 256; ++i) {
    const glm::ivec3 v = entry(i);
    uint8_t* p = image.at(i, 0);
    p[0] = static_cast<uint8_t>(v.r);
    p[1] = static_cast<uint8_t>(v.g);
    p[2] = static_cast<uint8_t>(v.b);
    p[3] = 255;
  }
  return image;
}
const gl::Image& identityCurve() {
  static const gl::Image image = curveTexture([](int i) { return glm::ivec3(i); });
  return image;
}
// Red inverted, green lifted like a gamma curve, blue compressed into 64..191.
const gl::Image& toneCurve() {
  static const gl::Image image = curveTexture([](int i) {
    return glm::ivec3(255 - i, static_cast<int>(std::lround(255.0 * std::sqrt(i / 255.0))), 64 + i / 2);
  });
  return image;
}

// Not symmetric, and with an alpha column, so that the order of the product and the use of
// the fourth component both show.
glm::mat4 hueMatrix() {
  const glm::mat4 rows(0.80f, 0.30f, -0.10f, 0.10f,   //
                       -0.20f, 0.90f, 0.25f, -0.05f,  //
                       0.15f, -0.10f, 0.85f, 0.08f,   //
                       0.0f, 0.0f, 0.0f, 1.0f);
  return glm::transpose(rows);
}

// ---------------------------------------------------------------------------------------------
// CPU twins of the building blocks

float grayOf(glm::vec3 c) { return glm::dot(c, glm::vec3(0.3f, 0.59f, 0.11f)); }

glm::vec3 adjustSaturation(glm::vec3 c, float s) { return glm::mix(glm::vec3(grayOf(c)), c, s + 1.0f); }

glm::vec3 curveLookup(const gl::Image& curve, glm::vec3 c) {
  return glm::vec3(sampleLinear(curve, {c.r, 0.5f}).r, sampleLinear(curve, {c.g, 0.5f}).g,
                   sampleLinear(curve, {c.b, 0.5f}).b);
}

float overlayChannel(float a, float b) { return a > 0.5f ? b + (1.0f - b) * (a - 0.5f) / 0.5f : a * b / 0.5f; }

glm::vec3 overlay(glm::vec3 a, glm::vec3 b) {
  return glm::vec3(overlayChannel(a.r, b.r), overlayChannel(a.g, b.g), overlayChannel(a.b, b.b));
}

float fade(float time) { return std::abs(2.0f * time - 1.0f); }

glm::vec4 faded(glm::vec3 rgb, float time) { return glm::vec4(rgb * fade(time), 1.0f); }

// The lens grid's line test, as the grid programs compute it.
bool onGridLine(glm::vec2 st, glm::vec2 cells, float lineWidth, float aspect) {
  const float dx = std::abs(std::floor(cells.x * st.x + 0.5f / cells.x) / cells.x - st.x);
  const float dy = std::abs(std::floor(cells.y * st.y + 0.5f / cells.y) / cells.y - st.y);
  return dx < lineWidth * aspect || dy < lineWidth;
}

const glm::vec4 kOpaqueBlack(0.0f, 0.0f, 0.0f, 1.0f);

struct CommonParams {
  float sat = 0, sat2 = 0, bri = 0, con = 0;
  glm::mat4 hue{1.0f};
  float time = 0;
};

glm::vec4 commonFilter(glm::vec4 c, const gl::Image& curve, const CommonParams& p) {
  glm::vec3 rgb = adjustSaturation(glm::vec3(c), p.sat);
  rgb = curveLookup(curve, rgb);
  rgb = adjustSaturation(rgb, p.sat2);
  rgb = rgb + p.bri;
  rgb = 0.5f + (rgb - 0.5f) * (p.con + 1.0f);
  c = p.hue * glm::vec4(rgb, c.a);
  return faded(glm::vec3(c), p.time);
}

void setCommon(ProgramDraw& draw, const gl::Image& curve, const CommonParams& p) {
  draw.texture("s_texture", 0, picture4x4())
      .texture("s_texLt1", 2, curve, GL_LINEAR)
      .set("u_sat", p.sat)
      .set("u_sat2", p.sat2)
      .set("u_bri", p.bri)
      .set("u_con", p.con)
      .set("u_hue", p.hue)
      .set("u_time", p.time);
}

// ---------------------------------------------------------------------------------------------
// Quad programs: one case per program and situation, each with the colour expected at a
// texture coordinate.

struct QuadCase {
  std::string name;
  std::string program;
  bool matrixStage;  // the vertex stage applies u_projection * u_modelview
  int width, height;
  std::function<void(ProgramDraw&)> inputs;
  std::function<glm::vec4(glm::vec2 st)> expected;
};

void PrintTo(const QuadCase& c, std::ostream* out) { *out << c.name; }

// Pixel index of a texture coordinate at a pixel centre of a width x height viewport.
glm::ivec2 pixelOf(glm::vec2 st, int width, int height) {
  return glm::ivec2(static_cast<int>(st.x * static_cast<float>(width)),
                    static_cast<int>(st.y * static_cast<float>(height)));
}

std::vector<QuadCase> quadCases() {
  const CommonParams adjusted{0.4f, 0.5f, 0.12f, -0.35f, hueMatrix(), 0.2f};
  std::vector<QuadCase> cases;

  for (const char* program : {"kShader", "kShaderViewTrans"}) {
    cases.push_back({std::string(program) + "_CopiesWithAlpha", program, program != std::string("kShader"), 4, 3,
                     [](ProgramDraw& d) { d.texture("s_texture", 0, picture4x3()); },
                     [](glm::vec2 st) { return sampleNearest(picture4x3(), st); }});
  }

  // Every step moves values: saturation past the 0..1 range, a curve that differs per channel,
  // brightness and a contrast below zero that would show any clamping in between, a hue
  // matrix with an alpha column, and a fade of 0.6.
  cases.push_back(
      {"kCommon_AllAdjustmentsInOrder", "kCommon", true, 4, 4,
       [adjusted](ProgramDraw& d) { setCommon(d, toneCurve(), adjusted); },
       [adjusted](glm::vec2 st) { return commonFilter(sampleNearest(picture4x4(), st), toneCurve(), adjusted); }});

  for (float time : {0.0f, 0.75f}) {
    cases.push_back({time == 0.0f ? "kSakura_Time0" : "kSakura_Time075", "kSakura", true, 4, 4,
                     [time](ProgramDraw& d) { d.texture("s_texture", 0, picture4x4()).set("u_time", time); },
                     [time](glm::vec2 st) {
                       glm::vec4 c = sampleNearest(picture4x4(), st);
                       glm::vec3 rgb = adjustSaturation(glm::vec3(c), -0.3f);
                       rgb = 0.5f + (rgb - 0.5f) * 1.15f;
                       const glm::vec3 tint(80.0f / 255.0f, 0.0f, 28.0f / 255.0f);
                       rgb = rgb + tint - rgb * tint;
                       rgb = adjustSaturation(rgb, -0.2f);
                       return faded(rgb, time);
                     }});
  }

  cases.push_back({"kRedandBlack2_MaskOverlayThenGray", "kRedandBlack2", true, 4, 4,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture4x4()).texture("s_texMsk1", 1, mask4x4()).set("u_time", 0.9f);
                   },
                   [](glm::vec2 st) {
                     const glm::vec4 c = sampleNearest(picture4x4(), st);
                     const glm::vec4 m = sampleNearest(mask4x4(), st);
                     const float k = 1.0f - grayOf(glm::vec3(m));
                     const glm::vec4 o(overlay(glm::vec3(c), glm::vec3(k)), c.a);
                     glm::vec4 mixed = glm::mix(c, o, 0.5f);
                     const glm::vec3 gray(grayOf(glm::vec3(mixed)));
                     return faded(overlay(gray, gray), 0.9f);
                   }});

  // The blur's taps are one texel apart here; at the picture's edges the clamped edge texel
  // counts twice.
  cases.push_back({"kGauBlur_AlongXOnly", "kGauBlur", false, 4, 3,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture4x3()).set("TexelOffsetX", 1.0f / 4.0f).set("TexelOffsetY", 0.0f);
                   },
                   [](glm::vec2 st) {
                     const glm::ivec2 p = pixelOf(st, 4, 3);
                     const glm::vec4 sum = texel(picture4x3(), p.x - 1, p.y) + texel(picture4x3(), p.x, p.y) +
                                           texel(picture4x3(), p.x + 1, p.y);
                     return glm::vec4(0.333333f * glm::vec3(sum), 1.0f);
                   }});
  cases.push_back({"kGauBlur_AlongYOnly", "kGauBlur", false, 4, 3,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture4x3()).set("TexelOffsetX", 0.0f).set("TexelOffsetY", 1.0f / 3.0f);
                   },
                   [](glm::vec2 st) {
                     const glm::ivec2 p = pixelOf(st, 4, 3);
                     const glm::vec4 sum = texel(picture4x3(), p.x, p.y - 1) + texel(picture4x3(), p.x, p.y) +
                                           texel(picture4x3(), p.x, p.y + 1);
                     return glm::vec4(0.333333f * glm::vec3(sum), 1.0f);
                   }});

  cases.push_back({"kFaceObsc_CurvedMaskOverPicture", "kFaceObsc", true, 4, 4,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture4x4())
                         .texture("s_texMsk1", 1, mask4x4())
                         .texture("s_texLt1", 2, toneCurve(), GL_LINEAR);
                   },
                   [](glm::vec2 st) {
                     const glm::vec4 c = sampleNearest(picture4x4(), st);
                     const glm::vec4 m = sampleNearest(mask4x4(), st);
                     const glm::vec3 n = adjustSaturation(curveLookup(toneCurve(), glm::vec3(m)), -0.4f);
                     return glm::vec4(overlay(n, glm::vec3(c)), 1.0f);
                   }});

  cases.push_back({"kSimpleBlock_OneCellNoLineIsACopy", "kSimpleBlock", false, 4, 3,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture4x3())
                         .set("u_tx", 1.0f)
                         .set("u_ty", 1.0f)
                         .set("u_lwidth", 0.0f)
                         .set("u_aspect", 0.5625f)
                         .set("u_time", 1.0f);
                   },
                   [](glm::vec2 st) { return glm::vec4(glm::vec3(sampleNearest(picture4x3(), st)), 1.0f); }});

  // Two columns, one row: both cells show texels 2 to 5 of the 8 columns; vertical lines are
  // 0.2 * 0.5 = 0.1 wide (columns 0, 3, 4 and 7), horizontal ones 0.2 (rows 0 and 3).
  cases.push_back({"kSimpleBlock_TwoColumnsShowTheCentreHalfTwiceFramed", "kSimpleBlock", false, 8, 4,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture8x4())
                         .set("u_tx", 2.0f)
                         .set("u_ty", 1.0f)
                         .set("u_lwidth", 0.2f)
                         .set("u_aspect", 0.5f)
                         .set("u_time", 0.0f);
                   },
                   [](glm::vec2 st) {
                     const glm::ivec2 p = pixelOf(st, 8, 4);
                     if (p.x == 0 || p.x == 3 || p.x == 4 || p.x == 7 || p.y == 0 || p.y == 3) return kOpaqueBlack;
                     const int sourceX = p.x < 4 ? p.x + 2 : p.x - 2;
                     return glm::vec4(glm::vec3(texel(picture8x4(), sourceX, p.y)), 1.0f);
                   }});

  // The 4 x 3 grid the renderer draws with this program, faded to half; line positions follow
  // the grid programs' own line test.
  cases.push_back({"kSimpleBlock1_WholePictureUnderGrid", "kSimpleBlock1", false, 12, 8,
                   [](ProgramDraw& d) {
                     d.texture("s_texture", 0, picture12x8())
                         .set("u_tx", 4.0f)
                         .set("u_ty", 3.0f)
                         .set("u_lwidth", 0.07f)
                         .set("u_aspect", 0.75f)
                         .set("u_time", 0.25f);
                   },
                   [](glm::vec2 st) {
                     if (onGridLine(st, {4.0f, 3.0f}, 0.07f, 0.75f)) return kOpaqueBlack;
                     return faded(glm::vec3(sampleNearest(picture12x8(), st)), 0.25f);
                   }});

  // Left: one tall cell with texels 2 to 5 of each row. Right: two stacked cells, texels 2 to 5
  // across and rows 2 to 5 (bottom cell from row y + 2, top from y - 2). Lines 0.1 wide in both
  // directions; the right half also has one across its middle.
  cases.push_back(
      {"kSimpleBlock3_ThreeCells", "kSimpleBlock3", false, 8, 8,
       [](ProgramDraw& d) {
         d.texture("s_texture", 0, picture8x8()).set("u_lwidth", 0.1f).set("u_aspect", 1.0f).set("u_time", 0.9f);
       },
       [](glm::vec2 st) {
         const glm::ivec2 p = pixelOf(st, 8, 8);
         const bool right = p.x >= 4;
         if (p.x == 0 || p.x == 3 || p.x == 4 || p.x == 7 || p.y == 0 || p.y == 7) return kOpaqueBlack;
         if (right && (p.y == 3 || p.y == 4)) return kOpaqueBlack;
         const glm::ivec2 source = right ? glm::ivec2(p.x - 2, p.y < 4 ? p.y + 2 : p.y - 2) : glm::ivec2(p.x + 2, p.y);
         return faded(glm::vec3(texel(picture8x8(), source.x, source.y)), 0.9f);
       }});

  cases.push_back(
      {"kGenRawBlock_FullRectCopies", "kGenRawBlock", true, 4, 4,
       [](ProgramDraw& d) { d.texture("s_texture", 0, picture4x4()).set("u_rect", glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)); },
       [](glm::vec2 st) { return sampleNearest(picture4x4(), st); }});
  cases.push_back(
      {"kGenRawBlock_SubRectStretches", "kGenRawBlock", true, 4, 4,
       [](ProgramDraw& d) {
         d.texture("s_texture", 0, picture4x4()).set("u_rect", glm::vec4(0.25f, 0.5f, 0.5f, 0.5f));
       },
       [](glm::vec2 st) { return sampleNearest(picture4x4(), glm::vec2(0.25f, 0.5f) + st * glm::vec2(0.5f, 0.5f)); }});

  for (float alpha : {1.0f, 2.0f}) {
    cases.push_back({alpha == 1.0f ? "kVignette_Alpha1KeepsAlpha" : "kVignette_Alpha2HalvesAlpha", "kVignette", true, 4,
                     4, [alpha](ProgramDraw& d) { d.texture("s_texture", 0, picture4x4()).set("u_alpha", alpha); },
                     [alpha](glm::vec2 st) {
                       const glm::vec4 c = sampleNearest(picture4x4(), st);
                       return glm::vec4(glm::vec3(c), c.a / alpha);
                     }});
  }
  return cases;
}

std::vector<glm::ivec4> expectedPixels(const QuadCase& c, const std::function<glm::vec2(glm::vec2)>& coordinate) {
  std::vector<glm::ivec4> expected;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x)
      expected.push_back(toBytes(c.expected(coordinate(pixelCentre(x, y, c.width, c.height)))));
  }
  return expected;
}

class QuadProgram : public testsupport::GlTest, public ::testing::WithParamInterface<QuadCase> {
 protected:
  // Draws the case into a fresh target; the vertex stage gets the given matrices when it has
  // them. Returns what the target holds.
  gl::Image draw(const QuadCase& c, const glm::mat4& projection, const glm::mat4& modelview) {
    makeTarget(c.width, c.height);
    glClearColor(0.5f, 0.25f, 0.75f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    ProgramDraw pass(sharedProgram(c.program));
    c.inputs(pass);
    if (c.matrixStage) pass.set("u_projection", projection).set("u_modelview", modelview);
    pass.drawQuad();
    return gl::readPixelsRGBA(0, 0, c.width, c.height);
  }
};

TEST_P(QuadProgram, MatchesCpuReference) {
  const QuadCase& c = GetParam();
  const gl::Image got = draw(c, glm::mat4(1.0f), glm::mat4(1.0f));
  const auto expected = expectedPixels(c, [](glm::vec2 st) { return st; });
  EXPECT_EQ(testsupport::compareImage(got, expected, 1), "");
}

INSTANTIATE_TEST_SUITE_P(Live, QuadProgram, ::testing::ValuesIn(quadCases()),
                         [](const ::testing::TestParamInfo<QuadCase>& param) { return param.param.name; });

using LivePrograms = testsupport::GlTest;

// The model-view matrix moves the quad half a unit right, then the projection doubles its
// width: the viewport shows the picture's left half stretched. The other product order, or
// either matrix left out, shows something else.
TEST_F(LivePrograms, MatrixStagesApplyProjectionAfterModelview) {
  const glm::mat4 projection =
      glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
  const glm::mat4 modelview =
      glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0.5f, 0, 0, 1));
  int checked = 0;
  for (const QuadCase& c : quadCases()) {
    if (!c.matrixStage) continue;
    SCOPED_TRACE(c.name);
    makeTarget(c.width, c.height);
    glClear(GL_COLOR_BUFFER_BIT);
    {
      ProgramDraw draw(sharedProgram(c.program));
      c.inputs(draw);
      draw.set("u_projection", projection).set("u_modelview", modelview);
      draw.drawQuad();
    }
    const gl::Image got = gl::readPixelsRGBA(0, 0, c.width, c.height);
    const auto expected = expectedPixels(c, [](glm::vec2 st) { return glm::vec2(st.x / 2.0f, st.y); });
    EXPECT_EQ(testsupport::compareImage(got, expected, 1), "");
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Neutral colour values and an identity curve give back the picture (opaque) at both ends of a
// transition and black half-way, whatever mask texture the renderer left bound on another unit.
TEST_F(LivePrograms, CommonWithNeutralValuesIsThePictureAndIgnoresMasks) {
  const GLuint program = sharedProgram("kCommon");
  EXPECT_EQ(glGetUniformLocation(program, "s_texMsk1"), -1);
  EXPECT_EQ(glGetUniformLocation(program, "u_msk1"), -1);
  const gl::Image whiteMask = pattern(4, 4, 9);
  for (float time : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(time);
    makeTarget(4, 4);
    {
      ProgramDraw draw(program);
      CommonParams neutral;
      neutral.time = time;
      setCommon(draw, identityCurve(), neutral);
      draw.set("u_projection", glm::mat4(1.0f)).set("u_modelview", glm::mat4(1.0f));
      draw.unboundTexture(1, whiteMask);
      draw.drawQuad();
    }
    std::vector<glm::ivec4> expected;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = picture4x4().at(x, y);
        expected.push_back(time == 0.5f ? glm::ivec4(0, 0, 0, 255) : glm::ivec4(p[0], p[1], p[2], 255));
      }
    }
    EXPECT_EQ(testsupport::compareImage(gl::readPixelsRGBA(0, 0, 4, 4), expected, 1), "");
  }
}

TEST_F(LivePrograms, TexturedProgramsHavePositionAt0AndTexCoordAt1) {
  for (const char* name :
       {"kShader", "kShaderViewTrans", "kCommon", "kSakura", "kRedandBlack2", "kGauBlur", "kFaceObsc", "kSimpleBlock",
        "kSimpleBlock1", "kSimpleBlock3", "kGenRawBlock", "kVignette"}) {
    SCOPED_TRACE(name);
    const GLuint program = sharedProgram(name);
    EXPECT_EQ(glGetAttribLocation(program, "a_position"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "a_texCoord"), 1);
  }
}

// The blur texts end their lines with CR LF; the build must carry them over byte for byte.
TEST_F(LivePrograms, BlurTextsKeepTheirCrLfLineEnds) {
  int found = 0;
  for (unsigned i = 0; i < kEmbeddedShaderTextCount; ++i) {
    const EmbeddedShaderText& text = kEmbeddedShaderTexts[i];
    if (std::strcmp(text.name, "kGauBlur.vsh") != 0 && std::strcmp(text.name, "kGauBlur.fsh") != 0) continue;
    SCOPED_TRACE(text.name);
    ++found;
    const std::string body(text.data, text.length);
    EXPECT_NE(body.find("\r\n"), std::string::npos);
    for (size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 1)) {
      ASSERT_GT(at, 0u);
      EXPECT_EQ(body[at - 1], '\r') << "bare line feed at byte " << at;
    }
  }
  EXPECT_EQ(found, 2);
}

// Two specks over a cleared 8x8 target: a 4-pixel one centred on the middle and a 3-pixel one
// in the top-left corner. Each pixel of a speck takes the point colour darkened by the texel
// under gl_PointCoord (whose t runs from the speck's top down) and the texel's alpha; pixels
// outside keep the clear colour.
TEST_F(LivePrograms, NoiseLayerDrawsTexturedPointSprites) {
  const gl::Image speck = pattern(3, 3, 6);
  const glm::vec4 clear(0.2f, 0.4f, 0.6f, 1.0f);
  struct Speck {
    glm::vec2 centre;  // window pixels
    float size;
    glm::vec4 color;
  };
  const Speck specks[] = {{{4.0f, 4.0f}, 4.0f, {1.0f, 0.5f, 0.25f, 1.0f}},
                          {{1.5f, 6.5f}, 3.0f, {0.2f, 0.9f, 0.6f, 0.3f}}};

  makeTarget(8, 8);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    ProgramDraw draw(sharedProgram("kNoiseLayer"));
    draw.texture("s_pointTexture", 0, speck);
    std::vector<ProgramDraw::PointVertex> points;
    for (const Speck& s : specks) points.push_back({{s.centre / 4.0f - 1.0f, 0.0f}, s.color, s.size});
    draw.drawPoints(points);
  }

  std::vector<glm::ivec4> expected;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      glm::vec4 colour = clear;
      const glm::vec2 centre(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      for (const Speck& s : specks) {
        const glm::vec2 d = centre - s.centre;
        if (std::abs(d.x) >= s.size / 2.0f || std::abs(d.y) >= s.size / 2.0f) continue;
        const glm::vec4 p = sampleNearest(speck, glm::vec2(0.5f + d.x / s.size, 0.5f - d.y / s.size));
        colour = glm::vec4(glm::vec3(s.color) * (1.0f - glm::vec3(p)), p.a);
      }
      expected.push_back(toBytes(colour));
    }
  }
  EXPECT_EQ(testsupport::compareImage(gl::readPixelsRGBA(0, 0, 8, 8), expected, 1), "");
}

// A half-transparent line along row 2 and an opaque one down column 5 (drawn second, so it wins
// where they cross), both running past the viewport; every other pixel keeps the clear colour.
TEST_F(LivePrograms, NoiseLinesLayerDrawsLinesInTheirOwnColour) {
  const glm::vec4 clear(0.2f, 0.4f, 0.6f, 1.0f);
  const glm::vec4 across(1.0f, 0.5f, 0.0f, 0.5f);
  const glm::vec4 down(0.1f, 0.8f, 0.3f, 1.0f);
  makeTarget(8, 8);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    ProgramDraw draw(sharedProgram("kNoiseLinesLayer"));
    const float row2 = 2.5f / 4.0f - 1.0f;
    const float column5 = 5.5f / 4.0f - 1.0f;
    draw.drawLines({{{-1.5f, row2, 0.0f}, across},
                    {{1.5f, row2, 0.0f}, across},
                    {{column5, -1.5f, 0.0f}, down},
                    {{column5, 1.5f, 0.0f}, down}});
  }
  std::vector<glm::ivec4> expected;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) expected.push_back(toBytes(x == 5 ? down : y == 2 ? across : clear));
  }
  EXPECT_EQ(testsupport::compareImage(gl::readPixelsRGBA(0, 0, 8, 8), expected, 1), "");
}

}  // namespace
