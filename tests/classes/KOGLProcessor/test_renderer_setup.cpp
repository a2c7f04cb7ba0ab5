// The renderer's set-up: program table, binders, geometry, overlay textures, render targets, the
// IO framebuffer and teardown.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

// Texture sizes can only be asked of a GL ES 3.1 context; Mesa gives one for a 2.0 request.
#include <GLES3/gl31.h>

#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLResources.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "support/GlTestFixture.h"

namespace {

using foundation::Idiom;

// Width and height in texels or pixels. The members have no initialisers, so code that passes a
// Size to GL writes Size size{} first; a query that writes nothing then leaves 0x0 rather than
// garbage.
struct Size {
  int width, height;
  bool operator==(const Size&) const = default;
};

// GoogleTest picks this operator up through the namespace of Size, so a failed size check prints
// 640x360 instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << "x" << s.height; }

bool canQueryTextureSize() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  return version && std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2 &&
         (major > 3 || (major == 3 && minor >= 1));
}

// Asks for level 0 of the texture. Callers must have had true from canQueryTextureSize first. The
// query works on the bound texture, so the old binding is saved and put back, and the renderer's
// state is the same after the call.
Size textureSize(GLuint texture) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  Size size{};
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.height);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return size;
}

// Returns the last two numbers of the viewport and checks the first two on the way: a target must
// be drawn from its lower left corner, so an offset viewport fails here even when its size is
// right.
Size viewportSize() {
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  return {viewport[2], viewport[3]};
}

// glGetIntegerv hands names back as signed integers; the cast lets them be compared with the
// GLuint names the renderer stores.
GLuint boundFramebuffer() {
  GLint fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  return static_cast<GLuint>(fbo);
}

// ES has no call that reads a texture directly, so the texture is attached to a temporary
// framebuffer and read from there. Framebuffer 0 is bound afterwards, not the one that was bound
// before, so a test that still needs its target must bind it again.
gl::Image readTexture(GLuint texture, Size size) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl::Image image = gl::readPixelsRGBA(0, 0, size.width, size.height);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return image;
}

// What a program exposes: its active uniforms and attributes with their types. Programs built
// from the same texts have the same signature, so a slot can be checked against its name.
std::set<std::string> signature(GLuint program) {
  // A set makes the result independent of the order in which the driver lists the variables.
  // Uniform locations are left out because the linker is free to choose them, while attribute
  // locations are part of the text because the program build fixes them.
  std::set<std::string> out;
  GLint count = 0;
  char name[128];
  GLint size = 0;
  GLenum type = 0;
  // The count from the link bounds the loop; index i is a position in the active list and not a
  // location, which is why the attribute loop below asks for the location by name.
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    out.insert(fmt::format("uniform {} {}", name, type));
  }
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    out.insert(fmt::format("attribute {} {} at {}", name, type, glGetAttribLocation(program, name)));
  }
  return out;
}

// One renderer for the whole suite: building the 56 programs and their first draws are slow on
// the software renderer.
class RendererSetup : public testsupport::GlTest {
 protected:
  // The constructor creates its GL objects in whatever context is current, so the shared context
  // must be current before the new. It is released again, leaving the thread without a current
  // context until a fixture makes one current.
  static void SetUpTestSuite() {
    ASSERT_TRUE(sharedContext() && sharedContext()->makeCurrent());
    renderer_ = new KOGLRender();
    gl::Context::clearCurrent();
  }
  // Deleting the renderer frees its GL objects only while their context is current, so that comes
  // first. The error check follows the delete, to catch errors raised by the teardown itself.
  static void TearDownTestSuite() {
    ASSERT_TRUE(sharedContext()->makeCurrent());
    delete renderer_;
    renderer_ = nullptr;
    EXPECT_EQ(gl::takeErrors(), "");
    gl::Context::clearCurrent();
  }
  // The renderer outlives the single test, so a preview flag left by the target size test would
  // change the sizes the next test sees. It is reset after the base set-up.
  void SetUp() override {
    GlTest::SetUp();
    r().m_bForPreview = false;
  }
  void TearDown() override {
    // An empty optional takes back the idiom a test has forced; otherwise the forced phone or
    // tablet would carry over into later tests of the process.
    foundation::Device::setIdiom(std::nullopt);
    // Leave the shared context as other tests expect it.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    GlTest::TearDown();
  }
  static KOGLRender& r() { return *renderer_; }

  // Static because GoogleTest makes a new fixture object for each test. Its state carries over
  // from test to test, backing size and target sizes included, so a test that depends on a size
  // sets it itself.
  static KOGLRender* renderer_;
};

KOGLRender* RendererSetup::renderer_ = nullptr;

// Walks the families and compares each filled slot with a fresh build of the program expected
// there. A slot must be non-zero, must not share its object with another slot and must expose the
// same interface as the reference.
TEST_F(RendererSetup, ProgramTableHoldsEachFamilyInItsSlots) {
  struct Family {
    const char* name;
    // A view of the renderer's own array, so families of different lengths fit in one table
    // without copying.
    std::span<const GLuint> slots;
    std::vector<const char*> programs;  // nullptr: the slot stays empty
  };
  const KOGLRender& k = r();
  // The position in each list is the slot index that drawing code uses. Slot 4 of m_programs is a
  // gap, so kCrayonDraw must stay at 5; closing the gap would shift the programs behind it.
  const Family families[] = {
      {"m_programs",
       k.m_programs,
       {"kCommon", "kCommon2", "kRedandBlack", "kRedandBlack2", nullptr, "kCrayonDraw", "kPencilDraw", "kSakura",
        nullptr, nullptr}},
      {"m_progTransform", k.m_progTransform, {"kShader", "kShaderViewTrans", "kShaderTexelZoom"}},
      {"m_progColor", k.m_progColor, {"kGrayRev", "kGray", "kInvert", "kConSatExpWithZoom", "kBgScrape"}},
      {"m_progBlend",
       k.m_progBlend,
       {"kMix", "kMultiply", "kScreen", "kOverlay", "kColorDodge", "kHardLight", "kColor", "kTiltshift_circle",
        "kTiltshift_linear"}},
      {"m_progFusionStep",
       k.m_progFusionStep,
       {"kHDRFinalStep", "kClarityFinalStep", "kFaceObsc", "kHDRStep2", "kHDRStep3"}},
      {"m_progBlur", k.m_progBlur, {"kGauBlur", "kSurfaceBlur", "kMinFilter", "kMaxFilter", "kMotionReductive"}},
      {"m_progSketch", k.m_progSketch, {"kEdgeDetect", "kEdgeDetectStep2", "kHighPass"}},
      {"m_progTexture", k.m_progTexture, {"kMosaic", "kBulbs", "kCartoon", "kCartoon2", "kPosterize", "kAddEdge"}},
      {"m_progDistort",
       k.m_progDistort,
       {"kSimpleBlock", "kSimpleBlock1", "kSimpleBlock3", "kSimpleBlock5", "kGenRawBlock", "kFisheye"}},
      {"m_progFusion", k.m_progFusion, {"kCloneFusion"}},
      {"m_progLayer", k.m_progLayer, {"kNoiseLayer", "kNoiseLinesLayer", "kVignette", "kDots"}},
      {"m_progAction", k.m_progAction, {"kZInvert"}},
      {"m_progBasic", k.m_progBasic, {"kConvolution3by3"}},
  };
  std::set<GLuint> seen;
  int built = 0;
  for (const Family& family : families) {
    // The loop indexes both lists with one counter, so unequal lengths must stop the test before
    // it reads past the end of the shorter one.
    ASSERT_EQ(family.slots.size(), family.programs.size()) << family.name;
    for (size_t i = 0; i < family.slots.size(); ++i) {
      const GLuint slot = family.slots[i];
      const char* program = family.programs[i];
      if (!program) {
        EXPECT_EQ(slot, 0u) << family.name << " " << i << " stays empty";
        continue;
      }
      ++built;
      ASSERT_NE(slot, 0u) << family.name << " " << i << " " << program;
      // Uniform values belong to the program object, so two slots with one object would overwrite
      // each other's settings. The insert reports false when the name was already seen.
      EXPECT_TRUE(seen.insert(slot).second) << family.name << " " << i << " shares a program object";
      // Program names tell nothing about their source, so a second build from the named texts
      // serves as the yardstick. It is deleted in the same round, as the caller owns what the
      // build returns.
      const GLuint reference = KOGLResources::createProgramWithMemShader(program);
      ASSERT_NE(reference, 0u) << program;
      EXPECT_EQ(signature(slot), signature(reference)) << family.name << " " << i << " is not " << program;
      glDeleteProgram(reference);
    }
  }
  // The families add up as 7 + 3 + 5 + 9 + 5 + 5 + 3 + 6 + 6 + 1 + 4 + 1 + 1 = 56, with the three
  // empty slots of m_programs not counted.
  EXPECT_EQ(built, 56);
}

// The binders' uniform sets, as (uniform, field) pairs.
using Binder = void (KOGLRender::*)(GLuint);
// Ties a uniform name to the renderer field that must receive its location. The field is reached
// through a function because some targets are array elements, such as gls_texMsk[1], which a
// pointer to member cannot name.
struct Lookup {
  const char* uniform;
  GLint* (*field)(KOGLRender&);
};
// The lambda captures nothing, so it converts to the plain function pointer in Lookup. It returns
// an address, which lets the test write a stale value as well as read the result.
#define FIELD(name) [](KOGLRender& k) { return &k.name; }
// Checked together with whichever table a case names, so the other tables leave s_texture out.
const std::vector<Lookup> kBasic = {{"s_texture", FIELD(gls_texture)}};
const std::vector<Lookup> kTransform = {{"u_projection", FIELD(glu_projection)},
                                        {"u_modelview", FIELD(glu_modelView)},
                                        {"u_scaleFac", FIELD(glu_scacleFac)},
                                        {"u_tx", FIELD(glu_tx)},
                                        {"u_ty", FIELD(glu_ty)}};
// The uniform and field names do not always match: u_alpha lands in glu_vignetteAlpha, and the
// samplers s_texMsk1, s_texMsk2 and s_texLt1 land in array elements counted from zero.
const std::vector<Lookup> kProgram = {{"u_projection", FIELD(glu_projection)},
                                      {"u_modelview", FIELD(glu_modelView)},
                                      {"u_scaleFac", FIELD(glu_scacleFac)},
                                      {"u_tx", FIELD(glu_tx)},
                                      {"u_ty", FIELD(glu_ty)},
                                      {"u_lwidth", FIELD(glu_lwidth)},
                                      {"u_time", FIELD(glu_time)},
                                      {"s_texMsk1", [](KOGLRender& k) { return &k.gls_texMsk[0]; }},
                                      {"s_texMsk2", [](KOGLRender& k) { return &k.gls_texMsk[1]; }},
                                      {"u_msk1", FIELD(glu_msk1)},
                                      {"s_texLt1", [](KOGLRender& k) { return &k.gls_texCurv[0]; }},
                                      {"u_bri", FIELD(glu_bri)},
                                      {"u_con", FIELD(glu_con)},
                                      {"u_hue", FIELD(glu_hue)},
                                      {"u_sat", FIELD(glu_sat)},
                                      {"u_sat2", FIELD(glu_sat2)},
                                      {"u_alpha", FIELD(glu_vignetteAlpha)}};
// TexelOffsetX and TexelOffsetY carry no u_ prefix in the shaders. The lookup is by exact name, so
// adding the prefix here would give -1.
const std::vector<Lookup> kBlur = {{"u_projection", FIELD(glu_projection)},
                                   {"u_modelview", FIELD(glu_modelView)},
                                   {"TexelOffsetX", FIELD(glu_texelOffsetX)},
                                   {"TexelOffsetY", FIELD(glu_texelOffsetY)},
                                   {"s_texMsk1", [](KOGLRender& k) { return &k.gls_texMsk[0]; }},
                                   {"u_curWeight", FIELD(glu_curWeight)},
                                   {"u_lastWeight", FIELD(glu_lastWeight)},
                                   {"s_texLt1", [](KOGLRender& k) { return &k.gls_texCurv[0]; }},
                                   {"u_lwidth", FIELD(glu_lwidth)},
                                   {"u_tx", FIELD(glu_tx)},
                                   {"u_ty", FIELD(glu_ty)}};
// Three names differ from their fields: u_cen goes to glu_tiltCen, u_radi to glu_tiltRad and
// u_radiGra to glu_tiltRadGrad. Mixing up the last two would still build, which is why the test
// compares locations field by field.
const std::vector<Lookup> kFusionStep = {{"u_projection", FIELD(glu_projection)},
                                         {"u_modelview", FIELD(glu_modelView)},
                                         {"s_texMsk1", [](KOGLRender& k) { return &k.gls_texMsk[0]; }},
                                         {"s_texMsk2", [](KOGLRender& k) { return &k.gls_texMsk[1]; }},
                                         {"s_texLt1", [](KOGLRender& k) { return &k.gls_texCurv[0]; }},
                                         {"u_blendAlpha", FIELD(glu_blendAlpha)},
                                         {"u_cen", FIELD(glu_tiltCen)},
                                         {"u_radi", FIELD(glu_tiltRad)},
                                         {"u_radiGra", FIELD(glu_tiltRadGrad)},
                                         {"u_tx", FIELD(glu_tx)},
                                         {"u_ty", FIELD(glu_ty)},
                                         {"u_sat", FIELD(glu_sat)},
                                         {"u_sat2", FIELD(glu_sat2)},
                                         {"u_time", FIELD(glu_time)}};
// Shares glu_lwidth, glu_tx, glu_ty and glu_time with other tables. Such a field holds the
// location for the program bound last, so values must be uploaded after the bind of the program
// they are meant for.
const std::vector<Lookup> kDistort = {{"u_projection", FIELD(glu_projection)},
                                      {"u_modelview", FIELD(glu_modelView)},
                                      {"u_lwidth", FIELD(glu_lwidth)},
                                      {"u_aspect", FIELD(glu_aspect)},
                                      {"u_tx", FIELD(glu_tx)},
                                      {"u_ty", FIELD(glu_ty)},
                                      {"u_time", FIELD(glu_time)},
                                      {"u_rect", FIELD(glu_rect)}};
#undef FIELD

// Runs a binder on a program and checks each field of its set in both directions: uniforms the
// program reads must have their true location, the others must be -1.
TEST_F(RendererSetup, BindersFindExactlyTheUniformsTheProgramReads) {
  KOGLRender& k = r();
  struct Case {
    const char* program;
    Binder binder;
    GLuint name;
    const std::vector<Lookup>* lookups;
    std::set<std::string> reads;  // of the binder's set, what the program really reads
  } cases[] = {
      {"kShader", &KOGLRender::useProgTransform, k.m_progTransform[0], &kTransform, {"s_texture"}},
      {"kShaderViewTrans",
       &KOGLRender::useProgTransform,
       k.m_progTransform[1],
       &kTransform,
       {"s_texture", "u_projection", "u_modelview"}},
      {"kCommon",
       &KOGLRender::useProgram,
       k.m_programs[0],
       &kProgram,
       {"s_texture", "u_projection", "u_modelview", "s_texLt1", "u_sat", "u_sat2", "u_bri", "u_con", "u_hue",
        "u_time"}},
      {"kSakura",
       &KOGLRender::useProgram,
       k.m_programs[7],
       &kProgram,
       {"s_texture", "u_projection", "u_modelview", "u_time"}},
      {"kVignette",
       &KOGLRender::useProgram,
       k.m_progLayer[2],
       &kProgram,
       {"s_texture", "u_projection", "u_modelview", "u_alpha"}},
      {"kGauBlur", &KOGLRender::useProgBlur, k.m_progBlur[0], &kBlur, {"s_texture", "TexelOffsetX", "TexelOffsetY"}},
      {"kFaceObsc",
       &KOGLRender::useProgFusionStep,
       k.m_progFusionStep[2],
       &kFusionStep,
       {"s_texture", "u_projection", "u_modelview", "s_texMsk1", "s_texLt1"}},
      {"kSimpleBlock",
       &KOGLRender::useProgDistort,
       k.m_progDistort[0],
       &kDistort,
       {"s_texture", "u_lwidth", "u_aspect", "u_tx", "u_ty", "u_time"}},
      {"kGenRawBlock",
       &KOGLRender::useProgDistort,
       k.m_progDistort[4],
       &kDistort,
       {"s_texture", "u_projection", "u_modelview", "u_rect"}},
      // A program that failed to build: nothing current, nothing found, no GL error.
      {"no program", &KOGLRender::useProgram, 0, &kProgram, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // Stale values from an earlier program must be replaced, whatever they were.
    for (const auto* set : {&kBasic, c.lookups}) {
      // 12345 is neither -1 nor the expected location, so a field the binder forgets to write
      // fails in both branches below.
      for (const Lookup& l : *set) *l.field(k) = 12345;
    }
    (k.*c.binder)(c.name);
    // Starts at -1 so that a query that wrote nothing cannot pass for program 0, the value
    // expected in the last case.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), c.name);
    for (const auto* set : {&kBasic, c.lookups}) {
      for (const Lookup& l : *set) {
        const GLint location = *l.field(k);
        // The expected -1 is written out in the other branch instead of being asked from GL. For
        // the case without a program, glGetUniformLocation(0, ...) would itself raise an error and
        // spoil the check at the end of the round.
        if (c.reads.count(l.uniform)) {
          EXPECT_NE(location, -1) << l.uniform;
          EXPECT_EQ(location, glGetUniformLocation(c.name, l.uniform)) << l.uniform << " in the wrong field";
        } else {
          EXPECT_EQ(location, -1) << l.uniform << " is not read by the program";
        }
      }
    }
    EXPECT_EQ(gl::takeErrors(), "");
  }
  // Uploading to a uniform the program lacks does nothing, and is no error.
  k.useProgTransform(k.m_progTransform[0]);
  // kShader reads s_texture alone, so both matrix locations and glu_scacleFac are -1 here, and GL
  // ignores uploads to location -1 without an error. Shared drawing code can therefore upload
  // without asking what the program reads.
  k.setDefaultVexMat();
  glUniform1f(k.glu_scacleFac, 2.0f);
  EXPECT_EQ(gl::takeErrors(), "");
}

TEST_F(RendererSetup, QuadShowsTheTextureUprightThroughBothCopyPrograms) {
  // A tablet at scale 1 gets a target as large as the backing size, so the 8x4 set next is also
  // the size that is drawn and read back.
  foundation::Device::setIdiom(Idiom::Tablet);
  KOGLRender& k = r();
  k.updateBackingSize(8, 4);
  // 2x2 texture, bottom row first: red, green / blue, white.
  gl::Image picture(2, 2);
  // Four RGBA texels. GL takes row 0 as the bottom one, so the first eight bytes are the lower
  // row, and a picture drawn upside down would show blue where red belongs.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::copy(texels, texels + 16, picture.pixels.begin());
  const GLuint texture = makeTexture(picture);
  // With blending on, the result could mix with what was in the target and the exact comparison
  // would fail.
  glDisable(GL_BLEND);
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy == 0 ? "kShader" : "kShaderViewTrans with identity matrices");
    // Grey matches none of the four texels, so a pixel the quad fails to cover cannot be taken for
    // picture content.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    k.bindFrameBufferAtIndex(5, 1.0f);
    k.useProgTransform(k.m_progTransform[static_cast<size_t>(copy)]);
    // kShader reads no matrix, but kShaderViewTrans reads both. Uniforms are zero after linking,
    // and zero matrices would collapse the quad to nothing.
    if (copy == 1) k.setDefaultVexMat();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(k.gls_texture, 0);
    k.drawElements();
    const gl::Image out = gl::readPixelsRGBA(0, 0, 8, 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        // A texel covers 4x2 pixels of the 8x4 target. Pixel (5, 3) gives texel (5 / 4, 3 / 2) =
        // (1, 1), white; pixel (3, 1) gives (0, 0), red.
        const uint8_t* want = picture.at(x / 4, y / 2);
        const uint8_t* got = out.at(x, y);
        ASSERT_EQ(std::vector<int>(got, got + 4), std::vector<int>(want, want + 4)) << x << "," << y;
      }
    }
  }
  // Back to the GL default, because the context is shared and TearDown does not reset the clear
  // colour.
  glClearColor(0, 0, 0, 0);
}

TEST_F(RendererSetup, OverlayPicturesAreLoadedAndShapedForTheFilmLook) {
  const KOGLRender& k = r();
  for (int i = 0; i < 3; ++i) EXPECT_NE(k.m_texNoise[static_cast<size_t>(i)], 0u) << "noise " << i;
  EXPECT_EQ(k.m_texNoise[3], 0u);
  EXPECT_NE(k.m_texVignette[0], 0u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(k.m_texVignette[static_cast<size_t>(i)], 0u);
  // The checks above need names only and run in any context; those below need the texture sizes,
  // so the skip stands between them.
  if (!canQueryTextureSize()) GTEST_SKIP() << "no texture size queries in this context";

  // Noise sprites: black, shaped by alpha alone, clear along the border so the square never shows.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Size size = textureSize(k.m_texNoise[static_cast<size_t>(i)]);
    ASSERT_EQ(size, (Size{64, 64}));
    const gl::Image sprite = readTexture(k.m_texNoise[static_cast<size_t>(i)], size);
    // Maxima over the whole sprite. A colour maximum of 0 proves that every texel is black, and a
    // border maximum of 0 that the whole outer ring is clear, without 4096 separate checks.
    int maxAlpha = 0, borderAlpha = 0, colour = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const uint8_t* p = sprite.at(x, y);
        colour = std::max({colour, int{p[0]}, int{p[1]}, int{p[2]}});
        maxAlpha = std::max(maxAlpha, int{p[3]});
        if (x == 0 || y == 0 || x == 63 || y == 63) borderAlpha = std::max(borderAlpha, int{p[3]});
      }
    }
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(borderAlpha, 0);
    // 160 of 255 is about 63 percent opacity in the darkest texel; a sprite that loaded as fully
    // transparent would pass the two checks above and fail here.
    EXPECT_GE(maxAlpha, 160) << "a speck that shows";
  }

  // Vignette: clear centre, darkening outwards, opaque corners.
  const Size size = textureSize(k.m_texVignette[0]);
  ASSERT_GE(size.width, 128);
  const gl::Image v = readTexture(k.m_texVignette[0], size);
  const int w = size.width, h = size.height;
  EXPECT_EQ(v.at(w / 2, h / 2)[3], 0);
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) EXPECT_GE(v.at(x, y)[3], 250);
  // Below any alpha, so the centre passes at step 0 with its alpha of 0.
  int previous = -1;
  for (int step = 0; step <= 8; ++step) {
    // Walks the diagonal from the centre to the far corner in eight steps, multiplying before
    // dividing so that little is lost. With a width of 256, step 4 gives 128 + 4 * 127 / 8 = 191
    // and step 8 gives 255, the last column; the walk stays inside the picture.
    const int x = w / 2 + step * (w / 2 - 1) / 8, y = h / 2 + step * (h / 2 - 1) / 8;
    EXPECT_EQ(v.at(x, y)[0], 0);
    EXPECT_GE(v.at(x, y)[3], previous) << "step " << step;
    previous = v.at(x, y)[3];
  }
  // The middle of the right edge must lie between the clear centre and the corners of at least
  // 250. The bounds are wide, so the picture may be redrawn as long as the edge is darkened but
  // not closed.
  const int midEdge = v.at(w - 1, h / 2)[3];
  EXPECT_GT(midEdge, 40);
  EXPECT_LT(midEdge, 230);
}

TEST_F(RendererSetup, TargetSizeFollowsIdiomPreviewBackingAndScale) {
  struct Case {
    Idiom idiom;
    bool preview;
    Size backing;
    float scale;
    Size target;
  } cases[] = {
      {Idiom::Phone, false, {1280, 720}, 1, {640, 360}},   {Idiom::Phone, true, {1280, 720}, 1, {320, 180}},
      {Idiom::Phone, false, {1920, 1080}, 1, {960, 540}},  {Idiom::Phone, true, {1920, 1080}, 1, {480, 270}},
      {Idiom::Phone, false, {640, 480}, 1, {640, 480}},    {Idiom::Phone, true, {640, 480}, 1, {320, 240}},
      {Idiom::Phone, false, {1280, 720}, 8, {80, 45}},     {Idiom::Phone, true, {640, 480}, 2, {160, 120}},
      {Idiom::Tablet, false, {1280, 720}, 1, {1280, 720}}, {Idiom::Tablet, true, {1280, 720}, 1, {1280, 720}},
      {Idiom::Tablet, false, {1280, 720}, 8, {160, 90}},   {Idiom::Tablet, false, {1280, 720}, 7, {182, 102}},
      {Idiom::Tablet, true, {1920, 1080}, 2, {960, 540}},
  };
  KOGLRender& k = r();
  const bool sizes = canQueryTextureSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}x{} scale {}", c.idiom == Idiom::Phone ? "phone" : "tablet",
                             c.preview ? "preview" : "main", c.backing.width, c.backing.height, c.scale));
    // Idiom and preview flag must be in place before the bind, which is where the target size is
    // worked out from them.
    foundation::Device::setIdiom(c.idiom);
    k.m_bForPreview = c.preview;
    k.updateBackingSize(static_cast<float>(c.backing.width), static_cast<float>(c.backing.height));
    // The last and the first target, to show that the size rule holds at both ends of the array.
    // The bind must set framebuffer, viewport and texture size together; if the viewport lagged
    // behind, drawing would fill part of the target or run over it.
    for (int target : {6, 0}) {
      k.bindFrameBufferAtIndex(target, c.scale);
      EXPECT_EQ(boundFramebuffer(), k.m_txtFramebuffer[static_cast<size_t>(target)]);
      EXPECT_EQ(viewportSize(), c.target);
      if (sizes) {
        EXPECT_EQ(textureSize(k.m_txtRender[static_cast<size_t>(target)]), c.target);
      }
      std::string why;
      EXPECT_TRUE(gl::boundFramebufferComplete(&why)) << why;
    }
  }
  // Indices 7 and -1 lie just outside the valid range 0 to 6 and must pass without a GL error.
  k.bindFrameBufferAtIndex(7, 1);
  k.bindFrameBufferAtIndex(-1, 1);
  EXPECT_EQ(gl::takeErrors(), "");
}

TEST_F(RendererSetup, BackingSizeRebuildsOnlyOnChangeAndFlagsEachDimension) {
  foundation::Device::setIdiom(Idiom::Tablet);
  KOGLRender& k = r();
  const bool sizes = canQueryTextureSize();
  // Checks the seven targets and the IO texture against one size. Without size queries it returns
  // at once, and the flag and name checks of the test still run.
  auto allTargetsAre = [&](Size size) {
    if (!sizes) return;
    for (int i = 0; i < KOGLRender::kTargetCount; ++i) {
      EXPECT_EQ(textureSize(k.m_txtRender[static_cast<size_t>(i)]), size) << "target " << i;
    }
    EXPECT_EQ(textureSize(k.m_txtRenderIO), size) << "IO";
  };

  // An earlier test may have left 1280x720, and an equal size changes nothing. Going through 2x2
  // makes sure that the next call changes both dimensions and raises both flags.
  k.updateBackingSize(2, 2);
  k.updateBackingSize(1280, 720);
  EXPECT_EQ(k.m_fBackingWidth, 1280.0f);
  EXPECT_EQ(k.m_fBackingHeight, 720.0f);
  EXPECT_TRUE(k.m_bBackingWidth);
  EXPECT_TRUE(k.m_bBackingHeight);
  // Creating the targets binds one framebuffer after another; the default one must be bound at the
  // end, so that later drawing does not land in the last target.
  EXPECT_EQ(boundFramebuffer(), 0u);
  allTargetsAre({1280, 720});

  // Shrink target 6 by a bind; re-creating it would bring it back to the full size.
  k.bindFrameBufferAtIndex(6, 2);
  // Copies of the arrays, not references, so the old names are still there to compare with after
  // the calls below.
  const auto framebuffers = k.m_txtFramebuffer;
  const auto textures = k.m_txtRender;
  const GLuint io = k.m_txtFramebufferIO;
  // Runs with both flag values, because a call with the same size must neither raise nor clear
  // them.
  for (bool flags : {false, true}) {
    k.m_bBackingWidth = flags;
    k.m_bBackingHeight = flags;
    k.updateBackingSize(1280, 720);
    EXPECT_EQ(k.m_bBackingWidth, flags);
    EXPECT_EQ(k.m_bBackingHeight, flags);
    EXPECT_EQ(k.m_txtFramebuffer, framebuffers);
    EXPECT_EQ(k.m_txtRender, textures);
    EXPECT_EQ(k.m_txtFramebufferIO, io);
    if (sizes) {
      // Equal names alone prove little, since GL may hand a freed name out again at once. The
      // reduced size, 1280 / 2 by 720 / 2, would be lost in a rebuild, so it shows that the
      // texture is the same one.
      EXPECT_EQ(textureSize(k.m_txtRender[6]), (Size{640, 360})) << "target 6 was made anew";
    }
  }

  // The flags are lowered by hand, so that one seen raised afterwards must come from the next
  // call.
  k.m_bBackingWidth = false;
  k.m_bBackingHeight = false;
  // The height alone changes, from 720 to 480. One flag goes up, yet the targets are rebuilt in
  // full: target 6, reduced above, is back at 1280x480.
  k.updateBackingSize(1280, 480);
  EXPECT_FALSE(k.m_bBackingWidth);
  EXPECT_TRUE(k.m_bBackingHeight);
  allTargetsAre({1280, 480});

  k.m_bBackingHeight = false;
  k.updateBackingSize(640, 480);
  EXPECT_TRUE(k.m_bBackingWidth);
  EXPECT_FALSE(k.m_bBackingHeight);
  allTargetsAre({640, 480});
}

TEST_F(RendererSetup, TargetsAreLinearClampedAndTheIOFramebufferIsCompleteAtTheBackingSize) {
  KOGLRender& k = r();
  // Two different sizes in a row make sure that the second call rebuilds, whatever size was left
  // before, so the settings checked are those of newly made textures.
  k.updateBackingSize(1280, 720);
  k.updateBackingSize(320, 240);
  std::set<GLuint> textures(k.m_txtRender.begin(), k.m_txtRender.end());
  textures.insert(k.m_txtRenderIO);
  // Seven targets and one IO texture. The set drops duplicates, so a texture used twice would
  // leave fewer than 8.
  EXPECT_EQ(textures.size(), 8u) << "every target and the IO framebuffer have a texture of their own";
  for (GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    // The GL default for this filter uses mipmaps, and a texture with just level 0 would then be
    // incomplete and sample as black. Clamping matters as well: ES 2.0 does not sample sizes such
    // as 320x240, which are not powers of two, with the default repeat.
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, k.m_txtFramebufferIO);
  std::string why;
  EXPECT_TRUE(gl::boundFramebufferComplete(&why)) << why;
  GLint attached = 0;
  // The attachment query looks at the bound framebuffer, so the bind above must stay in force up
  // to here. It proves that the framebuffer draws into m_txtRenderIO and not merely into some
  // complete attachment.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), k.m_txtRenderIO);
  if (canQueryTextureSize()) {
    EXPECT_EQ(textureSize(k.m_txtRenderIO), (Size{320, 240}));
  }
}

TEST_F(RendererSetup, IncompleteTargetsAreLoggedAndSetUpGoesOn) {
  KOGLRender& k = r();
  // A workable size set before the capture starts: the next call is then a real change, and
  // messages from this one are not counted.
  k.updateBackingSize(64, 64);
  foundation::LogCapture capture;
  k.updateBackingSize(0, 64);  // zero-sized attachments cannot be complete
  glBindFramebuffer(GL_FRAMEBUFFER, k.m_txtFramebuffer[0]);
  // The status is asked from target 0 instead of being written into the test, as the messages
  // carry the driver's own value in hexadecimal.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  ASSERT_NE(status, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  const auto messages = capture.messages();
  // One message per target, seven in all, shows that the loop goes on after the first failure; the
  // single message below shows that the IO framebuffer is still tried after them.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), fmt::format("failed to make complete txt fbo {:x}", status)),
            7);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), fmt::format("failed to makefbo {:x}", status)), 1);
  for (GLuint fbo : k.m_txtFramebuffer) EXPECT_NE(fbo, 0u);
  EXPECT_NE(k.m_txtFramebufferIO, 0u);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The shared renderer must not be left with zero-sized targets, so a drawable size is restored
  // for the tests that follow.
  k.updateBackingSize(64, 64);
}

TEST_F(RendererSetup, BlurOffsetsInSinglePrecision) {
  KOGLRender& k = r();
  k.updateBackingSize(1280, 720);
  // Hexadecimal floats give the exact bits, and EXPECT_EQ allows no tolerance, so doing the sum in
  // double or in another order can fail. For f = 1, 1 / 1280 = 0.00078125 grows to about
  // 0.00091146. Doubling f changes just the exponent, hence the same digits in both rows.
  struct Case {
    float f, x, y;
  } cases[] = {
      // 1 / (1280 / f) and 1 / (720 / f), each then plus itself times 0.16666657, rounded to
      // float at every step.
      {1, 0x1.dddddcp-11f, 0x1.a8c536p-10f},
      {2, 0x1.dddddcp-10f, 0x1.a8c536p-9f},
  };
  for (const Case& c : cases) {
    k.updateBlurOffset(c.f);
    EXPECT_EQ(k.m_fTexelOffsetX, c.x) << "f = " << c.f;
    EXPECT_EQ(k.m_fTexelOffsetY, c.y) << "f = " << c.f;
  }
}

// Reads the shared renderer and not a new one, so the two atomics hold their creation values just
// as long as no other test of this suite changes them.
TEST_F(RendererSetup, CreationDefaultsAndBuffers) {
  const KOGLRender& k = r();
  EXPECT_EQ(k.m_shScacleFac.load(), 1.0f);
  EXPECT_TRUE(k.m_bShScacleFac.load());
  // A generated name counts as a buffer only after its first bind, so this also shows that the
  // buffers were really set up.
  for (GLuint buffer : k.m_vboIds) EXPECT_TRUE(glIsBuffer(buffer)) << buffer;
  // Sizes in bytes, in the order of m_vboIds. The second buffer holds indices and must be bound to
  // the element target; the last two are rewritten while drawing, hence the dynamic usage expected
  // below.
  const GLint expected[4] = {480, 72, 256, 224};
  const GLenum targets[4] = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_ARRAY_BUFFER};
  const GLint usage[4] = {GL_STATIC_DRAW, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW};
  for (size_t i = 0; i < 4; ++i) {
    glBindBuffer(targets[i], k.m_vboIds[i]);
    GLint value = 0;
    glGetBufferParameteriv(targets[i], GL_BUFFER_SIZE, &value);
    EXPECT_EQ(value, expected[i]) << "buffer " << i;
    glGetBufferParameteriv(targets[i], GL_BUFFER_USAGE, &value);
    EXPECT_EQ(value, usage[i]) << "buffer " << i;
  }
}

// Uses a renderer of its own, since the shared one must survive until the suite ends.
TEST_F(RendererSetup, TeardownDeletesEverythingOnlyWhereItsContextIsCurrent) {
  auto renderer = std::make_unique<KOGLRender>();
  renderer->updateBackingSize(32, 16);
  // The names are copied first, because teardown sets the renderer's fields to zero and they could
  // not be asked about afterwards.
  std::vector<GLuint> framebuffers(renderer->m_txtFramebuffer.begin(), renderer->m_txtFramebuffer.end());
  framebuffers.push_back(renderer->m_txtFramebufferIO);
  std::vector<GLuint> textures(renderer->m_txtRender.begin(), renderer->m_txtRender.end());
  textures.push_back(renderer->m_txtRenderIO);
  // Empty slots are passed over: 0 is not a texture for glIsTexture and would fail the check that
  // everything is alive.
  for (GLuint t : renderer->m_texNoise)
    if (t) textures.push_back(t);
  textures.push_back(renderer->m_texVignette[0]);
  std::vector<GLuint> programs;
  for (GLuint p : renderer->m_programs)
    if (p) programs.push_back(p);
  programs.push_back(renderer->m_progLayer[2]);
  programs.push_back(renderer->m_progBasic[0]);
  const auto buffers = renderer->m_vboIds;

  // Called before and after teardown. The first call proves that the names are real objects,
  // without which their absence later would mean nothing.
  auto allAlive = [&](bool alive) {
    for (GLuint f : framebuffers) EXPECT_EQ(glIsFramebuffer(f) == GL_TRUE, alive) << "framebuffer " << f;
    for (GLuint t : textures) EXPECT_EQ(glIsTexture(t) == GL_TRUE, alive) << "texture " << t;
    for (GLuint p : programs) EXPECT_EQ(glIsProgram(p) == GL_TRUE, alive) << "program " << p;
    for (GLuint b : buffers) EXPECT_EQ(glIsBuffer(b) == GL_TRUE, alive) << "buffer " << b;
  };
  allAlive(true);

  // Elsewhere the names would mean nothing, or other objects: they are left alone.
  foundation::LogCapture capture;
  // A context is current per thread, so the new thread has none and the teardown must refuse and
  // log it. The join comes before the messages are read, so the threads do not overlap.
  std::thread([&] { renderer->destroyGPUResource(); }).join();
  EXPECT_FALSE(capture.messages().empty());
  allAlive(true);

  // The same call on the thread whose context is current now deletes the objects, which also shows
  // that the refused attempt did not mark the renderer as torn down.
  renderer->destroyGPUResource();
  allAlive(false);
  EXPECT_EQ(renderer->m_txtFramebufferIO, 0u);
  renderer.reset();  // a second teardown does nothing
  EXPECT_EQ(gl::takeErrors(), "");

  // Made where no context is current, a renderer has no GL objects and goes quietly.
  std::thread([] {
    // The orphan is built and destroyed inside the thread, so both its constructor and its
    // destructor run without a context. Its fields must be 0 and not leftover memory, since
    // teardown reads them.
    KOGLRender orphan;
    EXPECT_EQ(orphan.m_programs[0], 0u);
    EXPECT_EQ(orphan.m_vboIds[0], 0u);
  }).join();
}

}  // namespace
