// The lens grids: the filtered picture of target 5 drawn as cells between black lines.
#include "KOGLRender.h"
#include "KOGLView.h"
#include "platform/foundation/Device.h"

namespace {

struct GridCells {
  int mode;
  float columns;  // along s
  float rows;     // along t
};

// The modes drawn by the shared grid program, columns first.
constexpr GridCells kGridCells[] = {{2, 2, 1}, {4, 1, 3}, {5, 3, 1}, {6, 2, 2}, {7, 3, 2}};

const GridCells* cellsOfMode(int mode) {
  for (const GridCells& cells : kGridCells) {
    if (cells.mode == mode) return &cells;
  }
  return nullptr;
}

}  // namespace

float KOGLRender::lensLineWidth() const { return lensLineWidth(m_bForPreview); }

float KOGLRender::lensLineWidth(bool forPreview) {
  const bool tablet = foundation::Device::isTablet();
  if (forPreview) return tablet ? 0.01f : 0.02f;
  return tablet ? 0.005f : 0.01f;
}

void KOGLRender::renderLenseModeWithTexture(GLuint texture) { drawLensGrid(texture, currentFrame()); }
void KOGLRender::renderSimpleBlock1WithTexture(GLuint texture) { drawSimpleBlock1(texture, currentFrame()); }
void KOGLRender::renderSimpleBlock3WithTexture(GLuint texture) { drawSimpleBlock3(texture, currentFrame()); }
void KOGLRender::renderFixedSimpleBlocksWithTexture(GLuint texture) { drawFixedSimpleBlocks(texture, currentFrame()); }

void KOGLRender::drawLensGrid(GLuint texture, const KOGLFrame& frame) {
  if (frame.modeIndex == 1) {
    drawSimpleBlock1(texture, frame);
  } else if (frame.modeIndex == 3) {
    drawSimpleBlock3(texture, frame);
  } else {
    drawFixedSimpleBlocks(texture, frame);
  }
}

void KOGLRender::beginLensDraw(GLuint program, GLuint texture, const KOGLFrame& frame) {
  if (frame.recording) {
    bindTarget(6, 1.0f, frame.forPreview);
  } else if (frame.view) {
    frame.view->bindAndClear();
  }
  useProgDistort(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(gls_texture, 0);
  glUniform1f(glu_lwidth, lensLineWidth(frame.forPreview));
}

// The grid programs pass the quad's positions through, so no matrices are set.

void KOGLRender::drawSimpleBlock1(GLuint texture, const KOGLFrame& frame) {
  beginLensDraw(m_progDistort[1], texture, frame);
  glUniform1f(glu_aspect, m_fBackingHeight / m_fBackingWidth);
  glUniform1f(glu_time, 1.0f);
  glUniform1f(glu_tx, 4.0f);
  glUniform1f(glu_ty, 3.0f);
  drawElements();
}

void KOGLRender::drawSimpleBlock3(GLuint texture, const KOGLFrame& frame) {
  beginLensDraw(m_progDistort[2], texture, frame);
  glUniform1f(glu_aspect, m_fBackingHeight / m_fBackingWidth);
  glUniform1f(glu_time, 1.0f);
  drawElements();
}

void KOGLRender::drawFixedSimpleBlocks(GLuint texture, const KOGLFrame& frame) {
  beginLensDraw(m_progDistort[0], texture, frame);
  const GridCells* cells = cellsOfMode(frame.modeIndex);
  // A mode without cells of its own is a plain copy: one cell and no lines.
  if (!cells) glUniform1f(glu_lwidth, 0.0f);
  glUniform1f(glu_aspect, m_fBackingHeight / m_fBackingWidth);
  glUniform1f(glu_tx, cells ? cells->columns : 1.0f);
  glUniform1f(glu_ty, cells ? cells->rows : 1.0f);
  glUniform1f(glu_time, 1.0f);
  drawElements();
}
