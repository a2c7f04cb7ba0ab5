#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <memory>
#include <optional>

#include "platform/foundation/Geometry.h"
#include "platform/gl/Context.h"
#include "platform/gl/ViewSurface.h"
#include "platform/ui/GLSurfaceLayer.h"

// Plain float geometry of the GL view: the foundation's point and size. The viewport keeps its
// own flat rectangle, in drawable pixels, as GL's viewport takes it.
using KOGLPoint = foundation::Point;
using KOGLSize = foundation::Size;
struct KOGLRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// resetViewportWithSize's fill mode: this value fills (crops), any other fits (bars).
inline constexpr int kKOGLViewFillModeFill = 2;

// Focus and exposure requests from the overlay on a GL view. Points are in picture coordinates:
// x and y from 0 to 1 inside the picture, y upward. Every method is optional; a receiver says
// which it implements through the respondsTo queries.
class KOGLViewDelegate {
 public:
  virtual ~KOGLViewDelegate() = default;

  virtual void tapToFocus(KOGLPoint) {}
  virtual void tapToExpose(KOGLPoint) {}
  virtual void tapToFocusAndLock(KOGLPoint) {}
  virtual void tapToExposeAndLock(KOGLPoint) {}

  virtual bool respondsToTapToFocus() const { return false; }
  virtual bool respondsToTapToExpose() const { return false; }
  virtual bool respondsToTapToFocusAndLock() const { return false; }
  virtual bool respondsToTapToExposeAndLock() const { return false; }
};

// The on-screen GL surface: a view of the interface whose layer shows the last picture
// presented to its surface, with a framebuffer of one colour renderbuffer whose storage is that
// surface (no depth buffer), a viewport that fits or fills a video size into it, and the
// conversion from touch points to picture coordinates. Interface files name it "KOGLView".
//
// Two halves meet here. The view half (frame and layout from the tree, delegate, touch
// conversion) runs on the main thread like any view. The GL half (initWithContext,
// resetViewportWithSize, bind, present) runs on the thread where the view's context is current;
// a new size or a layout only raises a flag, and the next bind there rebuilds the framebuffer at
// the size last published. GL names the view lets go go back to its context, which deletes them
// where it is current.
//
// The render control and the picker strip's cells hold their views on "Video Processing Queue"
// too, so the last reference may go there. A view made by create() (as interface files make
// them) is then destroyed on the main thread: its deleter hands it over to the main queue.
class KOGLView : public ui::GLSurfaceView {
 public:
  // A view whose last reference may be dropped on any thread; it is destroyed on the main
  // thread (at once when dropped there).
  static std::shared_ptr<KOGLView> create(const ui::Rect& frame = {});

  // Prefer create(): a view made with std::make_shared is destroyed wherever it is dropped.
  KOGLView() : KOGLView(ui::Rect{}) {}
  explicit KOGLView(const ui::Rect& frame);
  ~KOGLView() override;

  // ---- view half: main thread ----

  // Sizes the frame, keeping its origin (the framebuffer follows at the next bind).
  void setFrameSize(float width, float height);
  // The bounds' size in points as the main thread last set it, for the GL half. Any thread.
  KOGLSize publishedBoundsSize() const { return m_bounds_.load(); }
  // Pixels per point of the layer: the screen's scale on device code 3, 1.0 everywhere else.
  float contentScaleFactor() const { return m_contentScale_; }
  // Only marks the framebuffer for a rebuild.
  void layoutSubviews() override;
  // Publishes the new size for the GL half and marks the framebuffer for a rebuild.
  void boundsSizeDidChange(ui::Size oldSize) override;

  std::shared_ptr<KOGLViewDelegate> m_delegate() const { return m_delegate_.lock(); }
  void setM_delegate(const std::shared_ptr<KOGLViewDelegate>& delegate) { m_delegate_ = delegate; }

  // Loads the focus and exposure overlay and adds it over the whole view: the first object of
  // "KUIActionView_iPad" (tablet) or "KUIActionView", a view implementing KOGLActionOverlay, is
  // handed this view and kept as m_KUIActionView. Logged, and nothing added, without one.
  void addActionView();
  // The overlay added by addActionView (null before).
  const std::shared_ptr<ui::View>& m_KUIActionView() const { return m_KUIActionView_; }

  // A point in view coordinates (points, origin top left) in picture coordinates (0 to 1,
  // y upward; outside 0 to 1 when the point lies beside the picture). Not a number while the
  // view has no framebuffer, so no range check accepts it.
  KOGLPoint convertPointFromViewPoint(float x, float y) const;

  // The surface behind the layer: its front buffer holds the last presented picture. Any thread.
  const std::shared_ptr<gl::ViewSurface>& surface() const { return m_surface_; }

  // ---- GL half: the thread where the context is current ----

  // Keeps the context, makes the framebuffer if the view has none yet and switches depth
  // testing off. The context must be current.
  void initWithContext(std::shared_ptr<gl::Context> context);
  // Stores the video size and computes the viewport (fill mode 2 fills, any other value fits).
  // Until the first reset the picture is the whole drawable; a rebuild keeps the last mode.
  void resetViewportWithSize(float width, float height, int fillMode);
  // Rebuilds if laid out since the last bind, binds the framebuffer and renderbuffer, clears
  // with the current clear colour and sets the viewport.
  void bindAndClear();
  // As bindAndClear without the clear.
  void bind();
  // Presents the drawn picture to the layer. The caller presents after drawing.
  bool presentRenderbuffer();

  const std::shared_ptr<gl::Context>& m_context() const { return m_context_; }
  GLuint m_viewFramebuffer() const { return m_viewFramebuffer_; }
  GLuint m_viewRenderbuffer() const { return m_viewRenderbuffer_; }
  // The drawable's size in pixels, as GL reports the renderbuffer.
  int m_viewWidth() const { return m_viewWidth_; }
  int m_viewHeight() const { return m_viewHeight_; }
  // The video size of the last viewport reset (pixels of the video, not of the drawable).
  KOGLSize m_backingSize() const { return m_backingSize_; }
  // In drawable pixels; may start below 0 and reach past the drawable when filling. Any thread.
  KOGLRect m_rectViewPort() const { return m_rectViewPort_.load(); }
  bool m_bUpdateFBO() const { return m_bUpdateFBO_.load(std::memory_order_acquire); }

  // The screen's scale (pixels per point), a setting of the platform: KAPP_SCREEN_SCALE, else
  // 2.0, unless set here (nullopt returns to the environment). Read when a view is made.
  static float screenScale();
  static void setScreenScale(std::optional<float> scale);

 private:
  // A small value written whole on one thread and read whole on another.
  template <class T>
  class Published {
   public:
    Published() : value_(std::make_shared<const T>()) {}
    T load() const { return *value_.load(std::memory_order_acquire); }
    void store(const T& value) { value_.store(std::make_shared<const T>(value), std::memory_order_release); }

   private:
    std::atomic<std::shared_ptr<const T>> value_;
  };

  void bindFramebuffer(bool clear);
  void makeFramebuffer();
  void deleteFramebuffer();
  void updateViewport();

  // GL half: touched only on the thread where the context is current.
  std::shared_ptr<gl::Context> m_context_;
  GLuint m_viewFramebuffer_ = 0;
  GLuint m_viewRenderbuffer_ = 0;
  int m_viewWidth_ = 0;
  int m_viewHeight_ = 0;
  KOGLSize m_backingSize_;
  int m_fillMode_ = kKOGLViewFillModeFill;  // of the last reset; a rebuild keeps it

  // Shared between the halves.
  Published<KOGLRect> m_rectViewPort_;
  std::atomic<bool> m_bUpdateFBO_{false};
  // The bounds' size in points, as the main thread last set it.
  Published<KOGLSize> m_bounds_;
  const float m_contentScale_;
  const std::shared_ptr<gl::ViewSurface> m_surface_;

  // View half.
  std::weak_ptr<KOGLViewDelegate> m_delegate_;
  std::shared_ptr<ui::View> m_KUIActionView_;
};
