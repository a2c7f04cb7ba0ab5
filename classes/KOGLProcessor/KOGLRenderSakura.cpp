// Filter 3, the Sakura tone. The frame entry adds its film overlay afterwards
// (KOGLRenderFilmOverlay.cpp).
#include "KOGLRender.h"

void KOGLRender::renderSakura() { drawSakura(currentFrame()); }

void KOGLRender::drawSakura(const KOGLFrame& frame) {
  useProgram(m_programs[7]);
  // Under a lens grid the tone is drawn at half size: the grid shows it in cells anyway.
  bindFinalTarget(frame, 2.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.texture);
  glUniform1i(gls_texture, 0);
  setFlipAndZoom();
  glUniform1f(glu_time, frame.modeIndex == 0 ? m_fTime.load() : 1.0f);
  drawElements();
  if (frame.lensGrid) drawLensGrid(m_txtRender[5], frame);
}
