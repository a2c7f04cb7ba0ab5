// The colour filter pass and its hue matrix.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "KOGLRender.h"

void KOGLRender::renderMovieEffect() { drawColourPass(currentFrame()); }

void KOGLRender::drawColourPass(const KOGLFrame& frame) {
  bindFinalTarget(frame);
  useProgram(m_programs[0]);
  setFlipAndZoom();
  uploadChangedBackingSize();
  if (m_bShScacleFac) glUniform1f(glu_scacleFac, m_shScacleFac);
  // The brightness goes up on every pass, flagged or not.
  uploadColourValues(true);
  // The transition fades only the plain mode; under a lens grid the picture stays whole.
  glUniform1f(glu_time, frame.modeIndex == 0 ? m_fTime.load() : 1.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.texture);
  glUniform1i(gls_texture, 0);
  bindCurveTexture(1, gls_texCurv[0]);
  drawElements();
  if (frame.lensGrid) drawLensGrid(m_txtRender[5], frame);
}

// Each flag is taken at its own step: one set after its step waits for the next pass. A value
// whose flag is clear keeps its last upload, which belongs to the kCommon program.
void KOGLRender::uploadColourValues(bool brightnessEveryPass) {
  KRenderParamSource* params = m_KRenderParamControl;
  if (!params) return;
  if (params->m_bPreSat().exchange(false)) glUniform1f(glu_sat, params->m_fPreSat().load());
  if (params->m_bBri().exchange(false) || brightnessEveryPass) glUniform1f(glu_bri, params->m_fBri().load());
  if (params->m_bPostSat().exchange(false)) glUniform1f(glu_sat2, params->m_fPostSat().load());
  if (params->m_bCon().exchange(false)) glUniform1f(glu_con, params->m_fCon().load());
  if (params->m_bHue().exchange(false)) {
    doHueWithValue(params->m_fHue().load());
    glUniformMatrix4fv(glu_hue, 1, GL_FALSE, m_matHue.data());
  }
}

void KOGLRender::uploadChangedBackingSize() {
  if (m_bBackingWidth) {
    glUniform1f(glu_tx, m_fBackingWidth);
    m_bBackingWidth = false;
  }
  if (m_bBackingHeight) {
    glUniform1f(glu_ty, m_fBackingHeight);
    m_bBackingHeight = false;
  }
}

// The curve is bound on every pass; its flag only says it changed.
void KOGLRender::bindCurveTexture(int unit, GLint location) {
  GLuint curve = 0;
  if (KRenderParamSource* params = m_KRenderParamControl) {
    params->m_bTexCurvCur1().exchange(false);
    curve = params->m_texCurvCur1();
  }
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, curve);
  glUniform1i(location, unit);
  glActiveTexture(GL_TEXTURE0);
}

void KOGLRender::doHueWithValue(float degrees) {
  // A hue that is not a number (a damaged filter file) turns nothing rather than everything.
  const float h = std::isnan(degrees) ? 0.0f : std::clamp(degrees, -180.0f, 180.0f);
  const double radians = h / 180.0 * std::numbers::pi;
  const float s = std::sin(static_cast<float>(radians));
  const float c = std::cos(static_cast<float>(radians));
  // The hue rotation of the SVG colour matrix filter, luminance weights 0.213, 0.715, 0.072.
  const float rows[3][3] = {
      {0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f},
      {0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f},
      {0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f},
  };
  m_matHue = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Column-major: element (row r, column c) at 4c + r, so an upload without transposition
  // hands the shader the matrix as written above.
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) m_matHue[static_cast<size_t>(4 * col + r)] = rows[r][col];
  }
}
