/*
 * Keeps a tree of views and a matching tree of layers in step, and answers hit tests, coordinate
 * conversions and first-responder requests from them. A change of superview goes through place()
 * or removeFromSuperview(), which run the hooks around the change of links; reordering among
 * siblings runs no hooks. In either case subviews_ changes first and placeLayerOf() then copies
 * the new order to the layers. The window is not stored but found by climbing the weak superview
 * links, so it has to be read before those links change.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Tells a view before its descendants. subviews() returns a copy that holds its views, so a hook
// may add or remove subviews without upsetting the loop.
void notifyWillMoveToWindow(View& view, Window* window) {
  view.willMoveToWindow(window);
  for (const auto& sub : view.subviews()) notifyWillMoveToWindow(*sub, window);
}

void notifyDidMoveToWindow(View& view) {
  view.didMoveToWindow();
  for (const auto& sub : view.subviews()) notifyDidMoveToWindow(*sub);
}

}  // namespace

View::View() : View(Rect{}) {}

View::View(const Rect& frame) : View(frame, std::make_shared<Layer>()) {}

// A null layer is replaced by a plain one, so layer_ is never null and the accessors use it
// unchecked.
View::View(const Rect& frame, std::shared_ptr<Layer> layer)
    : layer_(layer ? std::move(layer) : std::make_shared<Layer>()) {
  layer_->view_ = this;
  layer_->setFrame(frame);
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  switch (mode) {
    case ContentMode::ScaleToFill:
    // Redraw shares its gravity with ScaleToFill; only contentMode_ tells the two apart
    // afterwards.
    case ContentMode::Redraw:
      layer_->setContentsGravity(ContentsGravity::Resize);
      break;
    case ContentMode::ScaleAspectFit:
      layer_->setContentsGravity(ContentsGravity::ResizeAspect);
      break;
    case ContentMode::ScaleAspectFill:
      layer_->setContentsGravity(ContentsGravity::ResizeAspectFill);
      break;
    case ContentMode::Center:
      layer_->setContentsGravity(ContentsGravity::Center);
      break;
    case ContentMode::Top:
      layer_->setContentsGravity(ContentsGravity::Top);
      break;
    case ContentMode::Bottom:
      layer_->setContentsGravity(ContentsGravity::Bottom);
      break;
    case ContentMode::Left:
      layer_->setContentsGravity(ContentsGravity::Left);
      break;
    case ContentMode::Right:
      layer_->setContentsGravity(ContentsGravity::Right);
      break;
    case ContentMode::TopLeft:
      layer_->setContentsGravity(ContentsGravity::TopLeft);
      break;
    case ContentMode::TopRight:
      layer_->setContentsGravity(ContentsGravity::TopRight);
      break;
    case ContentMode::BottomLeft:
      layer_->setContentsGravity(ContentsGravity::BottomLeft);
      break;
    case ContentMode::BottomRight:
      layer_->setContentsGravity(ContentsGravity::BottomRight);
      break;
  }
}

View::~View() {
  // Others may hold the layer and the recognizers beyond the view's life, so their pointers back
  // to it are cleared here.
  layer_->view_ = nullptr;
  for (const auto& recognizer : recognizers_) recognizer->attach(nullptr);
}

void View::setFrame(const Rect& frame) {
  // Read before the layer changes, since resized() needs the size from before and bounds() would
  // already give the new one.
  const Size oldSize = bounds().size;
  layer_->setFrame(frame);
  resized(oldSize);
}

void View::setBounds(const Rect& bounds) {
  const Size oldSize = this->bounds().size;
  layer_->setBounds(bounds);
  resized(oldSize);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Tags start at 0, so asking an untagged view for tag 0 returns that view itself.
  if (tag_ == tag) return sharedView();
  for (const auto& sub : subviews_)
    if (auto found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

// ---- hierarchy ----

std::shared_ptr<Window> View::window() const {
  std::shared_ptr<const View> top = sharedView();
  if (!top) return nullptr;
  while (auto up = top->superview()) top = up;
  // Only the topmost view can be the window; a tree whose top is some other view gives null.
  return std::dynamic_pointer_cast<Window>(std::const_pointer_cast<View>(top));
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  // A view counts as its own descendant, and place() relies on this to refuse adding a view to
  // itself.
  if (view == this) return true;
  for (auto up = superview(); up; up = up->superview())
    if (up.get() == view) return true;
  return false;
}

// Puts the layer of a subview where subviews_ already has the view, so the vector must be updated
// first. The layer goes next to a neighbour's layer rather than to a numeric index, because the
// superview's layer may also have sublayers that belong to no subview. With [A, C, B] after moving
// C, C's layer goes directly above A's; a first subview goes below the second one's.
void View::placeLayerOf(const View& view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
  if (it == subviews_.end()) return;
  const std::shared_ptr<Layer>& layer = view.layer_;
  layer->removeFromSuperlayer();
  if (it != subviews_.begin())
    layer_->insertSublayerAbove(layer, (*(it - 1))->layer_.get());
  else if (subviews_.size() > 1)
    layer_->insertSublayerBelow(layer, subviews_[1]->layer_.get());
  else
    layer_->addSublayer(layer);
}

void View::place(std::shared_ptr<View> view, size_t index) {
  if (!view || isDescendantOfView(view.get())) return;
  const std::shared_ptr<View> old = view->superview();
  if (old.get() == this) {  // only a new place among the siblings
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    // The index is clamped after the erase. Adding A again to [A, B, C] passes 3, two views
    // remain, so 3 becomes 2 and the result is [B, C, A].
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    placeLayerOf(*view);
    return;
  }
  // Both windows are taken while the old links still stand; once superview_ changes,
  // view->window() would give the new one.
  const std::shared_ptr<Window> oldWindow = view->window();
  const std::shared_ptr<Window> newWindow = window();
  view->willMoveToSuperview(this);
  if (oldWindow != newWindow) notifyWillMoveToWindow(*view, newWindow.get());
  if (old) {
    old->willRemoveSubview(view.get());
    old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), view));
    old->setNeedsLayout();
  }
  // Skipped for a move within one window, where the view hasn't left it; the window hooks are
  // skipped then too.
  if (oldWindow && oldWindow != newWindow) oldWindow->subtreeLeaving(*view);
  subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
  view->superview_ = sharedView();
  // This also takes the layer out of the old superview's layer, so no separate removal is needed
  // above.
  placeLayerOf(*view);
  // By now superview_ is set, so a hook that calls window() gets the new one.
  if (oldWindow != newWindow) notifyDidMoveToWindow(*view);
  view->didMoveToSuperview();
  didAddSubview(view.get());
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) { place(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, size_t index) { place(std::move(view), index); }

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
  if (!view) return;
  // Taken out before the sibling is looked up, so that the index fits the shortened vector. Moving
  // A below C in [A, B, C] leaves [B, C], finds C at 1 and gives [B, A, C]; the earlier index 2
  // would have put A in front of C. superview_ is left alone, which is how the test further down
  // recognizes this case.
  if (view->superview().get() == this) subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  const size_t index = it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin());
  if (view->superview().get() == this) {  // taken out above: put back in its new place
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    placeLayerOf(*view);
    return;
  }
  place(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
  if (!view) return;
  if (view->superview().get() == this) subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  // One past the sibling: in [A, B, C], a new view above A goes in at 1 and gives [A, new, B, C].
  const size_t index = it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1;
  if (view->superview().get() == this) {
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    placeLayerOf(*view);
    return;
  }
  place(std::move(view), index);
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // The copy keeps the view alive and reachable, as the erase drops the vector's reference and
  // invalidates the iterator.
  std::shared_ptr<View> keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
  placeLayerOf(*keep);
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  std::shared_ptr<View> keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
  placeLayerOf(*keep);
}

void View::exchangeSubviewAtIndex(size_t a, size_t b) {
  if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
  std::swap(subviews_[a], subviews_[b]);
  // Both views need placing. Exchanging 0 and 2 in [A, B, C] gives [C, B, A]: C's layer goes below
  // B's, then A's goes above B's.
  placeLayerOf(*subviews_[a]);
  placeLayerOf(*subviews_[b]);
}

void View::removeFromSuperview() {
  const std::shared_ptr<View> self = sharedView();  // the superview may hold the last reference
  const std::shared_ptr<View> super = superview();
  if (!super || !self) return;
  const std::shared_ptr<Window> oldWindow = window();
  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWillMoveToWindow(*this, nullptr);
  super->willRemoveSubview(this);
  super->subviews_.erase(std::find(super->subviews_.begin(), super->subviews_.end(), self));
  layer_->removeFromSuperlayer();
  // Cleared before the did-move hooks, so that superview() and window() are already null inside
  // them.
  superview_.reset();
  if (oldWindow) {
    oldWindow->subtreeLeaving(*this);
    notifyDidMoveToWindow(*this);
  }
  didMoveToSuperview();
  super->setNeedsLayout();
}

// ---- touches ----

std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
  if (isHidden() || alpha() < 0.01f || !userInteraction_ || layer_->isAnimationBlockingInteraction()) return nullptr;
  // Tested before the subviews, so a part of a subview that sticks out of this view's bounds takes
  // no touches, even when it is drawn there.
  if (!pointInside(point, event)) return nullptr;
  // subviews_ runs back to front, so the reverse order lets the frontmost of overlapping subviews
  // win.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const Point inSub = (*it)->convertPointFromView(point, this);
    // NaN is no usable position, so this subview and its whole subtree are passed over and the
    // sibling behind it is tried.
    if (std::isnan(inSub.x)) continue;
    if (auto hit = (*it)->hitTest(inSub, event)) return hit;
  }
  return sharedView();
}

bool View::pointInside(Point point, const Event* event) const {
  (void)event;
  return bounds().contains(point);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  if (!recognizer || std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  // A recognizer belongs to one view at a time. Removal from the old view ends in attach(nullptr),
  // so it must come before the attach below or it would undo it.
  if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer.get());
  recognizer->attach(this);
  recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it =
      std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == recognizer; });
  if (it == recognizers_.end()) return;
  // The vector may hold the last reference, and the recognizer is still needed for the detach
  // after the erase.
  const std::shared_ptr<GestureRecognizer> keep = *it;
  recognizers_.erase(it);
  keep->attach(nullptr);
}

// ---- coordinates ----

Point View::convertPointToView(Point point, const View* view) const {
  return layer_->convertPoint(point, view ? view->layer_.get() : nullptr);
}

Point View::convertPointFromView(Point point, const View* view) const {
  return layer_->convertPointFrom(point, view ? view->layer_.get() : nullptr);
}

namespace {

// Converts all four corners, since under a rotation any of them can become an extreme, and returns
// the upright box around them. A 10 by 10 square turned by 45 degrees gives a box about 14.1 on a
// side. Converting that box back gives 20 by 20, so a round trip need not return the original
// rectangle.
template <class Convert>
Rect convertCorners(const Rect& rect, Convert convert) {
  const Rect r = rect.standardized();
  const Point corners[4] = {convert(Point{r.minX(), r.minY()}), convert(Point{r.maxX(), r.minY()}),
                            convert(Point{r.minX(), r.maxY()}), convert(Point{r.maxX(), r.maxY()})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  return convertCorners(rect, [&](Point p) { return convertPointToView(p, view); });
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  return convertCorners(rect, [&](Point p) { return convertPointFromView(p, view); });
}

// ---- responder chain ----

std::shared_ptr<Responder> View::nextResponder() const {
  // The controller is held weakly; once it is gone the chain goes straight on to the superview.
  if (auto controller = controller_.lock()) return controller;
  return superview();
}

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  const std::shared_ptr<Window> w = window();
  // The window keeps track of the first responder, so a view outside a window can't become one and
  // gets false.
  return w && w->makeFirstResponder(sharedView());
}

bool View::resignFirstResponder() {
  if (const std::shared_ptr<Window> w = window(); w && w->firstResponder().get() == this)
    return w->makeFirstResponder(nullptr);
  // A view that isn't first responder has nothing to give up, which counts as success.
  return true;
}

bool View::isFirstResponder() const {
  const std::shared_ptr<Window> w = window();
  return w && w->firstResponder().get() == this;
}

}  // namespace ui
