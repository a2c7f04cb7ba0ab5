// The programs of the catalogue that no pass draws: each must build, keep a_position and
// a_texCoord at locations 0 and 1, and really read every uniform a caller may set, with the type
// the caller uploads (an unread uniform is optimised away and its location is -1).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "classes/KOGLProcessor/KOGLResources.h"
#include "support/GlTestFixture.h"

namespace {

// Checks shader programs in two ways: by asking GL which inputs each linked program kept, and by
// drawing small pictures through a few of them and reading the pixels back. The table from
// catalogue() feeds the parameterised test, one case a row, and the row's stage decides which
// matrices and attributes are expected. Both kinds of test get their programs from builtProgram,
// so they share program objects, and uniform values set by one draw stay in the program for the
// next. A pixel test therefore sets the uniforms it relies on before it calls drawQuad, which
// leaves no program bound.
enum class Stage { Plain, Matrix, Point };

// The type is the enum glGetActiveUniform reports, compared for equality: a vec2 listed as
// GL_FLOAT would fail even though its name is found.
struct Uniform {
  const char* name;
  GLenum type;
};

// One test case. The program name is the key given to the shader builder and also the suffix of
// the test's name, so it must be unique in the table and hold only characters GoogleTest accepts
// there.
struct Row {
  const char* program;
  Stage stage;
  std::vector<Uniform> uniforms;  // the matrices of the matrix stage are added by the test
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failing case would show the raw bytes of the row.
void PrintTo(const Row& row, std::ostream* os) { *os << row.program; }

constexpr GLenum kFloat = GL_FLOAT;
constexpr GLenum kSampler = GL_SAMPLER_2D;

// Entries that several rows share. A wrong name or type here shows up as a failure in every row
// that uses it.
const Uniform kPicture{"s_texture", kSampler};
const Uniform kMask1{"s_texMsk1", kSampler};
const Uniform kCurve{"s_texLt1", kSampler};
const Uniform kTx{"u_tx", kFloat};
const Uniform kTy{"u_ty", kFloat};
const Uniform kLineWidth{"u_lwidth", kFloat};
const Uniform kTime{"u_time", kFloat};
const Uniform kBlendAlpha{"u_blendAlpha", kFloat};
const Uniform kScale{"u_scaleFac", kFloat};

// The rows are built on the first call and live until the program ends. A row lists what must be
// read, not all that may be: an active uniform missing from its row goes unnoticed by the test.
// The matrices must stay out of the rows, since the stage already adds them.
const std::vector<Row>& catalogue() {
  static const std::vector<Row> rows = {
      {"kCommon2",
       Stage::Matrix,
       {kPicture, kCurve, {"u_sat", kFloat}, {"u_msk1", GL_FLOAT_VEC4}, {"u_sat2", kFloat}, kTime}},
      {"kRedandBlack", Stage::Matrix, {kPicture, kCurve, kTime}},
      {"kCrayonDraw", Stage::Matrix, {kPicture, kTx, kTy, kTime}},
      {"kPencilDraw", Stage::Matrix, {kPicture, kMask1, {"s_texMsk2", kSampler}, kTx, kTy, kTime}},
      {"kShaderTexelZoom", Stage::Matrix, {kPicture, kScale}},
      {"kGrayRev", Stage::Plain, {kPicture}},
      {"kGray", Stage::Plain, {kPicture}},
      {"kInvert", Stage::Plain, {kPicture}},
      {"kConSatExpWithZoom", Stage::Plain, {kPicture, kScale}},
      {"kBgScrape", Stage::Matrix, {kPicture, kMask1, {"s_texMsk2", kSampler}, {"s_texMsk3", kSampler}, kLineWidth}},
      {"kMix", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kMultiply", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kScreen", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kOverlay", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kColorDodge", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kHardLight", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kColor", Stage::Plain, {kPicture, kMask1, kBlendAlpha}},
      {"kTiltshift_circle",
       Stage::Matrix,
       {kPicture, kMask1, kTx, kTy, {"u_cen", GL_FLOAT_VEC2}, {"u_radi", kFloat}, {"u_radiGra", kFloat}, kBlendAlpha}},
      {"kTiltshift_linear",
       Stage::Matrix,
       {kPicture,
        kMask1,
        {"u_linePA", kFloat},
        {"u_linePB", kFloat},
        {"u_linePC", kFloat},
        {"u_radi", kFloat},
        {"u_radiGra", kFloat},
        kBlendAlpha}},
      {"kHDRFinalStep", Stage::Matrix, {kPicture, kMask1}},
      {"kClarityFinalStep",
       Stage::Plain,
       {kPicture, kMask1, kCurve, kBlendAlpha, {"u_sat", kFloat}, {"u_sat2", kFloat}}},
      {"kHDRStep2", Stage::Plain, {kPicture, kMask1}},
      {"kHDRStep3", Stage::Matrix, {kPicture, kMask1, kTx, kTy}},
      {"kSurfaceBlur", Stage::Matrix, {kPicture, kMask1, kTx, kTy, kLineWidth}},
      {"kMinFilter", Stage::Plain, {kPicture, {"TexelOffsetX", kFloat}, {"TexelOffsetY", kFloat}}},
      {"kMaxFilter", Stage::Plain, {kPicture, kTx, kTy}},
      {"kMotionReductive", Stage::Plain, {kPicture, kMask1, {"u_curWeight", kFloat}, {"u_lastWeight", kFloat}}},
      {"kEdgeDetect", Stage::Matrix, {kPicture, kTx, kTy, kLineWidth}},
      {"kEdgeDetectStep2", Stage::Matrix, {kPicture, kTx, kTy}},
      {"kHighPass", Stage::Plain, {kPicture, kTx, kTy}},
      {"kMosaic", Stage::Plain, {kPicture}},
      {"kBulbs", Stage::Matrix, {kPicture}},
      {"kCartoon", Stage::Matrix, {kPicture, kMask1, {"u_con", kFloat}, {"u_bri", kFloat}, kTx, kTy, kLineWidth}},
      {"kCartoon2", Stage::Matrix, {kPicture, kMask1, kTx, kTy, kLineWidth}},
      {"kPosterize", Stage::Matrix, {kPicture, kTx, kTy, kLineWidth}},
      {"kAddEdge", Stage::Matrix, {kPicture, kTx, kTy, kLineWidth}},
      {"kSimpleBlock5", Stage::Plain, {kPicture, kLineWidth, {"u_aspect", kFloat}, kTime}},
      {"kFisheye", Stage::Plain, {kPicture, kTx, kTy}},
      {"kDots", Stage::Point, {}},
      {"kCloneFusion", Stage::Plain, {kPicture, kMask1}},
      {"kZInvert", Stage::Plain, {kPicture, {"u_cen", GL_FLOAT_VEC2}, kTime}},
      {"kConvolution3by3", Stage::Matrix, {kPicture, {"u_convolution", GL_FLOAT_MAT3}, kTx, kTy}},
      // Registered for completeness; the renderer never builds these three.
      {"kBgScrape2", Stage::Plain, {kPicture, kMask1, kLineWidth}},
      {"kNoiseLayerTest", Stage::Plain, {kPicture, kMask1}},
      {"kShaderHDR", Stage::Plain, {kPicture, kScale}},
  };
  return rows;
}

// Programs are built once per test binary: the shared context outlives every test, and the
// first use of a program is the slow part on the software renderer.
GLuint builtProgram(const std::string& name) {
  static std::map<std::string, GLuint> programs;
  auto it = programs.find(name);
  // The result is stored whatever it is, so a build that returned 0 is not tried again and each
  // later user of that name meets the 0 in its own check.
  if (it == programs.end()) it = programs.emplace(name, KOGLResources::createProgramWithMemShader(name)).first;
  return it->second;
}

// Name to type of every active uniform of a program.
std::map<std::string, GLenum> activeUniforms(GLuint program) {
  std::map<std::string, GLenum> result;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    result[name] = type;
  }
  return result;
}

class CatalogueProgram : public testsupport::GlTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CatalogueProgram, BuildsAndReadsEveryUniformOfItsRow) {
  const Row& row = GetParam();
  const GLuint program = builtProgram(row.program);
  // Stops here on a failed build: the queries below would only raise GL errors on program 0 and
  // bury the real cause.
  ASSERT_NE(program, 0u);

  // A copy, because the parameter is const and shared; the matrices are appended to this list
  // alone.
  std::vector<Uniform> expected = row.uniforms;
  if (row.stage == Stage::Matrix) {
    expected.push_back({"u_projection", GL_FLOAT_MAT4});
    expected.push_back({"u_modelview", GL_FLOAT_MAT4});
  }
  const auto active = activeUniforms(program);
  for (const Uniform& u : expected) {
    EXPECT_NE(glGetUniformLocation(program, u.name), -1) << u.name << " is not read";
    auto it = active.find(u.name);
    // A uniform that is not active has already failed the location check above, so its type is
    // skipped rather than reported as a second failure.
    if (it != active.end()) {
      EXPECT_EQ(it->second, u.type) << u.name << " has the wrong type";
    }
  }

  // The point program takes its own pair of attributes and must not have a_position. The other
  // stages need the fixed locations 0 and 1 because drawQuad sends its arrays there without
  // looking them up.
  if (row.stage == Stage::Point) {
    EXPECT_NE(glGetAttribLocation(program, "a_pointPosition"), -1);
    EXPECT_NE(glGetAttribLocation(program, "a_pointSize"), -1);
    EXPECT_EQ(glGetAttribLocation(program, "a_position"), -1);
  } else {
    EXPECT_EQ(glGetAttribLocation(program, "a_position"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "a_texCoord"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueProgram, ::testing::ValuesIn(catalogue()),
                         [](const ::testing::TestParamInfo<Row>& param) { return std::string(param.param.program); });

// A few cheap pixel checks of programs whose result is easy to state exactly.
class CataloguePixels : public testsupport::GlTest {
 protected:
  // Draws the whole target with the program; matrix stages get identity matrices.
  static void drawQuad(GLuint program) {
    // Corners in triangle strip order: bottom left, bottom right, top left, top right. The texture
    // coordinates follow the same order, so the picture is neither flipped nor turned.
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat texCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    static const GLfloat identity[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUseProgram(program);
    const GLint projection = glGetUniformLocation(program, "u_projection");
    const GLint modelview = glGetUniformLocation(program, "u_modelview");
    if (projection != -1) glUniformMatrix4fv(projection, 1, GL_FALSE, identity);
    if (modelview != -1) glUniformMatrix4fv(modelview, 1, GL_FALSE, identity);
    // With blending on, a source alpha such as 128 or 0 could mix the target's old colour into the
    // result, and the exact values would no longer hold.
    glDisable(GL_BLEND);
    // The arrays lie in client memory. With a buffer still bound, GL would take the two pointers
    // below as offsets into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glUseProgram(0);
  }

  // Draws a one-row picture of the given pixels through the program and reads it back.
  gl::Image drawRow(const char* name, const std::vector<std::array<uint8_t, 4>>& pixels) {
    const GLuint program = builtProgram(name);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_NE(program, 0u);
    gl::Image in(static_cast<int>(pixels.size()), 1);
    for (size_t i = 0; i < pixels.size(); ++i)
      std::copy(pixels[i].begin(), pixels[i].end(), in.at(static_cast<int>(i), 0));
    // The target first: making it binds its own texture, which the input then replaces.
    glActiveTexture(GL_TEXTURE0);
    // The target has the size of the picture, so each output pixel samples the centre of its own
    // texel: with four pixels, x = 1 reads at 1.5/4. Neighbours do not mix, and output x can be
    // compared with input x.
    makeTarget(in.width, 1);
    makeTexture(in);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s_texture"), 0);
    drawQuad(program);
    return gl::readPixelsRGBA(0, 0, in.width, 1);
  }
};

TEST_F(CataloguePixels, GrayAndInvertKeepAlpha) {
  // The alphas differ so that a program forcing alpha to 1 is caught. The blue pixel has alpha 0
  // yet must still give gray 28, so colour must not be multiplied by alpha.
  const std::vector<std::array<uint8_t, 4>> in = {{255, 0, 0, 128}, {0, 255, 0, 255}, {0, 0, 255, 0}, {10, 20, 30, 40}};
  const gl::Image gray = drawRow("kGray", in);
  const gl::Image invert = drawRow("kInvert", in);
  // Gray weights 0.3, 0.59, 0.11.
  const int expectedGray[] = {77, 150, 28, 18};
  for (int x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    for (int c = 0; c < 3; ++c) {
      // One step of tolerance covers rounding: pure red gives 0.3 * 255 = 76.5, and the last pixel
      // gives 3 + 11.8 + 3.3 = 18.1. Inversion needs none, as 255 - 10 is exactly 245.
      EXPECT_NEAR(gray.at(x, 0)[c], expectedGray[x], 1);
      EXPECT_EQ(invert.at(x, 0)[c], 255 - in[static_cast<size_t>(x)][static_cast<size_t>(c)]);
    }
    EXPECT_EQ(gray.at(x, 0)[3], in[static_cast<size_t>(x)][3]);
    EXPECT_EQ(invert.at(x, 0)[3], in[static_cast<size_t>(x)][3]);
  }
}

// The edge measure shared by the neighbourhood programs: zero on flat areas, the Sobel sum times
// the gain on the two columns beside a black-to-white step, clamped to 1.
TEST_F(CataloguePixels, EdgeMeasureIsSobelTimesGainClamped) {
  const GLuint program = builtProgram("kEdgeDetect");
  ASSERT_NE(program, 0u);
  constexpr int kSize = 8;
  gl::Image in(kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = in.at(x, y);
      // Columns 0 to 3 are black and 4 to 7 white, equal in all three channels, so the step is the
      // same whichever channel or weighting the program measures.
      p[0] = p[1] = p[2] = x < kSize / 2 ? 0 : 255;
      p[3] = 255;
    }
  glActiveTexture(GL_TEXTURE0);
  makeTarget(kSize, kSize);
  makeTexture(in);

  // Across the step the Sobel sum is 4: gain 1/8 gives 0.5, gain 1 clamps to 1.
  for (const auto& [gain, atStep] : std::vector<std::pair<float, int>>{{0.125f, 128}, {1.0f, 255}}) {
    SCOPED_TRACE(gain);
    // Bound again on every pass, because drawQuad ends with no program in use and glUniform calls
    // act on the current one.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s_texture"), 0);
    // The size goes in as a count of texels, 8, and not as the texel step 1/8.
    glUniform1f(glGetUniformLocation(program, "u_tx"), kSize);
    glUniform1f(glGetUniformLocation(program, "u_ty"), kSize);
    glUniform1f(glGetUniformLocation(program, "u_lwidth"), gain);
    drawQuad(program);
    const gl::Image out = gl::readPixelsRGBA(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Columns 3 and 4 each have the other colour as a direct neighbour, while 2 and 5 see only
        // their own. Columns 0 and 7 must give 0 too, so a read past the border must not wrap
        // round to the opposite side.
        const bool besideStep = x == kSize / 2 - 1 || x == kSize / 2;
        // The Sobel weights 1 + 2 + 1 make the sum 4: times 0.125 that is 0.5, stored as 127 or
        // 128, hence the tolerance of one.
        EXPECT_NEAR(out.at(x, y)[0], besideStep ? atStep : 0, 1) << x << "," << y;
        EXPECT_EQ(out.at(x, y)[3], 255);
      }
  }
}

}  // namespace
