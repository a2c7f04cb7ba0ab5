// Filter 1, the Dream: a glow made from a blurred copy of the picture; and the separable blur it
// shares with filter 6.
#include "KOGLRender.h"

GLuint KOGLRender::renderBlurLoops(int n, GLuint texture) { return blur(n, texture, m_bForPreview); }

GLuint KOGLRender::blur(int n, GLuint texture, bool forPreview) {
  useProgBlur(m_progBlur[0]);
  if (n < 1) return m_txtRender[1];
  // Small targets: the blur is about the look, not the detail, and each draw stays cheap.
  const float width = n < 5 ? 160.0f : 80.0f;
  const float scale = m_fBackingWidth / width;
  for (int i = 0; i < n; ++i) {
    // Each iteration reaches one target texel further out.
    updateBlurOffset(static_cast<float>(i + 1) * scale);
    bindTarget(0, scale, forPreview);
    drawBlurStep(i == 0 ? texture : m_txtRender[1], m_fTexelOffsetX, 0.0f);
    bindTarget(1, scale, forPreview);
    drawBlurStep(m_txtRender[0], 0.0f, m_fTexelOffsetY);
  }
  return m_txtRender[1];
}

// The blur program passes positions through unchanged, so no matrices are set.
void KOGLRender::drawBlurStep(GLuint source, float offsetX, float offsetY) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source);
  glUniform1i(gls_texture, 0);
  glUniform1f(glu_texelOffsetX, offsetX);
  glUniform1f(glu_texelOffsetY, offsetY);
  drawElements();
}

void KOGLRender::renderDream() { drawDream(currentFrame()); }

void KOGLRender::drawDream(const KOGLFrame& frame) {
  const GLuint blurred = blur(2, frame.texture, frame.forPreview);
  useProgFusionStep(m_progFusionStep[2]);
  bindFinalTarget(frame);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.texture);
  glUniform1i(gls_texture, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, blurred);
  glUniform1i(gls_texMsk[0], 1);
  bindCurveTexture(2, gls_texCurv[0]);
  glUniform1f(glu_tx, m_fBackingWidth);
  glUniform1f(glu_ty, m_fBackingHeight);
  setFlipAndZoom();
  drawElements();
  if (frame.lensGrid) drawLensGrid(m_txtRender[5], frame);
}
