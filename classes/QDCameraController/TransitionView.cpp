/*
 * Swaps a panel's subview by turning a box of two pictured faces. replaceSubviewInCube checks the
 * request, has the box built, starts its animation and returns; animationDidStart and
 * animationDidStop exchange the real views later. transformed_ links these steps: while it is set,
 * new requests are dropped, and while it is null, animation reports are ignored. newFaceTransform
 * and turnFor work as a pair, so a direction changed in one must be changed in the other.
 */
#include "TransitionView.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TimingFunction.h"
#include "platform/ui/Transaction.h"

namespace {

// Pi / 2 radians is 90 degrees, the angle between two neighbouring faces.
constexpr float kHalfTurn = static_cast<float>(M_PI / 2);
// The viewer's distance in the box's perspective: m34 = -1/1000.
constexpr float kPerspective = -0.001f;
constexpr float kMaskAlpha = 0.4f;

const auto kInterface = ui::InterfaceClass<TransitionView>("TransitionView");

// Where the incoming face sits on the box, against the current face at the identity. Each step
// goes before what is there already, as the platform's rotate and translate calls compose.
ui::Transform3D newFaceTransform(int direction) {
  using T = ui::Transform3D;
  T t = T::identity();
  switch (direction) {
    // Each round steps to the next side of a square with 480-point sides, and four rounds would
    // return to the start. Three rounds, 270 degrees, therefore end on the side before the current
    // face, while the single round of case 1 ends on the side after it.
    case 0:
      for (int i = 0; i < 3; ++i) {
        t = T::rotate(t, kHalfTurn, 0, 1, 0);
        t = T::translate(t, TransitionView::kFaceSize.width, 0, 0);
      }
      break;
    case 1:
      t = T::rotate(t, kHalfTurn, 0, 1, 0);
      t = T::translate(t, TransitionView::kFaceSize.width, 0, 0);
      break;
    case 2:
      t = T::rotate(t, kHalfTurn, 1, 0, 0);
      // The shift follows the turned axes: after a quarter turn about x, the face's z axis runs
      // along the panel's height.
      t = T::translate(t, 0, 0, TransitionView::kFaceSize.height);
      break;
    case 3:
      t = T::rotate(t, -kHalfTurn, 1, 0, 0);
      t = T::translate(t, 0, TransitionView::kFaceSize.height, 0);
      break;
    default:
      break;
  }
  return t;
}

// The box's turn for a direction: its rotation, its shift along the turn and its depth, as
// targets of the box's sublayer transform.
struct Turn {
  const char* rotation;
  float angle;
  const char* shift;
  float offset;
  float depth;
};

Turn turnFor(int direction) {
  // Rotation about the box layer's centre alone would leave the new face half a face aside and
  // half a face too near. Shift and depth cancel that: 240 points for directions 0 and 1, 25 for 2
  // and 3.
  const float halfWidth = TransitionView::kFaceSize.width / 2;
  const float halfHeight = TransitionView::kFaceSize.height / 2;
  switch (direction) {
    case 0:
      return {"sublayerTransform.rotation.y", kHalfTurn, "sublayerTransform.translation.x", halfWidth, -halfWidth};
    case 1:
      return {"sublayerTransform.rotation.y", -kHalfTurn, "sublayerTransform.translation.x", -halfWidth, -halfWidth};
    case 2:
      return {"sublayerTransform.rotation.x", -kHalfTurn, "sublayerTransform.translation.y", halfHeight, -halfHeight};
    // Stands for direction 3, as replaceSubviewInCube lets only 0 to 3 through.
    default:
      return {"sublayerTransform.rotation.x", kHalfTurn, "sublayerTransform.translation.y", -halfHeight, -halfHeight};
  }
}

std::shared_ptr<ui::Animation> easedTo(const char* keyPath, float target) {
  auto animation = std::make_shared<ui::BasicAnimation>(keyPath);
  animation->setTimingFunction(ui::TimingFunction::easeInEaseOut());
  animation->setToValue(target);
  return animation;
}

}  // namespace

TransitionView::TransitionView() : TransitionView(ui::Rect{}) {}

TransitionView::TransitionView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(std::nullopt); }

TransitionView::~TransitionView() = default;

void TransitionView::didAddSubview(ui::View* subview) {
  if (subview) mySubView_ = subview->sharedView();
}

void TransitionView::replaceSubviewInCube(std::shared_ptr<ui::View> view, int direction, float duration,
                                          bool isMasked) {
  // A turn is under way from the moment its box exists, before its animation has started.
  if (transitioning_ || transformed_ || !view || direction < 0 || direction > 3) return;
  // With nothing to turn from, the view goes in at once and the delegate is not told.
  if (!mySubView_) {
    addSubview(std::move(view));
    return;
  }
  if (view->superview()) view->removeFromSuperview();
  // Keeps the view alive during the turn, as it has no superview until animationDidStop adds it.
  myNewView_ = std::move(view);
  constuctRotateLayer(*myNewView_, direction, isMasked);
  moveFrom(direction, duration);
}

std::shared_ptr<ui::Image> TransitionView::captureView(ui::View& view, bool isMasked) {
  const ui::Size size = view.frame().size;
  ui::ImageContext bitmap(size, false, 1);
  ui::Renderer::renderLayerInContext(*view.layer(), bitmap.context());
  if (isMasked) {
    // The whole picture: the view's frame lies in its superview's space, not the picture's.
    bitmap.context().setFillColor(ui::Color::black().withAlpha(kMaskAlpha));
    bitmap.context().fillRect({{0, 0}, size});
  }
  return bitmap.image();
}

std::shared_ptr<ui::Layer> TransitionView::makeSurface(const ui::Transform3D& transform, ui::View& view,
                                                       bool isMasked) {
  auto face = std::make_shared<ui::Layer>();
  // Transforms act about the bottom right corner, at (480, 50); the distances in newFaceTransform
  // count on that.
  face->setAnchorPoint({1, 1});
  face->setFrame({{0, 0}, kFaceSize});
  face->setTransform(transform);
  face->setContents(captureView(view, isMasked));
  return face;
}

void TransitionView::constuctRotateLayer(ui::View& view, int direction, bool isMasked) {
  transformed_ = std::make_shared<ui::Layer>();
  transformed_->setAnchorPoint({0.5f, 0.5f});
  transformed_->setFrame(bounds());
  ui::Transform3D perspective = ui::Transform3D::identity();
  perspective.m34 = kPerspective;
  transformed_->setSublayerTransform(perspective);
  layer()->addSublayer(transformed_);

  // The picture is taken before the view is hidden; after that the box shows in its place.
  transformed_->addSublayer(makeSurface(ui::Transform3D::identity(), *mySubView_, isMasked));
  mySubView_->setHidden(true);
  transformed_->addSublayer(makeSurface(newFaceTransform(direction), view, isMasked));
}

void TransitionView::moveFrom(int direction, float duration) {
  // Commits the new layers first, so that the animation is added to a box already in place.
  ui::Transaction::flush();
  const Turn turn = turnFor(direction);
  ui::AnimationGroup group;
  group.setDelegate(std::weak_ptr<ui::AnimationDelegate>(std::static_pointer_cast<TransitionView>(sharedView())));
  group.setDuration(duration);
  group.setTimingFunction(ui::TimingFunction::easeInEaseOut());
  group.setAnimations({easedTo(turn.rotation, turn.angle), easedTo(turn.shift, turn.offset),
                       easedTo("sublayerTransform.translation.z", turn.depth)});
  // The layer's own sublayer transform stays at the bare perspective. Without these two settings
  // the box could spring back to the old face before animationDidStop removes it.
  group.setFillMode(ui::FillMode::Forwards);
  group.setRemovedOnCompletion(false);
  transformed_->addAnimation(group, kAnimationKey);
}

void TransitionView::destroyRotateLayer() {
  if (!transformed_) return;
  transformed_->removeFromSuperlayer();
  transformed_.reset();
}

void TransitionView::animationDidStart(const ui::Animation& animation) {
  (void)animation;
  if (!transformed_) return;
  transitioning_ = true;
  // The old view's face stands for it on the box from now on.
  mySubView_->removeFromSuperview();
  mySubView_->setHidden(false);
  // Remembered so that a panel disabled by its owner stays disabled after the turn.
  wasEnabled_ = isUserInteractionEnabled();
  if (wasEnabled_) setUserInteractionEnabled(false);
  if (auto observer = delegate.lock()) observer->TransitionViewDidStart(*this);
}

void TransitionView::animationDidStop(const ui::Animation& animation, bool finished) {
  (void)animation;
  if (!transformed_) return;
  // Only animationDidStart fills wasEnabled_, so without a start it may still hold the value of an
  // earlier turn.
  const bool started = transitioning_;
  transitioning_ = false;
  if (!started) {
    // Taken off before it began: the old view still waits, hidden, in the panel.
    mySubView_->removeFromSuperview();
    mySubView_->setHidden(false);
  }
  // The new view goes in even when the turn was cut short. The box and its references are cleared
  // before the delegate is told, so its callback can already ask for the next turn.
  addSubview(myNewView_);
  destroyRotateLayer();
  myNewView_.reset();
  if (started && wasEnabled_) setUserInteractionEnabled(true);
  if (auto observer = delegate.lock()) {
    if (finished)
      observer->TransitionViewDidFinish(*this);
    else
      observer->TransitionViewDidCancel(*this);
  }
}
