/*
 * Puts load feedback over an existing view and takes it off again, as a spinner, a colour bar or a
 * pie. The caller drives it through showProgressInView: an amount of exactly 0 starts a display,
 * values between advance it and exactly 1 ends it. Spinner and bar live in tagged views and the
 * dimming in a named sublayer, so the view itself links one call to the next. The pie also
 * occupies the layer's mask until it ends.
 */
#include "KNSImageShowupDelegate.h"

#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

namespace {

// A missing view means the key window. The check for an existing spinner is made on that
// window too, so that repeated calls without a view neither stack spinners there nor leave
// hideIndicator without a way to remove them.
std::shared_ptr<ui::View> targetOf(const std::shared_ptr<ui::View>& view) {
  if (view) return view;
  return ui::Application::shared().keyWindow();
}

}  // namespace

std::shared_ptr<ui::View> showIndicator(const std::shared_ptr<ui::View>& view, int style) {
  const std::shared_ptr<ui::View> target = targetOf(view);
  if (!target) return nullptr;
  if (auto existing = target->viewWithTag(kKNSIndicatorTag)) return existing;

  auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::styleFromNumber(style));
  spinner->setHidesWhenStopped(true);
  const ui::Rect bounds = target->bounds();
  const ui::Size size = spinner->bounds().size;
  // Fractions of a point stay: the spinner sits exactly in the middle.
  spinner->setFrame(
      {(bounds.size.width - size.width) / 2, (bounds.size.height - size.height) / 2, size.width, size.height});
  spinner->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                               ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);
  spinner->setTag(kKNSIndicatorTag);
  target->addSubview(spinner);
  spinner->startAnimating();
  return spinner;
}

void hideIndicator(const std::shared_ptr<ui::View>& view) {
  const std::shared_ptr<ui::View> target = targetOf(view);
  if (!target) return;
  const std::shared_ptr<ui::View> found = target->viewWithTag(kKNSIndicatorTag);
  if (!found) return;
  // The view found by the tag is removed whatever its class; the cast matters just for stopping
  // the animation first.
  if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(found)) spinner->stopAnimating();
  found->removeFromSuperview();
}

void showProgress(const std::shared_ptr<ui::View>& view, float y, float progress) {
  if (!view) return;
  // The upper cut is needed because showProgressInView adds a tenth: an amount of 0.95 arrives
  // here as 1.05 and would stretch the mask past the bar.
  const float p = progress >= 1.0f ? 1.0f : progress;
  std::shared_ptr<ui::View> holder;
  // This looks at direct subviews alone, so a bar that belongs to a view nested deeper is not
  // taken for this one's.
  for (const auto& sub : view->subviews())
    if (sub->tag() == kKNSProgressHolderTag) holder = sub;  // the last one counts

  std::shared_ptr<ui::Layer> bar;
  if (!holder) {
    const ui::Rect bounds = view->bounds();
    holder = std::make_shared<ui::View>(bounds);
    holder->setTag(kKNSProgressHolderTag);
    // The holder spans the whole view, so it must let touches through to what lies beneath.
    holder->setUserInteractionEnabled(false);
    view->addSubview(holder);

    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->setStartPoint({0, 0.5f});
    gradient->setEndPoint({1, 0.5f});
    const ui::Color green{0, 1, 0, 0.7f}, yellow{1, 1, 0, 0.7f}, red{1, 0, 0, 0.7f};
    gradient->setColors({green, yellow, red, yellow, green});
    gradient->setCornerRadius(4);
    // The bar is inset by 13 points on each side: a view 320 wide gets one of 294, from x 13 to
    // 307. Starting at y - 1 with a height of 2 centres it on y.
    gradient->setFrame({13, y - 1, bounds.size.width - 26, 2});
    gradient->setName(kKNSProgressBarName);
    auto mask = std::make_shared<ui::Layer>();
    mask->setBackgroundColor(ui::Color::black());
    mask->setContentsGravity(ui::ContentsGravity::Center);
    mask->setCornerRadius(4);
    mask->setFrame({0, 0, bounds.size.width - 26, 2});
    gradient->setMask(mask);
    holder->layer()->addSublayer(gradient);
    bar = gradient;
  } else {
    for (const auto& layer : holder->layer()->sublayers())
      if (layer->name() == kKNSProgressBarName) bar = layer;
  }
  if (!bar || !bar->mask()) return;
  // The mask keeps its centre as anchor: the visible part grows from the middle outwards.
  bar->mask()->setTransform(ui::Transform3D::makeScale(p, 1, 1));
}

void hideProgress(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  // Gradient and mask go with the holder, so the next showProgress builds a new bar from the
  // bounds and y of that moment.
  if (auto holder = view->viewWithTag(kKNSProgressHolderTag)) holder->removeFromSuperview();
}

namespace {

// This adds a layer without looking for an earlier one: the pie looks before it calls, and the
// bar's end fades every layer of this name. The origin is 0, 0 because a sublayer is placed in its
// parent's own coordinates.
std::shared_ptr<ui::Layer> addBlackMask(ui::Layer& target) {
  auto dim = std::make_shared<ui::Layer>();
  dim->setName(kKNSBlackMaskName);
  const ui::Rect frame = target.frame();
  dim->setFrame({0, 0, frame.size.width, frame.size.height});
  dim->setBackgroundColor(ui::Color::black());
  dim->setOpacity(0.5f);
  target.addSublayer(dim);
  return dim;
}

// Fades a dimming layer out over 1.5 s and takes it away at the end.
void fadeOutAndRemove(const std::shared_ptr<ui::Layer>& dim) {
  ui::Transaction::begin();
  ui::Transaction::setAnimationDuration(1.5);
  ui::Transaction::setAnimationTimingFunction(ui::TimingFunction::easeInEaseOut());
  // The block is set before the opacity changes, so that it waits for that fade; it also keeps the
  // layer alive until then.
  ui::Transaction::setCompletionBlock([dim] { dim->removeFromSuperlayer(); });
  dim->setOpacity(0);
  ui::Transaction::commit();
}

// The wedge from twelve o'clock sweeping clockwise by amount x 360 degrees, with a radius of
// half the diagonal so that it covers the corners.
ui::Path wedgePath(const ui::Rect& bounds, float amount) {
  const float cx = bounds.size.width / 2, cy = bounds.size.height / 2;
  // For bounds of 60 x 80 the centre is (30, 40) and r is 50, exactly the distance to each corner.
  const float r = std::sqrt(cx * cx + cy * cy);
  ui::Path path;
  path.moveTo({cx, cy});
  path.lineTo({cx, cy + r});
  // An amount of 0.25 ends at angle 0, a sweep from twelve to three o'clock.
  path.addArc({cx, cy}, r, -M_PI / 2, static_cast<double>(amount) * 2 * M_PI - M_PI / 2, true);
  path.closePath();
  return path;
}

}  // namespace

void KNSImageShowupDelegate::showProgressInView(const std::shared_ptr<ui::View>& view,
                                                const std::shared_ptr<const ui::Image>& placeholder,
                                                const std::shared_ptr<const ui::Image>& newImage, int type,
                                                float amount) {
  (void)placeholder;
  if (!view) return;
  const std::shared_ptr<ui::Layer>& layer = view->layer();
  switch (type) {
    case kKNSLoadingProgressSpinner:
      // Amounts between 0 and 1 change nothing here, as a spinner has no progress to show.
      if (amount == 0.0f)
        showIndicator(view, 1);
      else if (amount == 1.0f)
        hideIndicator(view);
      return;
    case kKNSLoadingProgressBar: {
      const float y = view->bounds().size.height * 0.95f;
      if (amount == 0.0f) addBlackMask(*layer);
      if (amount == 1.0f) {
        hideProgress(view);
        if (!newImage) return;
        // The loop walks a list held here, so changes to the layer's own sublayers cannot disturb
        // it.
        const std::vector<std::shared_ptr<ui::Layer>> sublayers = layer->sublayers();
        for (const auto& sub : sublayers)
          if (sub->name() == kKNSBlackMaskName) fadeOutAndRemove(sub);
        return;
      }
      // The bar runs a tenth ahead of the amount.
      showProgress(view, y, static_cast<float>(static_cast<double>(amount) + 0.1));
      return;
    }
    case kKNSLoadingProgressPie: {
      std::shared_ptr<ui::Layer> dim;
      for (const auto& sub : layer->sublayers())
        if (sub->name() == kKNSBlackMaskName) dim = sub;
      // The dimming is made at whatever amount comes first, so this display may start midway
      // without a call at 0.
      if (!dim) dim = addBlackMask(*layer);
      if (amount == 1.0f) {
        if (newImage) fadeOutAndRemove(dim);
        // The mask is lifted with or without a new image, otherwise the view would stay cut to the
        // last wedge.
        layer->setMask(nullptr);
        return;
      }
      auto wedge = std::make_shared<ui::ShapeLayer>();
      wedge->setPath(wedgePath(view->bounds(), amount));
      // In a mask just the alpha counts: the opaque wedge shows the view in full, while this
      // half-transparent background leaves the rest at half strength.
      wedge->setBackgroundColor(ui::Color{0, 0, 0, 0.5f});
      const ui::Rect frame = view->frame();
      wedge->setFrame({0, 0, frame.size.width, frame.size.height});
      wedge->setFillColor(ui::Color::black());
      layer->setMask(wedge);
      return;
    }
    default:
      return;
  }
}
