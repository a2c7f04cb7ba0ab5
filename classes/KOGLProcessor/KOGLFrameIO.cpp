#include "KOGLFrameIO.h"

#include <GLES2/gl2.h>
// After gl2.h, which it builds on.
#include <GLES2/gl2ext.h>

#include <cstring>
#include <utility>

#include "KOGLRenderInternal.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/gl/Context.h"
#include "platform/gl/Pixels.h"

namespace {

bool frameLayoutValid(int width, int height, int bytesPerRow) {
  return width > 0 && height > 0 && width <= 16384 && height <= 16384 && bytesPerRow >= width * 4;
}

// Whether every pixel's alpha byte is 255 already, as most cameras deliver it. Two pixels at a
// time: reading the frame once costs far less than a pass over it on the software renderer.
bool alphaOpaque(const uint8_t* bgra, int width, int height, int bytesPerRow) {
  constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;
  const size_t pairs = static_cast<size_t>(width) / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
    uint64_t all = kAlphaBytes;
    for (size_t i = 0; i < pairs; ++i) {
      uint64_t two = 0;
      std::memcpy(&two, row + i * 8, 8);
      all &= two;
    }
    if ((all & kAlphaBytes) != kAlphaBytes) return false;
    if (width % 2 != 0 && row[static_cast<size_t>(width) * 4 - 1] != 255) return false;
  }
  return true;
}

}  // namespace

void KOGLFrameIO::init() {
  bgraTextures_ = gl::hasExtension("GL_EXT_texture_format_BGRA8888") && bgraTexturesDrawable();
  bgraReadback_ = gl::canReadBGRA();
}

// Whether a BGRA texture is complete as a framebuffer's colour attachment. Leaves framebuffer 0
// and the texture of unit 0 as they were.
bool KOGLFrameIO::bgraTexturesDrawable() {
  GLint previousTexture = 0;
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, 1, 1, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool drawable = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  return drawable;
}

GLenum KOGLFrameIO::frameFormat() const { return bgraTextures_ ? GL_BGRA_EXT : GL_RGBA; }

void KOGLFrameIO::create(GLsizei width, GLsizei height) {
  deleteFramebuffer();
  glGenFramebuffers(1, &m_txtFramebufferIO);
  glGenTextures(1, &m_txtRenderIO);
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glBindTexture(GL_TEXTURE_2D, m_txtRenderIO);
  kogl::setLinearClampParameters();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_txtRenderIO, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) KLOG("failed to makefbo %x", status);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void KOGLFrameIO::deleteFramebuffer() {
  if (m_txtFramebufferIO) glDeleteFramebuffers(1, &m_txtFramebufferIO);
  if (m_txtRenderIO) glDeleteTextures(1, &m_txtRenderIO);
  m_txtFramebufferIO = m_txtRenderIO = 0;
}

void KOGLFrameIO::destroy() {
  deleteFramebuffer();
  if (uploadFramebuffer_) glDeleteFramebuffers(1, &uploadFramebuffer_);
  uploadFramebuffer_ = 0;
}

bool KOGLFrameIO::upload(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow) {
  drawable_ = {};
  if (!texture || !bgra || !frameLayoutValid(width, height, bytesPerRow)) return false;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  GLenum format = GL_BGRA_EXT;
  // Where a BGRA texture cannot be drawn into, the frame goes up swapped to RGBA.
  if (!bgraTextures_ || !uploadBGRA(texture, bgra, width, height, bytesPerRow)) {
    uploadSwapped(bgra, width, height, bytesPerRow);
    format = GL_RGBA;
  }
  drawable_ = {texture, width, height, format};
  return true;
}

bool KOGLFrameIO::uploadBGRA(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow) {
  // Rows in memory order: row 0, the picture's top, at t = 0 (see the header).
  if (static_cast<size_t>(bytesPerRow) == static_cast<size_t>(width) * 4) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
    for (int y = 0; y < height; ++y)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                      bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow));
  }
  kogl::setLinearClampParameters();
  if (!alphaOpaque(bgra, width, height, bytesPerRow)) return makeOpaque(texture);
  // As the clear leaves them.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Alpha made opaque on the GPU: a clear that writes the alpha channel alone, which the software
// renderer draws as a pass of its own. False when the texture cannot be drawn into.
bool KOGLFrameIO::makeOpaque(GLuint texture) {
  if (!uploadFramebuffer_) glGenFramebuffers(1, &uploadFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, uploadFramebuffer_);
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
  return renderable;
}

// Swapped to RGBA on the CPU, the alpha made opaque on the way, into the bound texture.
void KOGLFrameIO::uploadSwapped(const uint8_t* bgra, int width, int height, int bytesPerRow) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  scratch_.resize(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
    uint8_t* out = scratch_.data() + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, scratch_.data());
  kogl::setLinearClampParameters();
}

bool KOGLFrameIO::read(GLuint texture, uint8_t* bgra, int width, int height, int bytesPerRow) {
  if (!texture || !bgra || !m_txtFramebufferIO || !frameLayoutValid(width, height, bytesPerRow)) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    KLOG("frame texture %u cannot be read back", texture);
    return false;
  }
  // GL row 0 first into memory row 0: the order of the upload (see the header). Rows without
  // padding are read straight into the buffer; the frame is the largest copy of the road.
  if (bgraReadback_ && static_cast<size_t>(bytesPerRow) == static_cast<size_t>(width) * 4) {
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

bool KOGLFrameIO::copyForWriteBack(GLuint texture, GLsizei width, GLsizei height, GLenum sourceFormat) {
  // Only between the same formats is the copy a copy of bytes; between others the software
  // renderer converts pixel by pixel, slower than the draw.
  if (!texture || drawable_.texture != texture || drawable_.width != width || drawable_.height != height ||
      drawable_.format != sourceFormat)
    return false;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  bindForWriteBack(texture, width, height);
  return true;
}

bool KOGLFrameIO::copyUploadedFrame(GLuint texture, GLuint destination, GLsizei width, GLsizei height, GLenum format) {
  if (!texture || !m_txtFramebufferIO || drawable_.texture != texture || drawable_.width != width ||
      drawable_.height != height || drawable_.format != format)
    return false;
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, destination);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  return true;
}

void KOGLFrameIO::bindForWriteBack(GLuint texture, GLsizei width, GLsizei height) {
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A frame just uploaded at this size can be drawn into as it is. New storage would only cost:
  // the software renderer waits for the draws still reading the old storage, and the next
  // upload allocates again. The upload's word holds for the one write-back that follows it.
  const DrawableFrame uploaded = std::exchange(drawable_, {});
  if (uploaded.texture != texture || uploaded.width != width || uploaded.height != height)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, width, height);
}
