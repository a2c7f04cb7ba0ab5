// The block mosaic of Mode index -1 while recording.
//
// Not drawn yet: the mosaic draws the plain picture, zoomed and mirrored, into target 6, where
// the mosaic always ends, so the frame entry's write-back and view copy run as they will.
#include "KOGLRender.h"

void KOGLRender::renderRandomBlockFilters() {
  bindFrameBufferAtIndex(6, 1.0f);
  useProgTransform(m_progTransform[1]);
  setFlipAndZoom();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glUniform1i(gls_texture, 0);
  drawElements();
}
