/*
 * Draws through a GL program for a test and works out on the CPU what the pixels should be. The
 * constructor makes the program current, set() and texture() fill its inputs and return the object
 * for chaining, and a draw call renders into whatever framebuffer is bound. The other methods note
 * what they touched in enabledArrays_, maxUnit_ and textures_, from which the destructor cleans
 * up. The free functions sample an image as GL would, turn colours into bytes and report where a
 * read-back picture differs.
 */
#include "support/ProgramDraw.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>

namespace testsupport {

// glUniform calls act on the current program, so no other program may be made current between this
// and the last set() or draw.
ProgramDraw::ProgramDraw(GLuint program) : program_(program) { glUseProgram(program_); }

ProgramDraw::~ProgramDraw() {
  for (GLint location : enabledArrays_) glDisableVertexAttribArray(static_cast<GLuint>(location));
  // Counting down leaves unit 0 active at the end, the state in which texture() and
  // unboundTexture() also leave GL.
  for (int unit = maxUnit_; unit >= 0; --unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  glUseProgram(0);
}

GLint ProgramDraw::uniform(const char* name) {
  const GLint location = glGetUniformLocation(program_, name);
  // GL silently ignores an upload to location -1, so without this check a wrong name would go
  // unnoticed.
  EXPECT_NE(location, -1) << "the program does not read uniform " << name;
  return location;
}

GLint ProgramDraw::attribute(const char* name) {
  const GLint location = glGetAttribLocation(program_, name);
  EXPECT_NE(location, -1) << "the program does not read attribute " << name;
  return location;
}

ProgramDraw& ProgramDraw::set(const char* name, float value) {
  glUniform1f(uniform(name), value);
  return *this;
}

ProgramDraw& ProgramDraw::set(const char* name, const glm::vec4& value) {
  glUniform4fv(uniform(name), 1, glm::value_ptr(value));
  return *this;
}

ProgramDraw& ProgramDraw::set(const char* name, const glm::mat4& value) {
  glUniformMatrix4fv(uniform(name), 1, GL_FALSE, glm::value_ptr(value));
  return *this;
}

GLuint ProgramDraw::makeTexture(const gl::Image& image, GLint filter) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Rows are read as tightly packed whatever was set before: with an alignment of 8, a row 3
  // pixels wide (12 bytes) would be taken as 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  // Only level 0 is uploaded, so the filter must be GL_NEAREST or GL_LINEAR; a mipmap filter would
  // leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  textures_.push_back(tex);
  return tex;
}

ProgramDraw& ProgramDraw::texture(const char* sampler, int unit, const gl::Image& image, GLint filter) {
  // makeTexture() binds to whichever unit is active, so the unit has to be selected first.
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  makeTexture(image, filter);
  glActiveTexture(GL_TEXTURE0);
  maxUnit_ = std::max(maxUnit_, unit);
  glUniform1i(uniform(sampler), unit);
  return *this;
}

ProgramDraw& ProgramDraw::unboundTexture(int unit, const gl::Image& image) {
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  makeTexture(image, GL_NEAREST);
  glActiveTexture(GL_TEXTURE0);
  maxUnit_ = std::max(maxUnit_, unit);
  return *this;
}

void ProgramDraw::drawQuad() {
  // x, y, z, s, t
  static const float kQuad[] = {
      -1.0f, -1.0f, 0.0f, 0.0f, 0.0f,  //
      1.0f,  -1.0f, 0.0f, 1.0f, 0.0f,  //
      -1.0f, 1.0f,  0.0f, 0.0f, 1.0f,  //
      1.0f,  1.0f,  0.0f, 1.0f, 1.0f,  //
  };
  // With no buffer bound, the pointers below are addresses in client memory, not offsets into a
  // buffer object.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, kQuad);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, kQuad + 3);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  enabledArrays_.push_back(0);
  enabledArrays_.push_back(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void ProgramDraw::drawPoints(const std::vector<PointVertex>& points) {
  std::vector<float> data;
  for (const PointVertex& p : points) {
    data.insert(data.end(),
                {p.position.x, p.position.y, p.position.z, p.color.r, p.color.g, p.color.b, p.color.a, p.size});
  }
  const GLint position = attribute("a_pointPosition");
  const GLint color = attribute("a_pointColor");
  const GLint size = attribute("a_pointSize");
  // attribute() has already failed the test; going on would cast -1 to a huge attribute index.
  if (position < 0 || color < 0 || size < 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // GL reads client arrays only at glDrawArrays, so data must stay alive and unchanged until then.
  // Each vertex is 8 floats of 4 bytes, hence the stride of 32, with colour at float 3 and size at
  // float 7.
  glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 32, data.data());
  glVertexAttribPointer(static_cast<GLuint>(color), 4, GL_FLOAT, GL_FALSE, 32, data.data() + 3);
  glVertexAttribPointer(static_cast<GLuint>(size), 1, GL_FLOAT, GL_FALSE, 32, data.data() + 7);
  for (GLint location : {position, color, size}) {
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    enabledArrays_.push_back(location);
  }
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size()));
}

void ProgramDraw::drawLines(const std::vector<LineVertex>& vertices) {
  std::vector<float> data;
  for (const LineVertex& v : vertices) {
    data.insert(data.end(), {v.position.x, v.position.y, v.position.z, v.color.r, v.color.g, v.color.b, v.color.a});
  }
  const GLint position = attribute("a_linePosition");
  const GLint color = attribute("a_lineColor");
  if (position < 0 || color < 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Seven floats per vertex give the stride of 28; as with the points, data must outlive the draw
  // call.
  glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 28, data.data());
  glVertexAttribPointer(static_cast<GLuint>(color), 4, GL_FLOAT, GL_FALSE, 28, data.data() + 3);
  for (GLint location : {position, color}) {
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    enabledArrays_.push_back(location);
  }
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size()));
}

glm::vec4 texel(const gl::Image& image, int x, int y) {
  // Clamping plays the part of CLAMP_TO_EDGE: column -1 reads column 0. The image needs at least
  // one pixel, or the bounds would cross.
  x = std::clamp(x, 0, image.width - 1);
  y = std::clamp(y, 0, image.height - 1);
  const uint8_t* p = image.at(x, y);
  return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

glm::vec4 sampleNearest(const gl::Image& image, glm::vec2 st) {
  // Texel i covers i/width up to (i+1)/width. In an image 4 wide, 0.6 gives 2.4 and so texel 2,
  // while 1.0 gives 4, which texel() clamps to 3.
  return texel(image, static_cast<int>(std::floor(st.x * static_cast<float>(image.width))),
               static_cast<int>(std::floor(st.y * static_cast<float>(image.height))));
}

glm::vec4 sampleLinear(const gl::Image& image, glm::vec2 st) {
  // Texel centres lie at half positions, so the shift makes whole numbers fall on centres. In an
  // image 4 wide, 0.5 gives u = 1.5: texels 1 and 2, mixed half and half. At 0 u is -0.5, and
  // floor gives -1, so both neighbours clamp to texel 0.
  const float u = st.x * static_cast<float>(image.width) - 0.5f;
  const float v = st.y * static_cast<float>(image.height) - 0.5f;
  const int x0 = static_cast<int>(std::floor(u));
  const int y0 = static_cast<int>(std::floor(v));
  const float fx = u - static_cast<float>(x0);
  const float fy = v - static_cast<float>(y0);
  const glm::vec4 bottom = glm::mix(texel(image, x0, y0), texel(image, x0 + 1, y0), fx);
  const glm::vec4 top = glm::mix(texel(image, x0, y0 + 1), texel(image, x0 + 1, y0 + 1), fx);
  return glm::mix(bottom, top, fy);
}

glm::vec2 pixelCentre(int x, int y, int width, int height) {
  // Pixel 0 of 4 gives 0.125, which sampleLinear() maps to exactly texel 0 of an image 4 wide.
  return glm::vec2((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                   (static_cast<float>(y) + 0.5f) / static_cast<float>(height));
}

// Clamping comes before scaling, so 1.2 becomes 255 and not 306; 0.2 becomes 51.
glm::ivec4 toBytes(const glm::vec4& color) { return glm::ivec4(glm::round(glm::clamp(color, 0.0f, 1.0f) * 255.0f)); }

std::string compareImage(const gl::Image& actual, const std::vector<glm::ivec4>& expected, int tolerance) {
  // Checked first because the loop indexes expected by the picture's size.
  if (expected.size() != static_cast<size_t>(actual.width) * static_cast<size_t>(actual.height)) {
    return fmt::format("expected {} pixels, read {}x{}", expected.size(), actual.width, actual.height);
  }
  std::string report;
  int differing = 0;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const uint8_t* got = actual.at(x, y);
      // Expected colours run row by row from y = 0: pixel (1, 2) of a picture 4 wide is element 9.
      const glm::ivec4& want =
          expected[static_cast<size_t>(y) * static_cast<size_t>(actual.width) + static_cast<size_t>(x)];
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - want[c]) <= tolerance;
      if (same) continue;
      // Counting goes on after the sixth line, so with 10 differing pixels the report lists 6 and
      // ends with the total of 10.
      if (++differing <= 6) {
        report += fmt::format("pixel ({}, {}): read ({}, {}, {}, {}), expected ({}, {}, {}, {})\n", x, y, got[0],
                              got[1], got[2], got[3], want[0], want[1], want[2], want[3]);
      }
    }
  }
  if (differing > 6) report += fmt::format("... {} pixels differ in all\n", differing);
  return report;
}

}  // namespace testsupport
