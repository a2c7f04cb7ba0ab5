#pragma once

#include <GLES2/gl2.h>

#include <mutex>
#include <utility>
#include <vector>

namespace gl {

// The kinds of GL names an owner can hand over for deletion.
enum class ObjectKind { Framebuffer, Renderbuffer, Texture, Buffer, Program, Shader };

// Deletes the names at once in the current context. Name 0 is skipped.
void deleteObjectsNow(ObjectKind kind, const GLuint* names, size_t count);

// Names waiting for their context to become current on some thread. Owners may be destroyed on
// any thread (a view released by the interface, a renderer dropping its last view), but GL
// objects may only be deleted where their context is current, so they queue here. Thread-safe.
class DeferredDeletions {
 public:
  void add(ObjectKind kind, GLuint name);
  // Deletes everything queued; the caller has the owning context current.
  void deleteAllNow();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<ObjectKind, GLuint>> pending_;
};

}  // namespace gl
