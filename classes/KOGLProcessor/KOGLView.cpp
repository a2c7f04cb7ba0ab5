#include "KOGLView.h"

#include <cmath>
#include <cstdlib>

#include "KOGLActionOverlay.h"
#include "ZToolLib.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/InterfaceFile.h"

namespace {

constexpr float kDefaultScreenScale = 2.0f;
std::atomic<float> g_screenScaleOverride{0.0f};  // 0: not set, the environment decides

// The rectangle that fits (bars) or fills (crops) a video of W x H into a drawable of w x h
// pixels, centred. The video's aspect is taken in single precision and the drawable's in double;
// that decides which way a nearly equal aspect falls.
KOGLRect viewportFor(float W, float H, int w, int h, int fillMode) {
  if (w <= 0 || h <= 0) return {};
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  // Before any video size is known the picture is the whole drawable.
  if (!(W > 0.0f && H > 0.0f)) return {0.0f, 0.0f, fw, fh};
  const float videoAspect = W / H;
  const double drawableAspect = static_cast<double>(w) / static_cast<double>(h);
  const bool videoWider = videoAspect >= drawableAspect;
  const bool fill = fillMode == kKOGLViewFillModeFill;
  if (videoWider != fill) {
    const float height = fw * H / W;  // full width
    return {0.0f, (fh - height) / 2.0f, fw, height};
  }
  const float width = fh * W / H;  // full height
  return {(fw - width) / 2.0f, 0.0f, width, fh};
}

void logIncompleteFramebuffer(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      KLOG("failed to makefbo: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      KLOG("failed to makefbo: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
      KLOG("failed to makefbo: GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS");
      break;
    case GL_FRAMEBUFFER_UNSUPPORTED:
      KLOG("failed to makefbo: GL_FRAMEBUFFER_UNSUPPORTED");
      break;
    default:
      KLOG("failed to makefbo: %x", status);
  }
}

float contentScaleForThisDevice() {
  // Only device code 3 renders the preview at the screen's density; every other device,
  // high-density tablets included, renders one pixel per point.
  return ZToolLib::currentDeviceMode() == ZDeviceModeiPhone4S ? KOGLView::screenScale() : 1.0f;
}

}  // namespace

float KOGLView::screenScale() {
  const float set = g_screenScaleOverride.load(std::memory_order_relaxed);
  if (set > 0.0f) return set;
  if (const char* env = std::getenv("KAPP_SCREEN_SCALE"); env && *env) {
    char* end = nullptr;
    const float parsed = std::strtof(env, &end);
    if (end != env && *end == '\0' && std::isfinite(parsed) && parsed > 0.0f) return parsed;
  }
  return kDefaultScreenScale;
}

void KOGLView::setScreenScale(std::optional<float> scale) {
  const float value = scale && std::isfinite(*scale) && *scale > 0.0f ? *scale : 0.0f;
  g_screenScaleOverride.store(value, std::memory_order_relaxed);
}

namespace {

// Destroys views on the main thread, where views live; one dropped elsewhere waits for the main
// queue's next turn.
struct ReleaseOnMainThread {
  void operator()(KOGLView* view) const {
    if (foundation::RunLoop::isMainThread()) {
      delete view;
      return;
    }
    foundation::RunLoop::main().post([view] { delete view; });
  }
};

const auto kInterface = ui::InterfaceClass<KOGLView>("KOGLView", [] { return KOGLView::create(); });

}  // namespace

std::shared_ptr<KOGLView> KOGLView::create(const ui::Rect& frame) {
  return std::shared_ptr<KOGLView>(new KOGLView(frame), ReleaseOnMainThread{});
}

KOGLView::KOGLView(const ui::Rect& frame)
    : ui::GLSurfaceView(frame, std::make_shared<gl::ViewSurface>()),
      m_contentScale_(contentScaleForThisDevice()),
      m_surface_(surfaceLayer().surface()) {
  setOpaque(true);
  m_bounds_.store(frame.size);
}

KOGLView::~KOGLView() { deleteFramebuffer(); }

// ---- view half ----

void KOGLView::setFrameSize(float width, float height) { setFrame({frame().origin, ui::Size(width, height)}); }

void KOGLView::boundsSizeDidChange(ui::Size) {
  m_bounds_.store(bounds().size);
  m_bUpdateFBO_.store(true, std::memory_order_release);
}

void KOGLView::layoutSubviews() { m_bUpdateFBO_.store(true, std::memory_order_release); }

void KOGLView::addActionView() {
  const std::string name = ui::interfaceNameForIdiom("KUIActionView");
  const std::shared_ptr<ui::View> overlay = ui::loadFirstObject<ui::View>(name, sharedView());
  auto* const actions = dynamic_cast<KOGLActionOverlay*>(overlay.get());
  if (!actions) {
    KLOG("no focus and exposure overlay in \"%s\"", name.c_str());
    return;
  }
  if (m_KUIActionView_) m_KUIActionView_->removeFromSuperview();
  m_KUIActionView_ = overlay;
  actions->setM_KOGLView(std::static_pointer_cast<KOGLView>(sharedView()));
  overlay->setFrame(bounds());
  overlay->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  addSubview(overlay);
}

KOGLPoint KOGLView::convertPointFromViewPoint(float x, float y) const {
  const KOGLRect vp = m_rectViewPort_.load();
  const float s = m_contentScale_;
  // The viewport's vertical offset is symmetric in both modes, so measuring y from the top
  // needs no other correction than the flip to y upward.
  return {(x - vp.x / s) / (vp.width / s), 1.0f - (y - vp.y / s) / (vp.height / s)};
}

// ---- GL half ----

void KOGLView::initWithContext(std::shared_ptr<gl::Context> context) {
  m_context_ = std::move(context);
  if (!m_context_) return;
  if (m_viewFramebuffer_ == 0) {
    makeFramebuffer();
    updateViewport();
  }
  glDisable(GL_DEPTH_TEST);
}

void KOGLView::resetViewportWithSize(float width, float height, int fillMode) {
  m_backingSize_ = {width, height};
  m_fillMode_ = fillMode;
  updateViewport();
}

void KOGLView::bindAndClear() { bindFramebuffer(true); }

void KOGLView::bind() { bindFramebuffer(false); }

bool KOGLView::presentRenderbuffer() {
  if (m_viewFramebuffer_ == 0) return false;
  return m_surface_->present(m_viewFramebuffer_);
}

void KOGLView::bindFramebuffer(bool clear) {
  // Binds run every frame where the context is current: a good moment to let go of names that
  // views destroyed elsewhere handed back.
  if (m_context_) m_context_->collectDeferredDeletions();
  // Taken before the rebuild, so that a layout landing during it is seen by the next bind.
  if (m_bUpdateFBO_.exchange(false, std::memory_order_acq_rel)) {
    makeFramebuffer();
    updateViewport();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, m_viewRenderbuffer_);
  if (clear) glClear(GL_COLOR_BUFFER_BIT);
  const KOGLRect vp = m_rectViewPort_.load();
  // Whole pixels by truncation toward zero: a filled viewport may start at a negative offset.
  glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
             static_cast<GLsizei>(vp.height));
}

void KOGLView::makeFramebuffer() {
  deleteFramebuffer();
  glGenFramebuffers(1, &m_viewFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer_);
  glGenRenderbuffers(1, &m_viewRenderbuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, m_viewRenderbuffer_);

  // The layer's pixel size: its bounds at the content scale, as the platform sizes a drawable.
  const KOGLSize size = m_bounds_.load();
  m_surface_->allocateStorage(static_cast<int>(std::lround(size.width * m_contentScale_)),
                              static_cast<int>(std::lround(size.height * m_contentScale_)));

  GLint width = 0;
  GLint height = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  m_viewWidth_ = width;
  m_viewHeight_ = height;

  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_viewRenderbuffer_);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    logIncompleteFramebuffer(status);
    deleteFramebuffer();
  }
}

void KOGLView::deleteFramebuffer() {
  if (m_context_) {
    m_context_->deleteObject(gl::ObjectKind::Framebuffer, m_viewFramebuffer_);
    m_context_->deleteObject(gl::ObjectKind::Renderbuffer, m_viewRenderbuffer_);
  }
  m_viewFramebuffer_ = 0;
  m_viewRenderbuffer_ = 0;
  m_surface_->releaseDrawable();
}

void KOGLView::updateViewport() {
  m_rectViewPort_.store(
      viewportFor(m_backingSize_.width, m_backingSize_.height, m_viewWidth_, m_viewHeight_, m_fillMode_));
}
