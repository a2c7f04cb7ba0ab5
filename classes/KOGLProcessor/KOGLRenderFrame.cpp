// The frame road of the renderer: camera frames in and out, the entry with its dispatch, the
// plain picture, and the output into the frame texture and the view.
#include <GLES2/gl2.h>
// After gl2.h, which it builds on.
#include <GLES2/gl2ext.h>

#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <utility>

#include "KNSGlobalLog.h"
#include "KOGLRender.h"
#include "KOGLRenderInternal.h"
#include "KOGLView.h"
#include "platform/gl/Pixels.h"

namespace {

constexpr int kFilmFilterIndex = 3;

bool frameLayoutValid(int width, int height, int bytesPerRow) {
  return width > 0 && height > 0 && width <= 16384 && height <= 16384 && bytesPerRow >= width * 4;
}

void setFrameTextureParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// ---- camera frames in and out ----

bool KOGLRender::uploadCameraFrame(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow) {
  m_drawableFrame = {};
  if (!texture || !bgra || !frameLayoutValid(width, height, bytesPerRow)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (m_bBGRAFrameTextures) {
    // Rows in memory order: row 0, the picture's top, at t = 0 (see the header).
    if (static_cast<size_t>(bytesPerRow) == rowBytes) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
      for (int y = 0; y < height; ++y)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                        bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow));
    }
    setFrameTextureParameters();
    // Alpha made opaque on the GPU: a clear that writes the alpha channel alone.
    if (!m_frameUploadFBO) glGenFramebuffers(1, &m_frameUploadFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameUploadFBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool renderable = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (renderable) {
      GLfloat clear[4] = {};
      glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (renderable) {
      m_drawableFrame = {texture, width, height};
      return true;
    }
  }
  // Without BGRA textures, or where a BGRA texture cannot be drawn into: swap to RGBA on the CPU
  // and make the alpha opaque on the way.
  m_frameScratch.resize(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
    uint8_t* out = m_frameScratch.data() + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_frameScratch.data());
  setFrameTextureParameters();
  m_drawableFrame = {texture, width, height};
  return true;
}

bool KOGLRender::readFrameTexture(GLuint texture, uint8_t* bgra, int width, int height, int bytesPerRow) {
  if (!texture || !bgra || !m_txtFramebufferIO || !frameLayoutValid(width, height, bytesPerRow)) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    KLOG("frame texture %u cannot be read back", texture);
    return false;
  }
  // GL row 0 first into memory row 0: the order of the upload (see the header). Rows without
  // padding are read straight into the buffer; the frame is the largest copy of the road.
  if (m_bBGRAReadback && static_cast<size_t>(bytesPerRow) == static_cast<size_t>(width) * 4) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
    return true;
  }
  const gl::Image frame = gl::readPixelsBGRA(0, 0, width, height);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow), frame.at(0, y), rowBytes);
  return true;
}

// ---- the frame entry ----

int KOGLRender::currentModeIndex() const {
  return m_KRenderParamControl ? m_KRenderParamControl->m_iCurModeIndex() : 0;
}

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

void KOGLRender::renderWithView(std::shared_ptr<KOGLView> view, GLuint texture, int filterIndex) {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Every "unit k holds" below binds on an explicit unit; target binds land on unit 0.
  glActiveTexture(GL_TEXTURE0);
  if (currentModeIndex() == 0 && !m_bForPreview) m_bAddSimpleBlock = false;
  m_oglView = std::move(view);
  m_texture = texture;
  if (!m_oglView) m_bRecording = true;
  if (!m_bRecording) endBlockMosaicRecording();

  const int mode = currentModeIndex();
  const FramePass pass = framePassFor(filterIndex, mode, m_bRenderNormalMovieEffect, m_bRecording, m_bForPreview);
  // The plain picture of the mosaic mode outside recording never gets a lens grid.
  if (mode == -1 && !m_bForPreview && !m_bRecording) m_bAddSimpleBlock = false;
  runPass(pass);
  finishFrame(filterIndex);
}

void KOGLRender::runPass(FramePass pass) {
  switch (pass) {
    case FramePass::ZoomTexture:
      zoomTexture(m_texture);
      break;
    case FramePass::MovieEffect:
      renderMovieEffect();
      break;
    case FramePass::Dream:
      renderDream();
      break;
    case FramePass::Sakura:
      renderSakura();
      break;
    case FramePass::RedAndBlack2:
      renderRedAndBlack2();
      break;
    case FramePass::RandomBlockFilters:
      renderRandomBlockFilters();
      break;
  }
}

void KOGLRender::finishFrame(int filterIndex) {
  const bool filmOverlay = filterIndex == kFilmFilterIndex;
  if (!m_bRecording) {
    // Over the view, which the pass or its lens grid left bound.
    if (filmOverlay) {
      drawVignette();
      drawNoise();
    }
    return;
  }
  // The other output nobody asks for: the result stays in target 6, and neither the frame
  // texture nor the view nor a snapshot request is touched.
  if (m_bAndOffsetRender) return;
  renderToSurfaceIO();
  // Into the frame texture through the IO framebuffer, so the overlay is recorded.
  if (filmOverlay) {
    drawVignette();
    drawNoise();
  }
  if (!m_oglView) return;
  renderToScreen();
  // Taken before the call: a request made while the delegate reads stays for the next frame.
  if (m_bGetScreenSnap.exchange(false)) {
    if (auto delegate = m_delegate.lock()) delegate->didGetImage(nullptr);
  }
}

// ---- the plain picture and the output ----

void KOGLRender::bindFinalFBO() {
  if (m_bAddSimpleBlock) {
    bindFrameBufferAtIndex(5, 1.0f);
  } else if (m_bRecording) {
    bindFrameBufferAtIndex(6, 1.0f);
  } else if (m_oglView) {
    m_oglView->bindAndClear();
  }
}

void KOGLRender::zoomTexture(GLuint texture) {
  bindFinalFBO();
  useProgTransform(m_progTransform[1]);
  setFlipAndZoom();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(gls_texture, 0);
  drawElements();
  if (m_bAddSimpleBlock) renderLenseModeWithTexture(m_txtRender[5]);
}

void KOGLRender::setFlipAndZoom() {
  const float zoom = m_shScacleFac;
  glm::mat4 modelView = glm::scale(glm::mat4(1.0f), glm::vec3(zoom));
  if (m_bFlipView) modelView = glm::scale(modelView, glm::vec3(1.0f, -1.0f, 1.0f));
  const glm::mat4 projection(1.0f);
  glUniformMatrix4fv(glu_projection, 1, GL_FALSE, glm::value_ptr(projection));
  glUniformMatrix4fv(glu_modelView, 1, GL_FALSE, glm::value_ptr(modelView));
}

void KOGLRender::renderToSurfaceIO() {
  // Texture 0 is no frame: re-specifying it would give the context's default texture storage.
  if (!m_texture) return;
  useProgTransform(m_progTransform[0]);
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  const GLsizei width = kogl::wholePixels(m_fBackingWidth);
  const GLsizei height = kogl::wholePixels(m_fBackingHeight);
  // A frame just uploaded at the backing size can be drawn into as it is. New storage would only
  // cost: the software renderer waits for the draws still reading the old storage, and the next
  // upload allocates again. The upload's word holds for the one write-back that follows it.
  const DrawableFrame uploaded = std::exchange(m_drawableFrame, {});
  if (uploaded.texture != m_texture || uploaded.width != width || uploaded.height != height)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
  glViewport(0, 0, width, height);
  glBindTexture(GL_TEXTURE_2D, m_txtRender[6]);
  glUniform1i(gls_texture, 0);
  drawElements();
}

void KOGLRender::renderToScreen() {
  m_oglView->bindAndClear();
  useProgTransform(m_progTransform[0]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glUniform1i(gls_texture, 0);
  drawElements();
}
