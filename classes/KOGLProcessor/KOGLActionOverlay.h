#pragma once

#include <memory>

class KOGLView;

// What a GL view asks of the touch overlay it hosts (KOGLView::addActionView): the overlay is
// the first object of its interface file, a view that also implements this, and is handed the
// GL view it lies on, whose point conversion and delegate it uses. The engine knows no more of
// it, so it does not depend on the screens that build the overlay.
class KOGLActionOverlay {
 public:
  virtual ~KOGLActionOverlay() = default;

  // The GL view below the overlay; kept weakly (the GL view holds the overlay).
  virtual void setM_KOGLView(const std::shared_ptr<KOGLView>& view) = 0;
};
