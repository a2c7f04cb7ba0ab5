/*
 * Opens one EGL display for the process and makes OpenGL ES 2 contexts on it. Display::shared()
 * picks the display and records what it supports; Context::create() uses that to choose between a
 * surfaceless context and one with a small pbuffer. A per-thread pointer tracks the current
 * context, and deleteObject() consults it to delete a GL name at once or queue it. Making a
 * context current drains its queue, and ScopedCurrent switches and restores around a block.
 */
#include "platform/gl/Context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

namespace gl {

namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif
#ifndef EGL_NO_CONFIG_KHR
#define EGL_NO_CONFIG_KHR ((EGLConfig)0)
#endif

// Shared by display setup and context creation; a later success does not clear it.
std::string g_lastError;
// Mirrors EGL's own per-thread state, so contexts must be switched through makeCurrent() and
// clearCurrent() for it to stay true.
thread_local const Context* t_current = nullptr;

// Matches whole space-separated words: "EGL_A" is not found in "EGL_AB EGL_C", where a plain
// substring search would accept it.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

EGLDisplay openDisplay() {
  // Where client extensions are not supported this query gives null, which hasExtension() takes as
  // absent, leaving the default display.
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY) return d;
    }
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

Display* Display::shared() {
  // The static runs its initialiser once, even with several threads calling. A failure is kept
  // too: later calls return nullptr without trying again.
  static Display* instance = [] {
    auto* d = new Display();  // kept for the whole run, like the platform's display
    if (!d->initialise()) {
      delete d;
      return static_cast<Display*>(nullptr);
    }
    return d;
  }();
  return instance;
}

const std::string& Display::lastError() { return g_lastError; }

bool Display::initialise() {
  EGLDisplay d = openDisplay();
  if (d == EGL_NO_DISPLAY) {
    g_lastError = "no EGL display";
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) {
    g_lastError = "eglInitialize failed";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    g_lastError = "OpenGL ES is not available";
    return false;
  }
  display_ = d;
  const char* ext = eglQueryString(d, EGL_EXTENSIONS);
  configless_ = hasExtension(ext, "EGL_KHR_no_config_context") || hasExtension(ext, "EGL_MESA_configless_context");
  surfaceless_ = hasExtension(ext, "EGL_KHR_surfaceless_context");

  const EGLint attribs[] = {EGL_SURFACE_TYPE,
                            EGL_PBUFFER_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES2_BIT,
                            EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_ALPHA_SIZE,
                            8,
                            EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(d, attribs, &config, 1, &count) && count > 0) config_ = config;
  // Having no config is acceptable only with both extensions, because create() then needs neither
  // a config nor a pbuffer.
  if (!config_ && !(configless_ && surfaceless_)) {
    g_lastError = "no usable EGL configuration";
    return false;
  }
  return true;
}

std::shared_ptr<Context> Context::create(const Context* shareWith) {
  Display* display = Display::shared();
  if (!display) return nullptr;
  EGLDisplay d = display->eglDisplay();
  // Both are needed: one lets a context exist without a config, the other lets it be current
  // without a surface.
  const bool useSurfaceless = display->configless() && display->surfaceless();
  EGLConfig config = useSurfaceless ? EGL_NO_CONFIG_KHR : static_cast<EGLConfig>(display->config());
  const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext share = shareWith ? static_cast<EGLContext>(shareWith->context_) : EGL_NO_CONTEXT;

  // Owned from here on, so each early return below runs the destructor, which releases whatever
  // has been made so far.
  std::shared_ptr<Context> context(new Context());
  context->context_ = eglCreateContext(d, config, share, attribs);
  if (context->context_ == EGL_NO_CONTEXT) {
    g_lastError = "eglCreateContext failed";
    return nullptr;
  }
  if (!useSurfaceless) {
    const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    context->pbuffer_ = eglCreatePbufferSurface(d, static_cast<EGLConfig>(display->config()), pbufferAttribs);
    if (context->pbuffer_ == EGL_NO_SURFACE) {
      g_lastError = "eglCreatePbufferSurface failed";
      return nullptr;
    }
  }
  return context;
}

Context::~Context() {
  Display* display = Display::shared();
  if (!display) return;
  EGLDisplay d = display->eglDisplay();
  if (pendingDeletionCount() > 0) {
    // Names still waiting would outlive the context in its share group: delete them now, on
    // this thread if the context can be made current here.
    const Context* previous = t_current;
    // makeCurrent() already drains the queue, so the next call has work only when this context was
    // current before. With no previous context, this one stays current and is released below.
    if (previous == this || makeCurrent()) {
      collectDeferredDeletions();
      if (previous && previous != this) previous->makeCurrent();
    }
  }
  // Also keeps the thread's pointer from referring to a destroyed object.
  if (t_current == this) clearCurrent();
  if (pbuffer_) eglDestroySurface(d, static_cast<EGLSurface>(pbuffer_));
  if (context_) eglDestroyContext(d, static_cast<EGLContext>(context_));
}

bool Context::makeCurrent() const {
  EGLDisplay d = Display::shared()->eglDisplay();
  EGLSurface s = pbuffer_ ? static_cast<EGLSurface>(pbuffer_) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(d, s, s, static_cast<EGLContext>(context_))) return false;
  // Set only after EGL accepts the switch, and before the drain, which does nothing unless this
  // context counts as current.
  t_current = this;
  collectDeferredDeletions();
  return true;
}

void Context::clearCurrent() {
  if (Display* display = Display::shared()) {
    eglMakeCurrent(display->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  t_current = nullptr;
}

bool Context::isCurrent() const { return t_current == this; }

const Context* Context::current() { return t_current; }

void Context::deleteObject(ObjectKind kind, GLuint name) const {
  if (name == 0) return;
  if (isCurrent()) {
    deleteObjectsNow(kind, &name, 1);
  } else {
    deferred_.add(kind, name);
  }
}

void Context::collectDeferredDeletions() const {
  if (isCurrent()) deferred_.deleteAllNow();
}

std::string Context::renderer() const {
  ScopedCurrent scope(*this);
  const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return s ? s : "";
}

std::string Context::version() const {
  ScopedCurrent scope(*this);
  const auto* s = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return s ? s : "";
}

ScopedCurrent::ScopedCurrent(const Context& context) : previous_(Context::current()) {
  if (previous_ != &context) context.makeCurrent();
}

ScopedCurrent::~ScopedCurrent() {
  const Context* now = Context::current();
  // Nothing to undo if the context was already current or the switch failed. Otherwise the
  // previous context, which must outlive the scope, becomes current again and drains its own
  // queue.
  if (now == previous_) return;
  if (previous_) {
    previous_->makeCurrent();
  } else {
    Context::clearCurrent();
  }
}

}  // namespace gl
