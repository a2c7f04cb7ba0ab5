// The plain picture: the frame unfiltered, zoomed and mirrored, for filter 0 and Mode index -1
// outside recording.
#include "KOGLRender.h"
#include "KOGLRenderInternal.h"

void KOGLRender::zoomTexture(GLuint texture) { drawPlainPicture(texture, currentFrame()); }

void KOGLRender::drawPlainPicture(GLuint texture, const KOGLFrame& frame) {
  if (!copyPlainPicture(texture, frame)) {
    bindFinalTarget(frame);
    useProgTransform(m_progTransform[1]);
    setFlipAndZoom();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(gls_texture, 0);
    drawElements();
  }
  if (frame.lensGrid) drawLensGrid(m_txtRender[5], frame);
}

// Neither zoomed nor mirrored, into a target of the frame's own size, the plain picture is the
// frame texel for texel (the draw samples every texel at its centre), so a copy of the bytes
// gives it without a pass of the software renderer; it covers the whole target, so the clear
// before the draw has nothing left to show. The target is left bound as the draw leaves it.
bool KOGLRender::copyPlainPicture(GLuint texture, const KOGLFrame& frame) {
  int index = -1;
  if (frame.lensGrid) {
    index = 5;
  } else if (frame.recording) {
    index = 6;
  }
  if (index < 0 || targetDivisor(1.0f, frame.forPreview) != 1.0f) return false;
  // The program and matrices as the draw leaves them, for the passes after it.
  useProgTransform(m_progTransform[1]);
  setFlipAndZoom();
  return copyWholeFrameInto(texture, index);
}

bool KOGLRender::copyWholeFrameInto(GLuint texture, int index) {
  if (m_shScacleFac != 1.0f || m_bFlipView) return false;
  const GLsizei width = kogl::wholePixels(m_fBackingWidth);
  const GLsizei height = kogl::wholePixels(m_fBackingHeight);
  if (!m_targetPool.bind(index, width, height, false)) return false;
  const GLuint target = m_txtRender[static_cast<size_t>(index)];
  const bool copied = m_frameIO.copyUploadedFrame(texture, target, width, height, m_targetPool.format());
  // Bound again either way: a refused copy may leave the IO framebuffer bound.
  m_targetPool.bind(index, width, height, false);
  return copied;
}
