// The frame road: the request resolved into the frame the passes draw, the dispatch to a pass,
// and the output into the frame texture and the view.
#include <utility>

#include "KOGLRender.h"
#include "KOGLRenderInternal.h"
#include "KOGLView.h"

namespace {

constexpr int kFilmFilterIndex = 3;

}  // namespace

// ---- the request ----

int KOGLRender::currentModeIndex() const {
  return m_KRenderParamControl ? m_KRenderParamControl->m_iCurModeIndex() : 0;
}

KOGLFrameRequest KOGLRender::frameRequest(std::shared_ptr<KOGLView> view, GLuint texture, int filterIndex) const {
  return {std::move(view), texture,       filterIndex,       currentModeIndex(),
          m_bRecording,    m_bForPreview, m_bAddSimpleBlock, m_bAndOffsetRender};
}

KOGLFrame KOGLRender::currentFrame() const {
  return {m_oglView.get(),   m_texture,         0, currentModeIndex(), m_bRecording, m_bForPreview,
          m_bAddSimpleBlock, m_bAndOffsetRender};
}

void KOGLRender::renderWithView(std::shared_ptr<KOGLView> view, GLuint texture, int filterIndex) {
  renderFrame(frameRequest(std::move(view), texture, filterIndex));
}

// ---- the entry ----

KOGLRender::FramePass KOGLRender::framePassFor(int filterIndex, int modeIndex, bool renderNormalMovieEffect,
                                               bool recording, bool forPreview) {
  if (modeIndex == -1 && !forPreview) return recording ? FramePass::RandomBlockFilters : FramePass::ZoomTexture;
  switch (filterIndex) {
    case 0:
      return renderNormalMovieEffect ? FramePass::MovieEffect : FramePass::ZoomTexture;
    case 1:
      return FramePass::Dream;
    case 3:
      return FramePass::Sakura;
    case 6:
      return FramePass::RedAndBlack2;
    default:
      return FramePass::MovieEffect;
  }
}

void KOGLRender::renderFrame(const KOGLFrameRequest& request) {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Every "unit k holds" of a pass binds on an explicit unit; target binds land on unit 0.
  glActiveTexture(GL_TEXTURE0);
  const KOGLFrame frame = KOGLFrame::of(request);
  publish(frame, request.view);
  if (!frame.recording) endBlockMosaicRecording();
  runPass(
      framePassFor(frame.filterIndex, frame.modeIndex, m_bRenderNormalMovieEffect, frame.recording, frame.forPreview),
      frame);
  finishFrame(frame);
}

// The fields tell the frame being drawn: the passes called by name, and the owner afterwards,
// see the road the entry took (an offscreen frame stays on the recording road until its owner
// says otherwise).
void KOGLRender::publish(const KOGLFrame& frame, std::shared_ptr<KOGLView> view) {
  m_oglView = std::move(view);
  m_texture = frame.texture;
  m_bRecording = frame.recording;
  m_bForPreview = frame.forPreview;
  m_bAddSimpleBlock = frame.lensGrid;
  m_bAndOffsetRender = frame.offsetRender;
}

void KOGLRender::runPass(FramePass pass, const KOGLFrame& frame) {
  switch (pass) {
    case FramePass::ZoomTexture:
      drawPlainPicture(frame.texture, frame);
      break;
    case FramePass::MovieEffect:
      drawColourPass(frame);
      break;
    case FramePass::Dream:
      drawDream(frame);
      break;
    case FramePass::Sakura:
      drawSakura(frame);
      break;
    case FramePass::RedAndBlack2:
      drawRedAndBlack(frame);
      break;
    case FramePass::RandomBlockFilters:
      renderRandomBlockFilters();
      break;
  }
}

// ---- the output ----

void KOGLRender::finishFrame(const KOGLFrame& frame) {
  const bool filmOverlay = frame.filterIndex == kFilmFilterIndex;
  if (!frame.recording) {
    // Over the view, which the pass or its lens grid left bound.
    if (filmOverlay) drawFilmOverlay();
    return;
  }
  // The other output nobody asks for: the result stays in target 6, and neither the frame
  // texture nor the view nor a snapshot request is touched.
  if (frame.offsetRender) return;
  renderToSurfaceIO();
  // Into the frame texture through the IO framebuffer, so the overlay is recorded.
  if (filmOverlay) drawFilmOverlay();
  if (!frame.view) return;
  renderToScreen();
  answerSnapshotRequest();
}

void KOGLRender::drawFilmOverlay() {
  drawVignette();
  drawNoise();
}

// Taken before the call: a request made while the delegate reads stays for the next frame.
void KOGLRender::answerSnapshotRequest() {
  if (!m_bGetScreenSnap.exchange(false)) return;
  if (auto delegate = m_delegate.lock()) delegate->didGetImage(nullptr);
}

void KOGLRender::bindFinalFBO() { bindFinalTarget(currentFrame()); }

void KOGLRender::bindFinalTarget(const KOGLFrame& frame, float lensGridScale) {
  if (frame.lensGrid) {
    bindTarget(5, lensGridScale, frame.forPreview);
  } else if (frame.recording) {
    bindTarget(6, 1.0f, frame.forPreview);
  } else if (frame.view) {
    frame.view->bindAndClear();
  }
}

void KOGLRender::renderToSurfaceIO() {
  // Texture 0 is no frame: re-specifying it would give the context's default texture storage.
  if (!m_texture) return;
  const GLsizei width = kogl::wholePixels(m_fBackingWidth);
  const GLsizei height = kogl::wholePixels(m_fBackingHeight);
  useProgTransform(m_progTransform[0]);
  // A target of the frame's size, over the frame's storage in the same format, goes across as a
  // copy of bytes: the picture the draw would give (texel for texel, nothing to filter), and no
  // pass of the software renderer.
  bool copied = false;
  if (m_targetPool.holds(6, width, height)) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebuffer[6]);
    copied = m_frameIO.copyForWriteBack(m_texture, width, height, m_targetPool.format());
  }
  if (!copied) m_frameIO.bindForWriteBack(m_texture, width, height);
  glBindTexture(GL_TEXTURE_2D, m_txtRender[6]);
  glUniform1i(gls_texture, 0);
  if (!copied) drawElements();
}

void KOGLRender::renderToScreen() {
  if (!m_oglView) return;
  m_oglView->bindAndClear();
  useProgTransform(m_progTransform[0]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glUniform1i(gls_texture, 0);
  drawElements();
}
