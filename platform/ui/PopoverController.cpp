/*
 * Shows a controller's view in a framed box beside a rectangle and takes it away again. Presenting
 * adds a shade and a box to the host view, moves the content's view into the box and lets place
 * work out the side, the frame and the arrow; a new content size while shown runs place again. A
 * tap on the shade goes through tapOutside, which ends in the same dismissal that code uses.
 * Dismissal relies on shade_ and box_ being set whenever visible_ is true.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace ui {

namespace {

// The dark frame with its arrow; the content sits inside the frame's border.
class PopoverBox : public View {
 public:
  PopoverBox() { setOpaque(false); }
  unsigned arrow = PopoverArrowDirection::Down;
  float arrowAt = 0;  // along the arrow's side, in the box's coordinates

  // A strip kArrowSize deep is cut off the bounds on the arrow's side, and the rest is the rounded
  // body. The triangle stands in that strip, its base on the body's edge and its tip on the box's
  // outer edge.
  void drawRect(GraphicsContext& context, const Rect&) override {
    const float a = PopoverController::kArrowSize;
    Rect body = bounds();
    if (arrow == PopoverArrowDirection::Down) body.size.height -= a;
    if (arrow == PopoverArrowDirection::Up) body.origin.y += a, body.size.height -= a;
    if (arrow == PopoverArrowDirection::Right) body.size.width -= a;
    if (arrow == PopoverArrowDirection::Left) body.origin.x += a, body.size.width -= a;
    context.setFillColor(Color::rgba(0.08f, 0.1f, 0.16f, 0.96f));
    context.fillRoundedRect(body, 8);
    context.beginPath();
    if (arrow == PopoverArrowDirection::Down) {
      context.moveTo({arrowAt - a, body.origin.y + body.size.height});
      context.lineTo({arrowAt, body.origin.y + body.size.height + a});
      context.lineTo({arrowAt + a, body.origin.y + body.size.height});
    } else if (arrow == PopoverArrowDirection::Up) {
      context.moveTo({arrowAt - a, body.origin.y});
      context.lineTo({arrowAt, body.origin.y - a});
      context.lineTo({arrowAt + a, body.origin.y});
    } else if (arrow == PopoverArrowDirection::Right) {
      context.moveTo({body.origin.x + body.size.width, arrowAt - a});
      context.lineTo({body.origin.x + body.size.width + a, arrowAt});
      context.lineTo({body.origin.x + body.size.width, arrowAt + a});
    } else {
      context.moveTo({body.origin.x, arrowAt - a});
      context.lineTo({body.origin.x - a, arrowAt});
      context.lineTo({body.origin.x, arrowAt + a});
    }
    context.closePath();
    context.fillPath();
  }
};

}  // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}

PopoverController::~PopoverController() {
  if (shade_) shade_->removeFromSuperview();
  if (box_) box_->removeFromSuperview();
}

// The size is the content's alone; place adds the border and the arrow. While the popover is not
// shown, the size is just kept for the next presentation.
void PopoverController::setPopoverContentSize(Size size, bool animated) {
  contentSize_ = size;
  if (!visible_) return;
  if (animated)
    View::animateWithDuration(kFadeDuration, [this] { place(); });
  else
    place();
}

void PopoverController::presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                               unsigned arrowDirections, bool animated) {
  if (!view || !content_) return;
  if (visible_) dismissPopoverAnimated(false);
  host_ = view;
  anchor_ = rect;
  allowed_ = arrowDirections == 0 ? PopoverArrowDirection::Any : arrowDirections;
  shade_ = std::make_shared<View>(view->bounds());
  shade_->setBackgroundColor(Color::clear());
  shade_->setOpaque(false);
  // A strong pointer in the tap's handler would let the controller's own shade keep the controller
  // alive.
  std::weak_ptr<PopoverController> weak = weak_from_this();
  auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapOutside();
  });
  shade_->addGestureRecognizer(tap);
  box_ = std::make_shared<PopoverBox>();
  view->addSubview(shade_);
  view->addSubview(box_);
  const std::shared_ptr<View>& content = content_->view();
  // After an animated dismissal the content may still sit in the old box while that fades, so it
  // is taken out first.
  content->removeFromSuperview();
  box_->addSubview(content);
  visible_ = true;
  place();
  if (animated) {
    box_->setAlpha(0);
    View::animateWithDuration(kFadeDuration, [box = box_] { box->setAlpha(1); });
  }
}

void PopoverController::place() {
  auto host = host_.lock();
  if (!host || !box_) return;
  const Rect bounds = host->bounds();
  const float a = kArrowSize;
  const float w = contentSize_.width + 2 * kBorder;
  const float h = contentSize_.height + 2 * kBorder;
  const Rect r = anchor_;
  struct Side {
    unsigned direction;
    float room;
  };
  // Down: the arrow points down at the rectangle, so the box stands above it.
  const Side sides[] = {
      {PopoverArrowDirection::Down, r.origin.y - bounds.origin.y - kMargin},
      {PopoverArrowDirection::Up, bounds.origin.y + bounds.size.height - (r.origin.y + r.size.height) - kMargin},
      {PopoverArrowDirection::Right, r.origin.x - bounds.origin.x - kMargin},
      {PopoverArrowDirection::Left, bounds.origin.x + bounds.size.width - (r.origin.x + r.size.width) - kMargin},
  };
  const Side* chosen = nullptr;
  const Side* best = nullptr;
  for (const Side& side : sides) {
    if (!(allowed_ & side.direction)) continue;
    const bool vertical = side.direction == PopoverArrowDirection::Down || side.direction == PopoverArrowDirection::Up;
    // The side has to hold the box and the arrow: content of 320 x 200 needs 216 + 13 = 229 above
    // or below, and 336 + 13 = 349 beside.
    const float need = (vertical ? h : w) + a;
    if (!chosen && side.room >= need) chosen = &side;
    if (!best || side.room - need > best->room - ((best->direction <= PopoverArrowDirection::Up ? h : w) + a))
      best = &side;
  }
  if (!chosen) chosen = best;
  arrow_ = chosen->direction;
  // When the box is larger than the view, high falls below low and low wins: the box keeps its
  // left or top margin and runs over at the other end.
  auto clamp = [](float value, float low, float high) { return std::max(low, std::min(value, high)); };
  Rect frame;
  float arrowAt = 0;
  if (arrow_ == PopoverArrowDirection::Down || arrow_ == PopoverArrowDirection::Up) {
    const float x =
        clamp(r.midX() - w / 2, bounds.origin.x + kMargin, bounds.origin.x + bounds.size.width - kMargin - w);
    const float y = arrow_ == PopoverArrowDirection::Down ? r.origin.y - h - a : r.origin.y + r.size.height;
    frame = Rect{x, y, w, h + a};
    // In a view from 0 to 320, with the rectangle's middle at 300 and w = 216, x is clamped from
    // 192 to 94 and the arrow from 206 to 190. The limits keep the arrow's base, a to each side,
    // clear of the rounded corners.
    arrowAt = clamp(r.midX() - x, 2 * a, w - 2 * a);
  } else {
    const float y =
        clamp(r.midY() - h / 2, bounds.origin.y + kMargin, bounds.origin.y + bounds.size.height - kMargin - h);
    const float x = arrow_ == PopoverArrowDirection::Right ? r.origin.x - w - a : r.origin.x + r.size.width;
    frame = Rect{x, y, w + a, h};
    arrowAt = clamp(r.midY() - y, 2 * a, h - 2 * a);
  }
  box_->setFrame(frame);
  auto& box = static_cast<PopoverBox&>(*box_);
  box.arrow = arrow_;
  box.arrowAt = arrowAt;
  box.setNeedsDisplay();
  const float left = arrow_ == PopoverArrowDirection::Left ? a : 0;
  const float top = arrow_ == PopoverArrowDirection::Up ? a : 0;
  if (content_->isViewLoaded())
    content_->view()->setFrame(Rect{left + kBorder, top + kBorder, contentSize_.width, contentSize_.height});
}

void PopoverController::dismissPopoverAnimated(bool animated) {
  if (!visible_) return;
  visible_ = false;
  // The members are emptied at once, so the popover can be presented again while the old box still
  // fades; the closures below hold that box until it is removed.
  std::shared_ptr<View> shade = std::move(shade_);
  std::shared_ptr<View> box = std::move(box_);
  shade->removeFromSuperview();
  if (!animated) {
    box->removeFromSuperview();
    return;
  }
  View::animateWithDuration(
      kFadeDuration, [box] { box->setAlpha(0); }, [box](bool) { box->removeFromSuperview(); });
}

bool PopoverController::tapOutside() {
  if (!visible_) return false;
  // The delegate may drop the last pointer to this controller during a call. shared_from_this
  // throws unless a shared_ptr owns the controller.
  const std::shared_ptr<PopoverController> keep = shared_from_this();
  // A refusal also returns true: the popover was shown when the tap came, and it stays.
  if (auto d = delegate(); d && !d->popoverControllerShouldDismissPopover(*this)) return true;
  dismissPopoverAnimated(false);
  if (auto d = delegate()) d->popoverControllerDidDismissPopover(*this);
  return true;
}

}  // namespace ui
