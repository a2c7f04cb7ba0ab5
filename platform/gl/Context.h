#pragma once

#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "platform/gl/Deletion.h"

namespace gl {

// The process's one EGL display on Mesa's surfaceless platform: no window system is needed.
class Display {
 public:
  // Made on first use; nullptr when EGL cannot be initialised (the reason is in lastError()).
  static Display* shared();
  static const std::string& lastError();

  void* eglDisplay() const { return display_; }
  void* config() const { return config_; }  // nullptr where configless contexts are used
  bool configless() const { return configless_; }
  bool surfaceless() const { return surfaceless_; }

 private:
  Display() = default;
  bool initialise();

  void* display_ = nullptr;
  void* config_ = nullptr;
  bool configless_ = false;
  bool surfaceless_ = false;
};

// An OpenGL ES 2.0 context, optionally in the share group of another. It draws only into
// framebuffer objects; where surfaceless contexts are missing, a 1x1 pbuffer stands in.
// A context is current on at most one thread at a time.
class Context {
 public:
  // nullptr when no context could be made.
  static std::shared_ptr<Context> create(const Context* shareWith = nullptr);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes this context current on the calling thread, then deletes any names queued for it.
  bool makeCurrent() const;
  // Releases whatever context is current on the calling thread.
  static void clearCurrent();
  bool isCurrent() const;
  static const Context* current();

  // The renderer and version strings, read with the context current.
  std::string renderer() const;
  std::string version() const;

  // GL objects die where their context is current, whoever drops the last reference: the name
  // is deleted at once when this context is current on the calling thread, otherwise it waits
  // until the context is next made current on some thread, or until the thread that holds it
  // calls collectDeferredDeletions() (a queue that keeps its context current for good should call
  // it once per turn of work). Any thread may call it.
  void deleteObject(ObjectKind kind, GLuint name) const;
  // Deletes the waiting names when this context is current on the calling thread; else nothing.
  void collectDeferredDeletions() const;
  size_t pendingDeletionCount() const { return deferred_.size(); }

 private:
  Context() = default;
  void* context_ = nullptr;
  void* pbuffer_ = nullptr;
  mutable DeferredDeletions deferred_;
};

// Makes a context current for a scope and restores the previous one afterwards.
class ScopedCurrent {
 public:
  explicit ScopedCurrent(const Context& context);
  ~ScopedCurrent();
  ScopedCurrent(const ScopedCurrent&) = delete;
  ScopedCurrent& operator=(const ScopedCurrent&) = delete;

 private:
  const Context* previous_;
};

}  // namespace gl
