/*
 * Deletes GL names by kind, and keeps a locked queue of names that cannot be deleted yet. Any
 * thread may add; the thread holding the owning context drains.
 */
#include "platform/gl/Deletion.h"

namespace gl {

void deleteObjectsNow(ObjectKind kind, const GLuint* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const GLuint name = names[i];
    if (name == 0) continue;
    switch (kind) {
      case ObjectKind::Framebuffer:
        glDeleteFramebuffers(1, &name);
        break;
      case ObjectKind::Renderbuffer:
        glDeleteRenderbuffers(1, &name);
        break;
      case ObjectKind::Texture:
        glDeleteTextures(1, &name);
        break;
      case ObjectKind::Buffer:
        glDeleteBuffers(1, &name);
        break;
      case ObjectKind::Program:
        glDeleteProgram(name);
        break;
      case ObjectKind::Shader:
        glDeleteShader(name);
        break;
    }
  }
}

void DeferredDeletions::add(ObjectKind kind, GLuint name) {
  if (name == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.emplace_back(kind, name);
}

void DeferredDeletions::deleteAllNow() {
  std::vector<std::pair<ObjectKind, GLuint>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole list under the lock lets the GL calls run without it, so other threads can
    // add meanwhile. Names added after the swap wait for the next drain.
    taken.swap(pending_);
  }
  for (const auto& [kind, name] : taken) deleteObjectsNow(kind, &name, 1);
}

size_t DeferredDeletions::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

}  // namespace gl
