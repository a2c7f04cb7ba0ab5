/*
 * Holds a layer's model values, its place in the layer tree and the mapping of points between
 * layers. Property changes go through setters that announce the key path before writing model_;
 * setFrame() and setValueForKeyPath() work on a copy and then call those setters for what differs.
 * Tree changes meet in attach() and detachSublayer(), which keep two links in step: a superlayer
 * owns its sublayers, and a sublayer points back weakly. Point conversion climbs or descends that
 * tree one superlayer at a time, using model values and not animated ones.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/AnimationScope.h"

namespace ui {

Layer::Layer() = default;

bool Layer::isShowingContentsFrames() const {
  if (!frames_ || frames_->frames.empty()) return false;
  if (frames_->repeatCount == 0) return true;
  // The small allowance ends the run at its boundary even if the clock difference rounds slightly
  // low, so the first frame does not flash up again.
  return currentMediaTime() - frames_->begin < frames_->duration * frames_->repeatCount - 1e-9;
}

std::shared_ptr<const Image> Layer::presentationContents() const {
  if (!isShowingContentsFrames()) return contents_;
  const std::vector<std::shared_ptr<const Image>>& frames = frames_->frames;
  const double run = frames_->duration;
  const double elapsed = std::max(0.0, currentMediaTime() - frames_->begin);
  const double phase = run > 0 ? std::fmod(elapsed, run) / run : 0;
  // With 4 frames in a run of 2 seconds, 0.5 seconds in gives a phase of 0.25 and so frame 1. The
  // tiny addition keeps a product such as 0.9999999999 from falling back to the frame before; the
  // clamp below covers the top end.
  size_t index = static_cast<size_t>(std::floor(phase * static_cast<double>(frames.size()) + 1e-9));
  if (index >= frames.size()) index = frames.size() - 1;
  return frames[index];
}

// stopEarly() posts reports that hold the animation itself and not the layer, so they can still
// run once this object is gone.
Layer::~Layer() {
  // Whoever waits on these animations (a block's completion, a delegate) still hears of them.
  while (!animations_.empty()) stopEarly(animations_.size() - 1);
  for (auto& sub : sublayers_) sub->superlayer_.reset();
}

// Setters call this before they write model_, so the old value is still there to be read during
// the call.
void Layer::willChange(const char* key) { detail::layerWillChange(*this, key); }

void Layer::setBounds(const Rect& bounds) {
  willChange("bounds");
  model_.bounds = bounds;
}

void Layer::setPosition(Point position) {
  willChange("position");
  model_.position = position;
}

void Layer::setAnchorPoint(Point anchor) {
  willChange("anchorPoint");
  model_.anchorPoint = anchor;
}

void Layer::setZPosition(float z) {
  willChange("zPosition");
  model_.zPosition = z;
}

// For an untransformed layer anchored at (0.5, 0.5), the frame (10, 20, 100, 50) becomes a bounds
// size of 100 x 50 and a position of (60, 45). Parts that come out equal call no setter and so
// announce no change.
void Layer::setFrame(const Rect& frame) {
  LayerProperties next = model_;
  next.setFrame(frame);
  if (!(next.bounds == model_.bounds)) setBounds(next.bounds);
  if (!(next.position == model_.position)) setPosition(next.position);
}

void Layer::setTransform(const Transform3D& transform) {
  willChange("transform");
  model_.transform = transform;
}

void Layer::setSublayerTransform(const Transform3D& transform) {
  willChange("sublayerTransform");
  model_.sublayerTransform = transform;
}

void Layer::setOpacity(float opacity) {
  willChange("opacity");
  model_.opacity = opacity;
}

void Layer::setCornerRadius(float radius) {
  willChange("cornerRadius");
  model_.cornerRadius = radius;
}

void Layer::setBackgroundColor(std::optional<Color> color) {
  willChange("backgroundColor");
  model_.backgroundColor = color;
}

void Layer::setBorderWidth(float width) {
  willChange("borderWidth");
  model_.borderWidth = width;
}

void Layer::setBorderColor(std::optional<Color> color) {
  willChange("borderColor");
  model_.borderColor = color;
}

void Layer::setContentsRect(const Rect& unitRect) {
  willChange("contentsRect");
  model_.contentsRect = unitRect;
}

// ---- tree ----

void Layer::attach(std::shared_ptr<Layer> layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // Detaching comes before the index is clamped because the old superlayer may be this one. Adding
  // a layer again to a list of three passes index 3; after the detach two remain, and the clamp
  // makes it 2.
  if (auto old = layer->superlayer()) old->detachSublayer(layer.get());
  index = std::min(index, sublayers_.size());
  // This yields an empty link unless a shared_ptr owns this layer, which is why layers are made
  // with std::make_shared.
  layer->superlayer_ = weak_from_this();
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), std::move(layer));
}

void Layer::detachSublayer(const Layer* layer) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == layer; });
  if (it == sublayers_.end()) return;
  (*it)->superlayer_.reset();
  sublayers_.erase(it);
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { attach(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) { attach(std::move(layer), index); }

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
  if (!layer) return;
  std::shared_ptr<Layer> keep = layer;
  if (auto old = keep->superlayer()) old->detachSublayer(keep.get());  // before finding the index
  // A layer given as its own sibling has just been detached, so it is not found and goes to the
  // bottom.
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == sibling; });
  attach(std::move(keep), it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
  if (!layer) return;
  std::shared_ptr<Layer> keep = layer;
  if (auto old = keep->superlayer()) old->detachSublayer(keep.get());
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == sibling; });
  // The index is one past the sibling as it stands after the detach, so moving a layer up within
  // the same list lands directly above the sibling.
  attach(std::move(keep),
         it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* old, std::shared_ptr<Layer> with) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == old; });
  if (it == sublayers_.end() || !with) return;
  const size_t index = static_cast<size_t>(it - sublayers_.begin());
  detachSublayer(old);
  attach(std::move(with), index);
}

void Layer::removeFromSuperlayer() {
  // The list may hold the last reference to this layer, so no member may be touched after the
  // call.
  if (auto super = superlayer()) super->detachSublayer(this);
}

// ---- key paths ----

AnimationValue Layer::valueForKeyPath(std::string_view path) const {
  // KeyPathAccess works on values it can modify, so a const read gives it a copy.
  LayerProperties copy = model_;
  KeyPathAccess access(copy);
  return access.get(path);
}

bool Layer::setValueForKeyPath(std::string_view path, const AnimationValue& value) {
  LayerProperties next = model_;
  {
    KeyPathAccess access(next);
    // An unknown path or a value of the wrong type returns here with the layer unchanged.
    if (!access.set(path, value)) return false;
  }
  // Through the setters, so that the change animates as a setter's would.
  if (!(next.bounds == model_.bounds)) setBounds(next.bounds);
  // All properties are compared because one path can change two: "frame" may alter both bounds and
  // position.
  if (!(next.position == model_.position)) setPosition(next.position);
  if (!(next.anchorPoint == model_.anchorPoint)) setAnchorPoint(next.anchorPoint);
  if (next.zPosition != model_.zPosition) setZPosition(next.zPosition);
  if (!(next.transform == model_.transform)) setTransform(next.transform);
  if (!(next.sublayerTransform == model_.sublayerTransform)) setSublayerTransform(next.sublayerTransform);
  if (next.opacity != model_.opacity) setOpacity(next.opacity);
  if (next.cornerRadius != model_.cornerRadius) setCornerRadius(next.cornerRadius);
  if (next.borderWidth != model_.borderWidth) setBorderWidth(next.borderWidth);
  if (next.backgroundColor != model_.backgroundColor) setBackgroundColor(next.backgroundColor);
  if (next.borderColor != model_.borderColor) setBorderColor(next.borderColor);
  if (!(next.contentsRect == model_.contentsRect)) setContentsRect(next.contentsRect);
  return true;
}

// ---- conversion ----

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bounds of 100 x 50 with origin (10, 0) and anchor (0.5, 0.5) give (60, 25).
Point anchorInBounds(const LayerProperties& p) {
  return {p.bounds.origin.x + p.anchorPoint.x * p.bounds.size.width,
          p.bounds.origin.y + p.anchorPoint.y * p.bounds.size.height};
}

}  // namespace

Point Layer::convertPointToSuperlayer(Point p) const {
  // The transform acts about the anchor point, so the point is first made relative to it; position
  // then places the anchor in the superlayer.
  Point q = model_.transform.apply(p - anchorInBounds(model_)) + model_.position;
  if (auto super = superlayer(); super && !super->model_.sublayerTransform.isIdentity()) {
    const Point c = anchorInBounds(super->model_);
    q = super->model_.sublayerTransform.apply(q - c) + c;
  }
  return q;
}

Point Layer::convertPointFromSuperlayer(Point p) const {
  // The steps of convertPointToSuperlayer() are undone in reverse order, so the superlayer's
  // sublayer transform comes off first.
  if (auto super = superlayer(); super && !super->model_.sublayerTransform.isIdentity()) {
    const Point c = anchorInBounds(super->model_);
    Point q;
    if (!super->model_.sublayerTransform.unapply(p - c, &q)) return {kNaN, kNaN};
    p = q + c;
  }
  Point local;
  if (!model_.transform.unapply(p - model_.position, &local)) return {kNaN, kNaN};
  return local + anchorInBounds(model_);
}

Point Layer::convertPoint(Point p, const Layer* toLayer) const {
  if (toLayer == this) return p;
  // Up to the top of this tree, then down to the target. The tree keeps every layer passed
  // alive for the call.
  const Layer* top = this;
  while (auto up = top->superlayer()) {
    p = top->convertPointToSuperlayer(p);
    // A target that is an ancestor is reached on the way up and needs no descent.
    if (up.get() == toLayer) return p;
    top = up.get();
  }
  if (!toLayer) return p;
  return toLayer->convertPointFrom(p, top);
}

Point Layer::convertPointFrom(Point p, const Layer* fromLayer) const {
  if (fromLayer == this) return p;
  std::vector<const Layer*> chain;  // this layer up to (not including) the top or fromLayer
  const Layer* top = this;
  for (auto up = superlayer(); up; up = up->superlayer()) {
    chain.push_back(top);
    top = up.get();
    if (top == fromLayer) break;
  }
  // A source that is not an ancestor is first taken to the top of its own tree. Passing null makes
  // convertPoint() stop there, so the two methods do not call each other without end.
  if (fromLayer && fromLayer != top) p = fromLayer->convertPoint(p, nullptr);
  // The chain was gathered upwards, so it is walked backwards to enter the outermost layer first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convertPointFromSuperlayer(p);
  return p;
}

}  // namespace ui
