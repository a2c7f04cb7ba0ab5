// The embedded shader registry and program building.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "classes/KOGLProcessor/EmbeddedShaderTexts.h"
#include "classes/KOGLProcessor/KOGLResources.h"
#include "platform/foundation/Log.h"
#include "platform/gl/MemoryFiles.h"
#include "support/GlTestFixture.h"

namespace {

// The programs the renderer builds, in their families' order, and those only registered.
const std::vector<std::string> kBuiltPrograms = {"kCommon",
                                                 "kCommon2",
                                                 "kRedandBlack",
                                                 "kRedandBlack2",
                                                 "kCrayonDraw",
                                                 "kPencilDraw",
                                                 "kSakura",
                                                 "kShader",
                                                 "kShaderViewTrans",
                                                 "kShaderTexelZoom",
                                                 "kGrayRev",
                                                 "kGray",
                                                 "kInvert",
                                                 "kConSatExpWithZoom",
                                                 "kBgScrape",
                                                 "kMix",
                                                 "kMultiply",
                                                 "kScreen",
                                                 "kOverlay",
                                                 "kColorDodge",
                                                 "kHardLight",
                                                 "kColor",
                                                 "kTiltshift_circle",
                                                 "kTiltshift_linear",
                                                 "kHDRFinalStep",
                                                 "kClarityFinalStep",
                                                 "kFaceObsc",
                                                 "kHDRStep2",
                                                 "kHDRStep3",
                                                 "kGauBlur",
                                                 "kSurfaceBlur",
                                                 "kMinFilter",
                                                 "kMaxFilter",
                                                 "kMotionReductive",
                                                 "kEdgeDetect",
                                                 "kEdgeDetectStep2",
                                                 "kHighPass",
                                                 "kMosaic",
                                                 "kBulbs",
                                                 "kCartoon",
                                                 "kCartoon2",
                                                 "kPosterize",
                                                 "kAddEdge",
                                                 "kSimpleBlock",
                                                 "kSimpleBlock1",
                                                 "kSimpleBlock3",
                                                 "kSimpleBlock5",
                                                 "kGenRawBlock",
                                                 "kFisheye",
                                                 "kNoiseLayer",
                                                 "kNoiseLinesLayer",
                                                 "kVignette",
                                                 "kDots",
                                                 "kCloneFusion",
                                                 "kZInvert",
                                                 "kConvolution3by3"};
// Their texts are in the registry, but no renderer slot uses them. A program that gains a slot
// moves to the list above, and the count of 56 changes in both test files.
const std::vector<std::string> kRegisteredOnly = {"kBgScrape2", "kNoiseLayerTest", "kShaderHDR"};

// Looks up both stages of each program by name, the way the build finds them, and checks that the
// text is complete and can be used as a C string.
TEST(ShaderRegistry, HoldsTwoWholeZeroTerminatedTextsPerProgram) {
  ASSERT_EQ(kBuiltPrograms.size(), 56u);
  // 56 built and 3 registered programs make 59, with two stages each 118. A text added without its
  // partner or without an entry in these lists breaks the sum.
  EXPECT_EQ(kEmbeddedShaderTextCount, 118u);
  std::vector<std::string> all = kBuiltPrograms;
  all.insert(all.end(), kRegisteredOnly.begin(), kRegisteredOnly.end());
  for (const std::string& program : all) {
    for (const char* suffix : {".vsh", ".fsh"}) {
      gl::ResourceFile file(program + suffix);
      ASSERT_TRUE(file.isMemoryFile()) << program << suffix;
      // Stops the test here, as strlen on a null pointer would crash it.
      ASSERT_NE(file.dataPtr(), nullptr);
      // strlen stops at the first zero byte. Equality therefore shows two things: no zero inside
      // the text, which would cut the shader short, and one directly behind it that the size does
      // not count.
      EXPECT_EQ(std::strlen(file.dataPtr()), file.size()) << program << suffix;
      EXPECT_GT(file.size(), 0u);
    }
  }
}

// One near miss per kind: wrong case, missing suffix, trailing space. A loose match would hide a
// misspelt program name that should fail in the build.
TEST(ShaderRegistry, NamesCompareExactly) {
  EXPECT_TRUE(gl::ResourceFile("kCommon.vsh").isMemoryFile());
  EXPECT_FALSE(gl::ResourceFile("kcommon.vsh").isMemoryFile());
  EXPECT_FALSE(gl::ResourceFile("kCommon").isMemoryFile());
  EXPECT_FALSE(gl::ResourceFile("kCommon.vsh ").isMemoryFile());
}

using ShaderBuild = testsupport::GlTest;

TEST_F(ShaderBuild, MissingStagesGiveZeroWithTheirMessage) {
  static const char kVertex[] = "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";
  // sizeof counts the closing zero of the literal, so one is taken off to register the text alone.
  // The array is static, so its bytes stay valid for as long as they are registered.
  gl::MemoryFiles::registerFile("kOnlyVertex.vsh", kVertex, sizeof kVertex - 1);
  struct Case {
    const char* program;
    const char* message;
  } cases[] = {
      {"kNoSuchProgram", "Failed to compile vertex shader"},
      {"kcommon", "Failed to compile vertex shader"},
      {"kOnlyVertex", "Failed to compile fragment shader"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that the message of the first case cannot satisfy the
    // second, which expects the same words.
    foundation::LogCapture capture;
    EXPECT_EQ(KOGLResources::createProgramWithMemShader(c.program), 0u) << c.program;
    EXPECT_TRUE(capture.contains(c.message)) << c.program;
  }
  // The registry outlives the test, so the entry is removed to keep the name from showing up in
  // later ones.
  gl::MemoryFiles::unregisterFile("kOnlyVertex.vsh");
}

TEST_F(ShaderBuild, BrokenTextFailsToCompileAndLeavesTheOutPointer) {
  static const char kBroken[] = "void main() { this is not glsl }\n";
  gl::MemoryFiles::registerFile("kBroken.vsh", kBroken, sizeof kBroken - 1);
  GLuint shader = 0;
  // The name goes in without a suffix; the stage argument decides that kBroken.vsh is read. After
  // the failed compile the caller must see 0 and not the name of a shader that is of no use.
  EXPECT_FALSE(KOGLResources::compileShaderAssem(&shader, GL_VERTEX_SHADER, "kBroken"));
  EXPECT_EQ(shader, 0u);
  // 77 is a marker. When the text is not found, the function returns false before it writes to the
  // pointer, so a caller must go by the return value and not expect the variable to be cleared.
  GLuint untouched = 77;
  EXPECT_FALSE(KOGLResources::compileShaderAssem(&untouched, GL_VERTEX_SHADER, "kAbsent"));
  EXPECT_EQ(untouched, 77u);
  gl::MemoryFiles::unregisterFile("kBroken.vsh");
}

TEST_F(ShaderBuild, LinkFailureIsReportedWithTheProgramName) {
  // Both stages compile, but the fragment stage reads a varying the vertex stage never writes
  // with a different type, which the linker must refuse.
  static const char kVertex[] =
      "attribute vec4 a_position;\nvarying vec3 v_x;\nvoid main() { v_x = a_position.xyz; gl_Position = a_position; "
      "}\n";
  // Fragment shaders in ES have no default float precision. Without the first line this stage
  // would fail to compile, and the test would no longer reach the linker.
  static const char kFragment[] =
      "precision highp float;\nvarying vec2 v_x;\nvoid main() { gl_FragColor = vec4(v_x, 0.0, 1.0); }\n";
  gl::MemoryFiles::registerFile("kMismatch.vsh", kVertex, sizeof kVertex - 1);
  gl::MemoryFiles::registerFile("kMismatch.fsh", kFragment, sizeof kFragment - 1);
  foundation::LogCapture capture;
  EXPECT_EQ(KOGLResources::createProgramWithMemShader("kMismatch"), 0u);
  // Checks the fixed start of the message; the text behind it can then change without breaking the
  // test.
  EXPECT_TRUE(capture.contains("Failed to link program: "));
  gl::MemoryFiles::unregisterFile("kMismatch.vsh");
  gl::MemoryFiles::unregisterFile("kMismatch.fsh");
}

// Builds the full list and holds the programs until the end. Deleting each one straight away would
// let GL give out the same name again, and the set would come out smaller than 56 although nothing
// was wrong.
TEST_F(ShaderBuild, EveryRendererProgramBuildsToItsOwnObject) {
  std::set<GLuint> names;
  for (const std::string& program : kBuiltPrograms) {
    const GLuint name = KOGLResources::createProgramWithMemShader(program);
    EXPECT_NE(name, 0u) << program;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), kBuiltPrograms.size());
  for (GLuint name : names) glDeleteProgram(name);
}

TEST_F(ShaderBuild, BuildingTwiceGivesTwoProgramsWithFixedAttributeLocations) {
  // A second build with the same name makes a new object instead of returning the first, so each
  // result belongs to its caller and must be deleted separately.
  const GLuint first = KOGLResources::createProgramWithMemShader("kCommon");
  const GLuint second = KOGLResources::createProgramWithMemShader("kCommon");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  for (GLuint program : {first, second}) {
    // With position at 0 and texture coordinate at 1 in every program, one vertex set-up serves
    // them all. If the linker chose the locations, the arrays would have to be set up again after
    // each program change.
    EXPECT_EQ(glGetAttribLocation(program, "a_position"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "a_texCoord"), 1);
    GLint attached = -1;
    // A shader that is still attached stays in memory until its program goes, even after
    // glDeleteShader. A count of 0 shows that both stages were detached after linking.
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0) << "shaders do not outlive the build";
    glDeleteProgram(program);
  }
}

}  // namespace
