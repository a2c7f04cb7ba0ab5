// The colour filter pass: its picture against a CPU reference, the transition fade, the hue
// matrix, and which values each pass uploads under the dirty-flag rule.
#include <gtest/gtest.h>

#include <array>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <vector>

#include "test_frame_support.h"

namespace {

using frametest::ColourValues;
using frametest::FrameTest;

// Fixture for filter 2 at a backing size of 24x12. A test sets renderer state such as m_fTime or
// the zoom itself, then calls draw(), which writes the parameters, flags them all and returns the
// view's pixels. Uniforms live in the GL program, not in the frame, so uniform() and matrix() can
// read afterwards what the last upload left there.
class ColourPass : public FrameTest {
 protected:
  static constexpr int kW = 24, kH = 12;
  void SetUp() override {
    FrameTest::SetUp();
    renderer().updateBackingSize(kW, kH);
    picture = frametest::quadrantPicture(kW, kH);
  }
  // One preview frame of filter 2 with these values, all flagged as a filter load flags them.
  gl::Image draw(const ColourValues& v, int mode = 0) {
    // Copies all five values, so fields left out of a braced list go back to their ColourValues
    // defaults and nothing carries over from an earlier draw. The transition time and the zoom are
    // not set here and do carry over.
    params.preSat = v.preSat;
    params.postSat = v.postSat;
    params.bri = v.bri;
    params.con = v.con;
    params.hue = v.hue;
    params.flagAll(true);
    params.mode = mode;
    auto shown = view(kW, kH, kW, kH);
    renderer().renderWithView(shown, frame(picture), 2);
    return readView(*shown);
  }
  GLuint kCommon() { return renderer().m_programs[0]; }
  float uniform(const char* name) {
    GLfloat value = 0;
    // Reads the value stored in the named program, which need not be the current one.
    glGetUniformfv(kCommon(), glGetUniformLocation(kCommon(), name), &value);
    return value;
  }
  glm::mat4 matrix(const char* name) {
    glm::mat4 m(0.0f);
    // GL returns the 16 floats column by column, the layout glm uses, so the result is indexed
    // m[column][row].
    glGetUniformfv(kCommon(), glGetUniformLocation(kCommon(), name), glm::value_ptr(m));
    return m;
  }
  // The source frame that draw() uploads; a test may replace it before drawing, as the hue test
  // does with plain red.
  gl::Image picture;
};

TEST_F(ColourPass, NeutralValuesGiveThePictureBack) { EXPECT_EQ(frametest::compareImages(draw({}), picture, 1), ""); }

// Each row but the last moves a single value, so a failure names the stage at fault; the last one
// checks how they combine. A difference of 1 per channel is allowed for rounding between GPU and
// CPU.
TEST_F(ColourPass, MatchesTheCpuReference) {
  struct Case {
    const char* what;
    ColourValues values;
  } cases[] = {
      {"grey by pre-saturation -1", {.preSat = -1}},
      {"stronger colour before the curve", {.preSat = 0.6f}},
      {"post-saturation", {.postSat = -0.5f}},
      {"darker", {.bri = -0.3f}},
      {"more contrast", {.con = 0.5f}},
      {"less contrast", {.con = -0.6f}},
      {"hue 90", {.hue = 90}},
      {"hue -135", {.hue = -135}},
      {"everything at once", {.preSat = 0.3f, .postSat = 0.2f, .bri = 0.05f, .con = 0.25f, .hue = 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frametest::compareImages(draw(c.values), frametest::colourReference(picture, c.values), 1), "");
  }
}

TEST_F(ColourPass, TransitionTimeFadesThroughBlackInModeZeroOnly) {
  KOGLRender& k = renderer();
  k.m_fTime = 0.5f;
  const gl::Image black = frametest::colourReference(picture, {.time = 0.5f});
  // Compared with tolerance 0, unlike the other pictures: half-way must match the reference
  // exactly.
  EXPECT_EQ(frametest::compareImages(draw({}), black, 0), "") << "black half-way";
  k.m_fTime = 0.25f;
  EXPECT_EQ(frametest::compareImages(draw({}), frametest::colourReference(picture, {.time = 0.25f}), 1), "");
  // Under a lens grid mode the time is 1: the picture is whole whatever the transition.
  k.m_fTime = 0.5f;
  EXPECT_EQ(frametest::compareImages(draw({}, 2), picture, 1), "");
}

TEST_F(ColourPass, HueIsClampedAndStoredColumnByColumn) {
  KOGLRender& k = renderer();
  // Returns a copy of m_matHue. Both sides of the comparisons below write the same member, so a
  // reference would compare the matrix with itself.
  const auto matrixOf = [&](float degrees) {
    k.doHueWithValue(degrees);
    return k.m_matHue;
  };
  const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::array<float, 16> zero = matrixOf(0);
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(zero[i], identity[i], 1e-6f) << "0 degrees, element " << i;
  EXPECT_EQ(matrixOf(250), matrixOf(180));
  EXPECT_EQ(matrixOf(-400), matrixOf(-180));
  // Guards the limit from the other side: 179 degrees must still give its own matrix, which a
  // clamp that sets in too early would fail.
  EXPECT_NE(matrixOf(179), matrixOf(180));

  // Element (row r, column c) at 4c + r; 90 degrees turns pure red to (0, 0.356, -0.574).
  const std::array<float, 16> turned = matrixOf(90);
  const glm::mat4 want = frametest::hueRotation(90);
  for (int col = 0; col < 4; ++col) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(turned[static_cast<size_t>(4 * col + r)], want[col][r], 1e-6f);
  }
  EXPECT_NEAR(turned[0], 0.0f, 1e-6f);
  EXPECT_NEAR(turned[1], 0.356f, 1e-6f);
  EXPECT_NEAR(turned[2], -0.574f, 1e-6f);
  // Element 3 is row 3 of column 0 and element 15 the last diagonal one: red adds nothing to
  // alpha, and alpha keeps its weight of 1.
  EXPECT_EQ(turned[3], 0.0f);
  EXPECT_EQ(turned[15], 1.0f);

  // And on the GPU: a red frame at 90 degrees is a dim green, blue cut off at 0.
  gl::Image red(kW, kH);
  for (size_t i = 0; i < red.pixels.size(); i += 4) {
    red.pixels[i] = 255;
    red.pixels[i + 3] = 255;
  }
  picture = red;
  const gl::Image shown = draw({.hue = 90});
  const uint8_t* p = shown.at(kW / 2, kH / 2);
  EXPECT_NEAR(p[0], 0, 1);
  // Green is 0.356 * 255 = 90.8, so 91; blue would be -0.574 * 255, below the range, and ends at
  // 0.
  EXPECT_NEAR(p[1], 91, 1);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 255);
}

// Runs in three steps on one program: a draw with every flag set, a pass with new values but no
// flags, and a pass with just two flags. The order matters, since each step relies on the uniforms
// and flags the one before left behind.
TEST_F(ColourPass, UploadsAFlaggedValueOnceAndTheBrightnessEveryPass) {
  KOGLRender& k = renderer();
  k.m_fTime = 0.25f;
  k.m_shScacleFac = 1.5f;
  // Kept so that the later binding check can prove the curve really changed name.
  const GLuint firstCurve = params.curve;
  draw({.preSat = 0.1f, .postSat = 0.3f, .bri = 0.2f, .con = 0.4f, .hue = 30});
  EXPECT_FLOAT_EQ(uniform("u_sat"), 0.1f);
  EXPECT_FLOAT_EQ(uniform("u_bri"), 0.2f);
  EXPECT_FLOAT_EQ(uniform("u_sat2"), 0.3f);
  EXPECT_FLOAT_EQ(uniform("u_con"), 0.4f);
  EXPECT_FLOAT_EQ(uniform("u_time"), 0.25f);
  const glm::mat4 hue30 = frametest::hueRotation(30);
  for (int col = 0; col < 4; ++col) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(matrix("u_hue")[col][r], hue30[col][r], 1e-5f);
  }
  for (auto* flag : {&params.bPreSat, &params.bPostSat, &params.bBri, &params.bCon, &params.bHue, &params.bTexCurv})
    EXPECT_FALSE(flag->load()) << "the pass clears the flags of what it used";
  // draw() flagged the mask values too, and a pass that doesn't use them must leave them pending.
  EXPECT_TRUE(params.bMsk1) << "no mask colour here";
  EXPECT_TRUE(params.bTexMsk) << "no mask texture here";

  // Sentinels in every uniform, new values without flags, a new curve name without its flag.
  glUseProgram(kCommon());
  // None of the values in this test is -9, so finding it after a pass proves that nothing was
  // uploaded. glUniform1f writes to the current program, hence the glUseProgram before it.
  for (const char* name : {"u_sat", "u_bri", "u_sat2", "u_con", "u_time"})
    glUniform1f(glGetUniformLocation(kCommon(), name), -9.0f);
  // A single-argument mat4 fills the diagonal, here with -2, and leaves the rest 0; it equals
  // neither the identity, the 1.5 zoom nor a hue rotation.
  const glm::mat4 sentinel(-2.0f);
  for (const char* name : {"u_hue", "u_projection", "u_modelview"})
    glUniformMatrix4fv(glGetUniformLocation(kCommon(), name), 1, GL_FALSE, glm::value_ptr(sentinel));
  // Written past the flags on purpose. The values stay in params, so 0.7 and 60 degrees are what
  // goes up once their flags are set further down.
  params.preSat = 0.7f;
  params.bri = 0.6f;
  params.postSat = 0.5f;
  params.con = 0.8f;
  params.hue = 60;
  params.curve = makeTexture(frametest::identityCurve(), GL_LINEAR);
  k.m_fTime = 0.75f;
  auto shown = view(kW, kH, kW, kH);
  const GLuint texture = frame(picture);
  k.renderWithView(shown, texture, 2);

  EXPECT_FLOAT_EQ(uniform("u_sat"), -9.0f) << "not flagged, not uploaded";
  EXPECT_FLOAT_EQ(uniform("u_sat2"), -9.0f);
  EXPECT_FLOAT_EQ(uniform("u_con"), -9.0f);
  EXPECT_EQ(matrix("u_hue"), sentinel);
  EXPECT_FLOAT_EQ(uniform("u_bri"), 0.6f) << "brightness goes up on every pass";
  EXPECT_FLOAT_EQ(uniform("u_time"), 0.75f);
  EXPECT_EQ(matrix("u_projection"), glm::mat4(1.0f));
  // The zoom of 1.5 scales x, y and z while w stays 1.
  EXPECT_EQ(matrix("u_modelview"), glm::mat4(glm::vec4(1.5f, 0, 0, 0), glm::vec4(0, 1.5f, 0, 0),
                                             glm::vec4(0, 0, 1.5f, 0), glm::vec4(0, 0, 0, 1)));
  GLint bound = 0;
  // The binding query answers for the active unit only, so the unit has to be selected before each
  // query.
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), params.curve) << "the curve is bound on every pass";
  EXPECT_NE(params.curve, firstCurve);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), texture) << "the frame on unit 0";

  // A hue change and a pre-saturation change in the same frame both go up; the rest stays.
  params.bHue = true;
  params.bPreSat = true;
  k.renderWithView(shown, texture, 2);
  EXPECT_FLOAT_EQ(uniform("u_sat"), 0.7f);
  const glm::mat4 hue60 = frametest::hueRotation(60);
  for (int col = 0; col < 4; ++col) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(matrix("u_hue")[col][r], hue60[col][r], 1e-5f);
  }
  // Contrast has held 0.8 in params since the step before, yet the sentinel survives because bCon
  // was not set.
  EXPECT_FLOAT_EQ(uniform("u_con"), -9.0f);
  EXPECT_FALSE(params.bHue);
  EXPECT_FALSE(params.bPreSat);
}

TEST_F(ColourPass, ConsumesANewBackingSizeOnceAndOnlyTheColourPassDoes) {
  KOGLRender& k = renderer();
  // Goes to 48x24 from the 24x12 of SetUp; the view below stays at 24x12.
  k.updateBackingSize(kW * 2, kH * 2);
  EXPECT_TRUE(k.m_bBackingWidth);
  EXPECT_TRUE(k.m_bBackingHeight);
  auto shown = view(kW, kH, kW, kH);
  k.renderWithView(shown, frame(frametest::quadrantPicture(kW * 2, kH * 2)), 0);
  EXPECT_TRUE(k.m_bBackingWidth) << "the plain picture leaves the size to the colour pass";
  EXPECT_TRUE(k.m_bBackingHeight);
  // Same size and view as the call before; only the filter index differs, so the cleared flags are
  // the colour pass's doing.
  k.renderWithView(shown, frame(frametest::quadrantPicture(kW * 2, kH * 2)), 2);
  EXPECT_FALSE(k.m_bBackingWidth);
  EXPECT_FALSE(k.m_bBackingHeight);
}

TEST_F(ColourPass, WithoutParametersDrawsWithoutUploadingAny) {
  KOGLRender& k = renderer();
  // Puts 0.3 into the program while the parameters are still attached. Brightness otherwise goes
  // up on every pass, so it is the uniform that would show an upload made without them.
  draw({.bri = 0.3f});
  k.m_KRenderParamControl = nullptr;
  auto shown = view(kW, kH, kW, kH);
  k.renderWithView(shown, frame(picture), 2);
  EXPECT_FLOAT_EQ(uniform("u_bri"), 0.3f) << "the last upload stays";
  EXPECT_EQ(gl::takeErrors(), "");
}

}  // namespace
