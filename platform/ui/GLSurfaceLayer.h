#pragma once

#include <memory>

#include "platform/gl/ViewSurface.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

// The layer of a GL view: its picture is the last one presented to its surface (the surface's
// front buffer), stretched over the layer's bounds, under the layer's transform like any other
// contents. Before the first present it shows only its background. The surface may be
// presented from another thread; the renderer reads whichever picture is the latest.

namespace ui {

class GLSurfaceLayer : public Layer {
 public:
  explicit GLSurfaceLayer(std::shared_ptr<gl::ViewSurface> surface = nullptr) : surface_(std::move(surface)) {}

  const std::shared_ptr<gl::ViewSurface>& surface() const { return surface_; }
  void setSurface(std::shared_ptr<gl::ViewSurface> surface) { surface_ = std::move(surface); }

 private:
  std::shared_ptr<gl::ViewSurface> surface_;
};

// A view whose layer is a GLSurfaceLayer: what a GL view of the system builds on (or places in
// its tree) so that its pictures appear in the drawn screen.
class GLSurfaceView : public View {
 public:
  explicit GLSurfaceView(const Rect& frame = {}, std::shared_ptr<gl::ViewSurface> surface = nullptr)
      : View(frame, std::make_shared<GLSurfaceLayer>(std::move(surface))) {}

  GLSurfaceLayer& surfaceLayer() const { return static_cast<GLSurfaceLayer&>(*layer()); }
};

}  // namespace ui
