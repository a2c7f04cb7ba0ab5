/*
 * Keeps a record of each target's size and format beside its GL objects, so that bind() can tell
 * without asking GL whether the storage still fits. create() gives all targets one size;
 * afterwards each takes the size of its latest bind.
 */
#include "KOGLRenderTargetPool.h"

#include "KOGLRenderInternal.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"

void KOGLRenderTargetPool::create(GLsizei width, GLsizei height, GLenum format) {
  // On the first call the names are all 0, which GL's delete calls ignore.
  destroy();
  format_ = format;
  glGenFramebuffers(kCount, m_txtFramebuffer.data());
  glGenTextures(kCount, m_txtRender.data());
  for (std::size_t i = 0; i < kCount; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebuffer[i]);
    glBindTexture(GL_TEXTURE_2D, m_txtRender[i]);
    kogl::setLinearClampParameters();
    specify(i, {width, height, format_});
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) KLOG("failed to make complete txt fbo %x", status);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void KOGLRenderTargetPool::destroy() {
  glDeleteFramebuffers(kCount, m_txtFramebuffer.data());
  glDeleteTextures(kCount, m_txtRender.data());
  m_txtFramebuffer.fill(0);
  m_txtRender.fill(0);
  // An empty record has format 0, so after this holds() is false even for 0 x 0.
  storage_.fill({});
}

bool KOGLRenderTargetPool::bind(int index, GLsizei width, GLsizei height, bool clear) {
  // Before create() binding name 0 would reach the context's own framebuffer.
  if (index < 0 || index >= kCount || !m_txtFramebuffer[static_cast<std::size_t>(index)]) return false;
  const auto i = static_cast<std::size_t>(index);
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebuffer[i]);
  // Needed before specify(), which works on whatever is bound. It also replaces the active unit's
  // texture, so a pass binds its source texture after this call.
  glBindTexture(GL_TEXTURE_2D, m_txtRender[i]);
  const Storage wanted{width, height, format_};
  // A target holding 640 x 480 and asked for 320 x 240 is specified anew; asking for 320 x 240
  // again leaves it alone.
  if (!(storage_[i] == wanted)) specify(i, wanted);
  // After specify(), because new storage made without data has undefined contents.
  if (clear) glClear(GL_COLOR_BUFFER_BIT);
  glViewport(0, 0, width, height);
  return true;
}

bool KOGLRenderTargetPool::holds(int index, GLsizei width, GLsizei height) const {
  if (index < 0 || index >= kCount) return false;
  return storage_[static_cast<std::size_t>(index)] == Storage{width, height, format_};
}

// Level 0 of the bound texture, without data, attached to the bound framebuffer.
void KOGLRenderTargetPool::specify(std::size_t index, const Storage& storage) {
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(storage.format), storage.width, storage.height, 0, storage.format,
               GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_txtRender[index], 0);
  storage_[index] = storage;
}
