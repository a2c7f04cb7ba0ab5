/*
 * Gives a renderbuffer its storage and copies what was drawn into it to a front buffer in memory.
 * Storage must be allocated before a present can succeed; each present checks that the framebuffer
 * shows the drawable and is complete, reads the pixels, flips them and publishes the result. The
 * front buffer and its counter are atomics, the only state meant for other threads. The drawable's
 * name and size are plain fields used on the context's thread.
 */
#include "platform/gl/ViewSurface.h"

#include <GLES2/gl2ext.h>

#include <cstring>

#include "platform/foundation/Log.h"

namespace gl {

namespace {

GLuint boundName(GLenum binding) {
  GLint name = 0;
  glGetIntegerv(binding, &name);
  return static_cast<GLuint>(name);
}

// Whether the bound (non-default) framebuffer has `renderbuffer` as its colour attachment 0.
bool boundFramebufferShows(GLuint renderbuffer) {
  if (boundName(GL_FRAMEBUFFER_BINDING) == 0) return false;  // attachments of 0 cannot be asked
  GLint type = GL_NONE;
  GLint name = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  // The type has to be asked first: with nothing attached, ES 2.0 answers a query for the name
  // with an error.
  if (type != GL_RENDERBUFFER) return false;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &name);
  return static_cast<GLuint>(name) == renderbuffer;
}

}  // namespace

bool ViewSurface::allocateStorage(int width, int height) {
  const GLuint bound = boundName(GL_RENDERBUFFER_BINDING);
  if (bound == 0) {
    FOUNDATION_LOG("view surface: no renderbuffer bound for the layer's storage");
    return false;
  }
  if (width < 0 || height < 0) {
    FOUNDATION_LOG("view surface: invalid layer size %d x %d", width, height);
    return false;
  }
  // Drops errors left by earlier calls, so that whatever takeErrors() returns below was raised by
  // the storage call.
  takeErrors();
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
  const std::string errors = takeErrors();
  if (!errors.empty()) {
    FOUNDATION_LOG("view surface: storage of %d x %d refused: %s", width, height, errors.c_str());
    return false;
  }
  // Recorded only after GL accepted the storage; a refused call leaves the previous drawable's
  // name and size in place.
  renderbuffer_ = bound;
  width_ = width;
  height_ = height;
  return true;
}

void ViewSurface::releaseDrawable() {
  renderbuffer_ = 0;
  width_ = 0;
  height_ = 0;
}

bool ViewSurface::present(GLuint framebuffer) {
  if (renderbuffer_ == 0 || width_ == 0 || height_ == 0) {
    FOUNDATION_LOG("view surface: present without a drawable");
    return false;
  }
  // The caller's binding is put back on success and failure alike, since both paths below reach
  // the restore.
  const GLuint previous = boundName(GL_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  bool ok = false;
  if (boundFramebufferShows(renderbuffer_)) {
    ok = readInto(framebuffer);
  } else {
    FOUNDATION_LOG("view surface: framebuffer %u does not show the drawable", framebuffer);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, previous);
  return ok;
}

bool ViewSurface::presentRenderbuffer() {
  if (renderbuffer_ == 0 || boundName(GL_RENDERBUFFER_BINDING) != renderbuffer_) {
    FOUNDATION_LOG("view surface: the bound renderbuffer is not this layer's drawable");
    return false;
  }
  if (boundFramebufferShows(renderbuffer_)) return present(boundName(GL_FRAMEBUFFER_BINDING));
  const GLuint previous = boundName(GL_FRAMEBUFFER_BINDING);
  GLuint temporary = 0;
  glGenFramebuffers(1, &temporary);
  glBindFramebuffer(GL_FRAMEBUFFER, temporary);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
  // present() saves and restores the temporary framebuffer as its "previous" one, so the caller's
  // own binding still has to be restored here.
  const bool ok = present(temporary);
  glBindFramebuffer(GL_FRAMEBUFFER, previous);
  glDeleteFramebuffers(1, &temporary);
  return ok;
}

bool ViewSurface::readInto(GLuint framebuffer) {
  std::string why;
  if (!boundFramebufferComplete(&why)) {
    FOUNDATION_LOG("view surface: framebuffer %u is %s", framebuffer, why.c_str());
    return false;
  }
  const Image glOrder = readPixelsRGBA(0, 0, width_, height_);
  // A new image for each present, because readers may still hold the old one through
  // frontBuffer().
  auto screenOrder = std::make_shared<Image>(width_, height_);
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    // Turns GL's bottom-up rows over: with a height of 4, row 0 is copied from row 3 and row 3
    // from row 0.
    std::memcpy(screenOrder->at(0, y), glOrder.at(0, height_ - 1 - y), rowBytes);
  }
  // The picture is published before the count goes up, so a reader who sees the new count finds
  // this picture or a later one.
  front_.store(std::move(screenOrder), std::memory_order_release);
  presents_.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

Image ViewSurface::frontImage() const {
  // Holding the pointer keeps the picture alive during the copy, even if a present replaces the
  // front buffer meanwhile.
  const std::shared_ptr<const Image> front = frontBuffer();
  return front ? *front : Image();
}

}  // namespace gl
