// Filter 6, red and black: gray tones of the picture inked by a blurred copy of it.
#include "KOGLRender.h"

void KOGLRender::renderRedAndBlack2() { drawRedAndBlack(currentFrame()); }

void KOGLRender::drawRedAndBlack(const KOGLFrame& frame) {
  const GLuint blurred = blur(5, frame.texture, frame.forPreview);
  useProgram(m_programs[3]);
  bindFinalTarget(frame);
  setFlipAndZoom();
  uploadChangedBackingSize();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.texture);
  glUniform1i(gls_texture, 0);
  bindCurveTexture(1, gls_texCurv[0]);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, blurred);
  glUniform1i(gls_texMsk[0], 2);
  glActiveTexture(GL_TEXTURE0);
  if (m_bShScacleFac) glUniform1f(glu_scacleFac, m_shScacleFac);
  // The filter's values go to uniforms this tone does not read; their flags are consumed all
  // the same, as by every pass that takes them. Hue and time are not this pass's.
  if (KRenderParamSource* params = m_KRenderParamControl) {
    if (params->m_bPreSat().exchange(false)) glUniform1f(glu_sat, params->m_fPreSat().load());
    if (params->m_bBri().exchange(false)) glUniform1f(glu_bri, params->m_fBri().load());
    if (params->m_bPostSat().exchange(false)) glUniform1f(glu_sat2, params->m_fPostSat().load());
    if (params->m_bCon().exchange(false)) glUniform1f(glu_con, params->m_fCon().load());
    if (params->m_bMsk1().exchange(false)) glUniform4fv(glu_msk1, 1, params->getM_shMsk1());
  }
  drawElements();
  if (frame.lensGrid) drawLensGrid(m_txtRender[5], frame);
}
