#include "KNSImageShowupDelegate.h"

#include "platform/ui/Application.h"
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
  if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(found)) spinner->stopAnimating();
  found->removeFromSuperview();
}
