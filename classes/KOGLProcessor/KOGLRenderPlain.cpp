// The plain picture: the frame unfiltered, zoomed and mirrored, for filter 0 and Mode index -1
// outside recording.
#include "KOGLRender.h"

void KOGLRender::zoomTexture(GLuint texture) { drawPlainPicture(texture, currentFrame()); }

void KOGLRender::drawPlainPicture(GLuint texture, const KOGLFrame& frame) {
  bindFinalTarget(frame);
  useProgTransform(m_progTransform[1]);
  setFlipAndZoom();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(gls_texture, 0);
  drawElements();
  if (frame.lensGrid) drawLensGrid(m_txtRender[5], frame);
}
