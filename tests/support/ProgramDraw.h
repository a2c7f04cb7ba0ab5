#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <map>
#include <string>
#include <vector>

#include "classes/KOGLProcessor/KOGLResources.h"
#include "platform/gl/Pixels.h"

namespace testsupport {

// Builds a program of the embedded shader library once per test binary and keeps it for the
// binary's life: the software renderer turns a program into machine code at its first draw,
// which is slow, so programs are shared between tests. Fails the current test and returns 0 when the program does not
// build. Needs the shared test context current. Inline so that only binaries linking the engine library pull in the
// program builder.
inline GLuint sharedProgram(const std::string& name) {
  static std::map<std::string, GLuint> built;
  auto found = built.find(name);
  if (found == built.end()) found = built.emplace(name, KOGLResources::createProgramWithMemShader(name)).first;
  EXPECT_NE(found->second, 0u) << "program " << name << " did not build";
  return found->second;
}

// One draw through a program: makes it current, uploads uniforms and binds textures by name,
// and draws. A named uniform or attribute that the program does not read is a test failure, so
// a misspelt or optimised-away name shows up at once. Textures made from images are deleted
// with the object; texture units and attribute arrays are reset then, too.
class ProgramDraw {
 public:
  explicit ProgramDraw(GLuint program);
  ~ProgramDraw();
  ProgramDraw(const ProgramDraw&) = delete;
  ProgramDraw& operator=(const ProgramDraw&) = delete;

  ProgramDraw& set(const char* uniform, float value);
  ProgramDraw& set(const char* uniform, const glm::vec4& value);
  // Uploaded as GL expects it from the engine: column-major, without transposition.
  ProgramDraw& set(const char* uniform, const glm::mat4& value);

  // Makes a texture of the image (rows bottom first), CLAMP_TO_EDGE with the given filter, binds
  // it to the unit and points the sampler at that unit.
  ProgramDraw& texture(const char* sampler, int unit, const gl::Image& image, GLint filter = GL_NEAREST);
  // Binds a texture to a unit without naming a sampler: for inputs the program must ignore.
  ProgramDraw& unboundTexture(int unit, const gl::Image& image);

  // A quad over the whole viewport: positions (-1,-1) to (1,1) at z 0 on attribute 0 and
  // texture coordinates (0,0) to (1,1) on attribute 1, interleaved as the renderer feeds them
  // (3 + 2 floats, stride 20 bytes).
  void drawQuad();

  struct PointVertex {
    glm::vec3 position;  // clip space, w = 1
    glm::vec4 color;
    float size;  // pixels
  };
  // GL_POINTS through a program with a_pointPosition, a_pointColor and a_pointSize, laid out as
  // the renderer's point buffer (3 + 4 + 1 floats, stride 32 bytes).
  void drawPoints(const std::vector<PointVertex>& points);

  struct LineVertex {
    glm::vec3 position;  // clip space, w = 1
    glm::vec4 color;
  };
  // GL_LINES (pairs of vertices) through a program with a_linePosition and a_lineColor, laid out
  // as the renderer's line buffer (3 + 4 floats, stride 28 bytes).
  void drawLines(const std::vector<LineVertex>& vertices);

 private:
  GLint uniform(const char* name);
  GLint attribute(const char* name);
  GLuint makeTexture(const gl::Image& image, GLint filter);

  GLuint program_;
  std::vector<GLuint> textures_;
  std::vector<GLint> enabledArrays_;
  int maxUnit_ = 0;
};

// CPU twins of GL's texture sampling for reference computations: RGBA in 0..1 at texture
// coordinate st, CLAMP_TO_EDGE, rows bottom first as uploaded.
glm::vec4 texel(const gl::Image& image, int x, int y);
glm::vec4 sampleNearest(const gl::Image& image, glm::vec2 st);
glm::vec4 sampleLinear(const gl::Image& image, glm::vec2 st);

// The texture coordinate at the centre of pixel (x, y) of a width x height viewport covered by
// the quad of drawQuad().
glm::vec2 pixelCentre(int x, int y, int width, int height);

// A colour as an 8-bit target stores it: clamped to 0..1 and rounded.
glm::ivec4 toBytes(const glm::vec4& color);

// Compares a read-back picture with expected colours per channel within `tolerance` levels;
// returns "" when all match, else a description of the first few differing pixels.
std::string compareImage(const gl::Image& actual, const std::vector<glm::ivec4>& expected, int tolerance);

}  // namespace testsupport
