// Layout of views: the needs-layout mark and its pass on the next turn of the main run loop,
// and autoresizing of subviews when a view's size changes.

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

struct LayoutPass {
  std::vector<std::weak_ptr<View>> views;
  foundation::CallHandle call;
};

LayoutPass& layoutPass() {
  static LayoutPass pass;
  return pass;
}

void runLayoutPass() {
  std::vector<std::weak_ptr<View>> views = std::move(layoutPass().views);
  layoutPass().views.clear();
  for (const auto& weak : views) {
    std::shared_ptr<View> view = weak.lock();
    if (!view || !view->needsLayout()) continue;
    // Views outside a window wait: they are marked again when they move into one.
    if (std::shared_ptr<Window> window = view->window()) window->layoutIfNeeded();
  }
}

// Moves one edge pair of a subview along one axis of its superview: the flexible lengths (the
// margin before, the size, the margin after) share the change in proportion to their lengths,
// or equally when those are all zero.
void resizeAxis(float& origin, float& length, float oldSuper, float newSuper, bool flexBefore, bool flexSize,
                bool flexAfter) {
  const float delta = newSuper - oldSuper;
  const int flexible = int(flexBefore) + int(flexSize) + int(flexAfter);
  if (delta == 0 || flexible == 0) return;
  const float before = origin, size = length, after = oldSuper - origin - length;
  const float total = (flexBefore ? before : 0) + (flexSize ? size : 0) + (flexAfter ? after : 0);
  const bool proportional =
      total > 0 && (!flexBefore || before >= 0) && (!flexSize || size >= 0) && (!flexAfter || after >= 0);
  auto share = [&](float part) { return proportional ? delta * part / total : delta / float(flexible); };
  if (flexBefore) origin += share(before);
  if (flexSize) length += share(size);
}

}  // namespace

void View::setNeedsLayout() {
  needsLayout_ = true;
  const std::shared_ptr<View> self = sharedView();
  if (!self) return;
  LayoutPass& pass = layoutPass();
  pass.views.push_back(self);
  auto& loop = foundation::RunLoop::main();
  if (!pass.call || !loop.isPending(pass.call)) pass.call = loop.after(0, runLayoutPass);
}

void View::layoutIfNeeded() {
  const std::shared_ptr<View> self = sharedView();  // layoutSubviews may remove this view
  if (needsLayout_) {
    needsLayout_ = false;
    layoutSubviews();
  }
  for (const auto& sub : subviews()) sub->layoutIfNeeded();
}

void View::resized(Size oldSize) {
  const Size newSize = bounds().size;
  if (newSize == oldSize) return;
  boundsSizeDidChange(oldSize);
  if (autoresizesSubviews_)
    for (const auto& sub : subviews()) sub->autoresize(oldSize, newSize);
  setNeedsLayout();
}

void View::autoresize(Size oldSuperSize, Size newSuperSize) {
  const unsigned m = autoresizingMask_;
  if (m == Autoresizing::None) return;
  Rect f = frame();
  resizeAxis(f.origin.x, f.size.width, oldSuperSize.width, newSuperSize.width, m & Autoresizing::FlexibleLeftMargin,
             m & Autoresizing::FlexibleWidth, m & Autoresizing::FlexibleRightMargin);
  resizeAxis(f.origin.y, f.size.height, oldSuperSize.height, newSuperSize.height, m & Autoresizing::FlexibleTopMargin,
             m & Autoresizing::FlexibleHeight, m & Autoresizing::FlexibleBottomMargin);
  if (!(f == frame())) setFrame(f);
}

Size View::sizeThatFits(Size size) const {
  (void)size;
  return bounds().size;
}

void View::sizeToFit() {
  Rect f = frame();
  f.size = sizeThatFits(f.size);
  setFrame(f);
}

}  // namespace ui
