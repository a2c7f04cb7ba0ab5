// The block mosaic's pictures: the full frame, the five block layouts, the crops every block
// shows and the colour blocks, all into target 6 at the full backing size.
#include <array>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "KOGLRender.h"
#include "KOGLRenderInternal.h"

namespace {

constexpr int kFrameCrop = 5;   // target of the crop every block shows
constexpr int kSecondCrop = 4;  // target of layout 3's right crop
constexpr int kMosaicTarget = 6;

// A cell of a layout: column `column` of `columns` and row `row` of `rows` of the target.
struct Cell {
  int column, columns, row, rows;
  int crop;       // the target holding the crop it shows
  bool mirrored;  // drawn upside down
};

struct Crop {
  int rows, columns, target;
};

struct Layout {
  std::array<Crop, 2> crops;
  int cropCount;
  std::array<Cell, KBlockMosaicState::kMaxBlocks> cells;
  int cellCount;
  bool picksFirst;  // all picks drawn before the first block, else each just before its block
};

// Layouts 1 to 5, blocks in drawing and pick order. Within a layout every block shows the same
// crop, the central part of the frame the size of one cell; layout 3 has cells of two sizes and
// so two crops.
constexpr Layout kLayouts[] = {
    {},  // 0 is the full frame
    {{{{1, 2, kFrameCrop}}}, 1, {{{0, 2, 0, 1, kFrameCrop, false}, {1, 2, 0, 1, kFrameCrop, false}}}, 2, false},
    {{{{1, 3, kFrameCrop}}},
     1,
     {{{0, 3, 0, 1, kFrameCrop, false}, {1, 3, 0, 1, kFrameCrop, false}, {2, 3, 0, 1, kFrameCrop, false}}},
     3,
     false},
    {{{{1, 2, kFrameCrop}, {2, 2, kSecondCrop}}},
     2,
     {{{0, 2, 0, 1, kFrameCrop, false}, {1, 2, 0, 2, kSecondCrop, false}, {1, 2, 1, 2, kSecondCrop, false}}},
     3,
     true},
    {{{{2, 3, kFrameCrop}}},
     1,
     {{{0, 3, 0, 2, kFrameCrop, false},
       {1, 3, 0, 2, kFrameCrop, false},
       {2, 3, 0, 2, kFrameCrop, false},
       {0, 3, 1, 2, kFrameCrop, false},
       {1, 3, 1, 2, kFrameCrop, false},
       {2, 3, 1, 2, kFrameCrop, false}}},
     6,
     false},
    {{{{2, 1, kFrameCrop}}}, 1, {{{0, 1, 0, 2, kFrameCrop, false}, {0, 1, 1, 2, kFrameCrop, true}}}, 2, false},
};
static_assert(std::size(kLayouts) == KBlockMosaicState::kLayouts);

// A block inside its cell: a margin of 1/200 of the cell's width left and right and 1/100 of its
// height at the bottom and top stays black. Whole pixels, truncated.
void setBlockViewport(const Cell& cell, double width, double height) {
  const double cw = width / cell.columns, ch = height / cell.rows;
  const double cx = cell.column * cw, cy = cell.row * ch;
  glViewport(static_cast<GLint>(cx + cw / 200.0), static_cast<GLint>(cy + ch / 100.0),
             static_cast<GLsizei>(cw - cw / 100.0), static_cast<GLsizei>(ch - ch / 50.0));
}

}  // namespace

void KOGLRender::renderMultiBlocks0() {
  KBlockMosaicState& s = KBlockMosaicState::shared();
  genRawBlockWithRow(1, 1, kFrameCrop);
  bindFrameBufferNoClearAtIndex(kMosaicTarget, 1.0f);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glViewport(0, 0, kogl::wholePixels(m_fBackingWidth), kogl::wholePixels(m_fBackingHeight));
  if (m_bChangeFilter) s.iFullFramePick = randomBlockFilterIndex();
  setBlockFilterIndex(s.iFullFramePick);
  renderBaseMovieEffectWithTexture(m_txtRender[kFrameCrop]);
  m_bChangeFilter = false;
}

void KOGLRender::renderMultiBlocks() {
  KBlockMosaicState& s = KBlockMosaicState::shared();
  if (m_bChangeFilter) s.iBlockLayout = static_cast<int>(nextRandom() % 5u) + 1;
  switch (s.iBlockLayout) {
    case 1:
      renderMultiBlocks1();
      break;
    case 2:
      renderMultiBlocks2();
      break;
    case 3:
      renderMultiBlocks3();
      break;
    case 4:
      renderMultiBlocks4();
      break;
    case 5:
      renderMultiBlocks5();
      break;
    default:
      // No layout drawn yet: the full frame.
      renderMultiBlocks0();
      break;
  }
  m_bChangeFilter = false;
}

void KOGLRender::renderMultiBlocks1() { renderBlockLayout(1); }
void KOGLRender::renderMultiBlocks2() { renderBlockLayout(2); }
void KOGLRender::renderMultiBlocks3() { renderBlockLayout(3); }
void KOGLRender::renderMultiBlocks4() { renderBlockLayout(4); }
void KOGLRender::renderMultiBlocks5() { renderBlockLayout(5); }

void KOGLRender::renderBlockLayout(int layoutIndex) {
  const Layout& layout = kLayouts[layoutIndex];
  auto& picks = KBlockMosaicState::shared().iBlockPicks[static_cast<size_t>(layoutIndex)];
  for (int i = 0; i < layout.cropCount; ++i) {
    const Crop& crop = layout.crops[static_cast<size_t>(i)];
    genRawBlockWithRow(crop.rows, crop.columns, crop.target);
  }
  bindFrameBufferNoClearAtIndex(kMosaicTarget, 1.0f);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const bool change = m_bChangeFilter;
  if (change && layout.picksFirst) {
    for (int i = 0; i < layout.cellCount; ++i) picks[static_cast<size_t>(i)] = randomBlockFilterIndex();
  }
  for (int i = 0; i < layout.cellCount; ++i) {
    const Cell& cell = layout.cells[static_cast<size_t>(i)];
    if (change && !layout.picksFirst) picks[static_cast<size_t>(i)] = randomBlockFilterIndex();
    setBlockViewport(cell, m_fBackingWidth, m_fBackingHeight);
    setBlockFilterIndex(picks[static_cast<size_t>(i)]);
    renderBaseMovieEffectWithTexture(m_txtRender[static_cast<size_t>(cell.crop)], cell.mirrored);
  }
}

void KOGLRender::genRawBlockWithRow(int rows, int columns, int index) {
  const double width = m_fBackingWidth, height = m_fBackingHeight;
  genRawBlockWithRect(static_cast<float>(width / 2 - width / (2.0 * columns)),
                      static_cast<float>(height / 2 - height / (2.0 * rows)), static_cast<float>(width / columns),
                      static_cast<float>(height / rows), index);
}

void KOGLRender::genRawBlockWithRect(float x, float y, float width, float height, int index) {
  if (index < 0 || index >= kTargetCount || !m_txtFramebuffer[static_cast<size_t>(index)]) return;
  useProgDistort(m_progDistort[4]);
  glActiveTexture(GL_TEXTURE0);
  // The target takes the crop's size.
  m_targetPool.bind(index, kogl::wholePixels(width), kogl::wholePixels(height), false);
  glUniform4f(glu_rect, x / m_fBackingWidth, y / m_fBackingHeight, width / m_fBackingWidth, height / m_fBackingHeight);
  // The crop follows the user's zoom and the camera's mirroring, like the plain picture.
  setFlipAndZoom();
  // The whole frame as its own crop samples every texel at its centre: without zoom or mirror
  // that is the frame as it lies, which a copy gives without a pass of the software renderer.
  const bool wholeFrame = x == 0.0f && y == 0.0f && width == m_fBackingWidth && height == m_fBackingHeight;
  if (wholeFrame && copyWholeFrameInto(m_texture, index)) return;
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glUniform1i(gls_texture, 0);
  drawElements();
}

void KOGLRender::renderBaseMovieEffectWithTexture(GLuint texture, bool mirrored) {
  useProgram(m_programs[0]);
  // The crop carries the zoom and mirroring already.
  setDefaultVexMat();
  if (mirrored) {
    const glm::mat4 upsideDown = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, 1.0f));
    glUniformMatrix4fv(glu_modelView, 1, GL_FALSE, glm::value_ptr(upsideDown));
  }
  KRenderParamSource* params = m_KRenderParamControl;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(gls_texture, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, params ? params->m_texCurvCur1() : 0);
  glUniform1i(gls_texCurv[0], 1);
  glActiveTexture(GL_TEXTURE0);
  glUniform1f(glu_time, m_fTime);
  // Only what a filter load (or the editor) flagged goes up: blocks that show the same filter
  // one after another upload nothing new, as kCommon keeps its uniforms.
  uploadColourValues(false);
  drawElements();
}
