// The film overlay of filter 3: the pulsing vignette, noise specks and scratch lines, drawn with
// chances from the renderer's random source.
#include <stdlib.h>  // arc4random

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "KOGLRender.h"
#include "KOGLRenderInternal.h"

namespace {

constexpr int kPointCount = 8;        // noise specks per overlay frame
constexpr int kPointFloats = 8;       // x, y, z, r, g, b, a, size
constexpr int kLineVertexCount = 8;   // 4 scratches of 2 vertices
constexpr int kLineVertexFloats = 7;  // x, y, z, r, g, b, a
constexpr GLsizei kPointStride = kPointFloats * sizeof(GLfloat);
constexpr GLsizei kLineStride = kLineVertexFloats * sizeof(GLfloat);
// The unit of the speck texture.
constexpr int kNoiseTextureUnit = 5;

using kogl::byteOffset;

// The grey of a speck or a scratch from one random value: 1 - ((r mod 10) - 8) in unsigned
// 32-bit arithmetic. Remainder 8 gives white (1), 9 gives black (0), and 0 to 7 wrap round to
// about -4.29e9, which the overlay shaders (in high precision) draw as black. The look of the
// film overlay has always come from this, so it stays.
float noiseGrey(uint32_t r) {
  const uint32_t v = r % 10u - 8u;
  return 1.0f - static_cast<float>(v);
}

// The vignette's pulse speed, 2.0 to 11.9.
float pulseSpeed(uint32_t r) { return static_cast<float>(r % 100u) / 10.0f + 2.0f; }

// The overlay's colours go over the picture by their alpha; the picture's own alpha stays 1, so
// the recorded frame, the preview and a snapshot of it stay opaque.
void blendOverPicture() {
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
}

}  // namespace

uint32_t KSystemRandom() { return arc4random(); }

uint32_t KOGLRender::nextRandom() { return m_randomSource ? m_randomSource() : KSystemRandom(); }

void KOGLRender::drawVignette() {
  useProgram(m_progLayer[2]);
  glUniformMatrix4fv(glu_projection, 1, GL_FALSE, kogl::kIdentity);

  // The pulse: the scale breathes between 1 and a maximum drawn anew at every top, with a speed
  // that grows a little every frame and is drawn anew at both ends.
  m_fScaleSpeed += 0.1f;
  const double step = static_cast<double>(m_fScaleSpeed) * 0.001;
  m_fScaleCur = static_cast<float>(m_bZoomIn ? m_fScaleCur + step : m_fScaleCur - step);
  if (m_fScaleCur > m_fScaleMax) {
    m_bZoomIn = false;
    m_fScaleCur = m_fScaleMax;
    m_fScaleMax = static_cast<float>(nextRandom() % 10u) / 100.0f + 1.01f;
    m_fScaleSpeed = pulseSpeed(nextRandom());
  } else if (m_fScaleCur <= 1.0f) {
    m_bZoomIn = true;
    m_fScaleCur = 1.0f;
    m_fScaleSpeed = pulseSpeed(nextRandom());
  }
  const glm::mat4 modelView = glm::scale(glm::mat4(1.0f), glm::vec3(m_fScaleCur, m_fScaleCur, 1.0f));
  glUniformMatrix4fv(glu_modelView, 1, GL_FALSE, glm::value_ptr(modelView));

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texVignette[0]);
  glUniform1i(gls_texture, 0);
  glUniform1f(glu_vignetteAlpha, 1.0f);
  blendOverPicture();
  drawElements();
}

void KOGLRender::genNoiseData() {
  const auto coordinate = [this] { return static_cast<float>(nextRandom() % 1000u) / 400.0f - 1.25f; };
  for (int i = 0; i < kPointCount; ++i) {
    float* p = &m_particleData[static_cast<size_t>(i * kPointFloats)];
    p[0] = coordinate();
    p[1] = coordinate();
    p[2] = coordinate();
    p[3] = p[4] = p[5] = noiseGrey(nextRandom());
    p[6] = static_cast<float>(nextRandom() % 70u) / 100.0f;
    p[7] = static_cast<float>(nextRandom() % 10u) / 10.0f * 40.0f;
  }
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[2]);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof m_particleData, m_particleData.data());
}

void KOGLRender::genRandomLinesData() {
  const auto unit = [](uint32_t r) { return static_cast<float>(r % 1000u) / 500.0f - 1.0f; };
  for (int i = 0; i < kLineVertexCount; ++i) {
    float* v = &m_linesData[static_cast<size_t>(i * kLineVertexFloats)];
    const uint32_t r0 = nextRandom();
    if (i % 2 == 0) {
      // A scratch starts: where it is, its grey and how strong.
      const uint32_t r1 = nextRandom();
      const uint32_t r2 = nextRandom();
      const uint32_t r3 = nextRandom();
      const uint32_t r4 = nextRandom();
      v[0] = unit(r0);
      v[2] = unit(r1);
      v[3] = v[4] = v[5] = noiseGrey(r2);
      v[6] = static_cast<float>(r3 % 10u) / 20.0f;
      v[1] = unit(r4);
    } else {
      // It ends straight below or above: the same x, grey and strength, 0.5 to 1.48 longer in y.
      const float* start = v - kLineVertexFloats;
      for (int k = 0; k < kLineVertexFloats; ++k) v[k] = start[k];
      v[1] = start[1] + static_cast<float>(r0 % 50u) / 50.0f + 0.5f;
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[3]);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof m_linesData, m_linesData.data());
}

void KOGLRender::useNoiseProg() {
  const GLuint program = m_progLayer[0];
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[2]);
  const KOGLProgramLocations& l = m_programTable.locations(program);
  gls_pointTexture = l.s_pointTexture;
  gla_pointPosition = l.a_pointPosition;
  gla_pointSize = l.a_pointSize;
  gla_pointColor = l.a_pointColor;
  glUseProgram(program);
  if (gla_pointPosition >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(gla_pointPosition));
    glVertexAttribPointer(static_cast<GLuint>(gla_pointPosition), 3, GL_FLOAT, GL_FALSE, kPointStride, byteOffset(0));
  }
  if (gla_pointColor >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(gla_pointColor));
    glVertexAttribPointer(static_cast<GLuint>(gla_pointColor), 4, GL_FLOAT, GL_FALSE, kPointStride,
                          byteOffset(3 * sizeof(GLfloat)));
  }
  if (gla_pointSize >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(gla_pointSize));
    glVertexAttribPointer(static_cast<GLuint>(gla_pointSize), 1, GL_FLOAT, GL_FALSE, kPointStride,
                          byteOffset(7 * sizeof(GLfloat)));
  }
}

void KOGLRender::useRandomLinesProg() {
  const GLuint program = m_progLayer[1];
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[3]);
  const KOGLProgramLocations& l = m_programTable.locations(program);
  gla_linePosition = l.a_linePosition;
  gla_lineColor = l.a_lineColor;
  glUseProgram(program);
  if (gla_linePosition >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(gla_linePosition), 3, GL_FLOAT, GL_FALSE, kLineStride, byteOffset(0));
    glEnableVertexAttribArray(static_cast<GLuint>(gla_linePosition));
  }
  if (gla_lineColor >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(gla_lineColor), 4, GL_FLOAT, GL_FALSE, kLineStride,
                          byteOffset(3 * sizeof(GLfloat)));
    glEnableVertexAttribArray(static_cast<GLuint>(gla_lineColor));
  }
}

// The point and line programs get their attribute locations from the linker, and an array left
// enabled there would be read past its buffer by the next quad draw.
void KOGLRender::disableArrays(std::initializer_list<GLint> locations) {
  for (GLint location : locations) {
    if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
}

void KOGLRender::drawNoise() {
  if (nextRandom() % 3u == 1u) {
    genNoiseData();
    useNoiseProg();
    glActiveTexture(GL_TEXTURE0 + kNoiseTextureUnit);
    glBindTexture(GL_TEXTURE_2D, m_texNoise[nextRandom() % 3u]);
    glUniform1i(gls_pointTexture, kNoiseTextureUnit);
    blendOverPicture();
    glDrawArrays(GL_POINTS, 0, kPointCount);
    disableArrays({gla_pointPosition, gla_pointColor, gla_pointSize});
    // Target binds land on the active unit, which is unit 0 everywhere else.
    glActiveTexture(GL_TEXTURE0);
  }
  if (nextRandom() % 3u == 1u) {
    genRandomLinesData();
    useRandomLinesProg();
    // Over the vignette, which switched blending on already; said again so the lines blend
    // whatever ran before.
    blendOverPicture();
    glLineWidth(1.0f);
    glDrawArrays(GL_LINES, 0, kLineVertexCount);
    disableArrays({gla_linePosition, gla_lineColor});
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The overlay is the only blended draw: every other pass covers its target with opaque
  // colour, and without blending it neither pays for it nor depends on its sources' alpha.
  glDisable(GL_BLEND);
}
