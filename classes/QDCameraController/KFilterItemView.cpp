/*
 * Ties the picker cells' interface files to their members and passes button taps and long presses
 * to the delegate. A cell names itself to the delegate by its tag alone, so the owner must keep
 * tags in step with its list. Moving in or out of a superview restyles the cell, sets the flag
 * that the drawing thread reads, and adds or removes the long press.
 */
#include "KFilterItemView.h"

#include "platform/foundation/Device.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/LongPressGestureRecognizer.h"

namespace {

const auto kInterface = ui::InterfaceClass<KFilterItemView>("KFilterItemView")
                            .outlet("ui_KOGLView", &KFilterItemView::ui_KOGLView)
                            .outlet("ui_labelFilter", &KFilterItemView::ui_labelFilter)
                            .outlet("ui_btSelectFilter", &KFilterItemView::ui_btSelectFilter)
                            .action("onSelectFilter", &KFilterItemView::onSelectFilter);
const auto kInterface2 = ui::InterfaceClass<KFilterItemView2>("KFilterItemView2")
                             .outlet("ui_btDelete", &KFilterItemView2::ui_btDelete)
                             .action("onDelete", &KFilterItemView2::onDelete);

}  // namespace

std::string KFilterItemView::interfaceName() { return ui::interfaceNameForIdiom("KFilterItemView"); }

std::string KFilterItemView2::interfaceName() { return ui::interfaceNameForIdiom("KFilterItemView2"); }

void KFilterItemView::awakeFromNib() {
  if (ui_KOGLView) return;
  ui_KOGLView = KOGLView::create(bounds());
  // The GL view lies over the whole cell, so it must let touches through.
  ui_KOGLView->setUserInteractionEnabled(false);
  insertSubview(ui_KOGLView, 0);
}

void KFilterItemView::onSelectFilter(ui::Responder*) {
  if (const auto receiver = delegate.lock()) receiver->didSelectFilterAtIndex(tag());
}

void KFilterItemView::willMoveToSuperview(ui::View* newSuperview) {
  if (newSuperview && ui_labelFilter) ui_labelFilter->setTextColor(ui::Color::rgb255(77, 79, 70));
}

// The release store pairs with the acquire load in isInSuperview().
void KFilterItemView::didMoveToSuperview() { inSuperview_.store(superview() != nullptr, std::memory_order_release); }

std::shared_ptr<KFilterItemView2Delegate> KFilterItemView2::delegate2() const {
  // Null when the delegate is gone or implements the mode cell's interface alone; the event is
  // then dropped.
  return std::dynamic_pointer_cast<KFilterItemView2Delegate>(delegate.lock());
}

void KFilterItemView2::onDelete(ui::Responder*) {
  if (const auto receiver = delegate2()) receiver->didPressDeleteAtIndex(tag());
}

void KFilterItemView2::addGesture() {
  auto press = std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer&) {
    if (const auto receiver = delegate2()) receiver->didDetectLongPress();
  });
  addGestureRecognizer(std::move(press));
}

void KFilterItemView2::willMoveToSuperview(ui::View* newSuperview) {
  if (!newSuperview) {
    // A copy, because removing a recognizer changes the view's own list.
    const auto recognizers = gestureRecognizers();
    for (const auto& recognizer : recognizers) removeGestureRecognizer(recognizer.get());
    return;
  }
  if (ui_KOGLView) {
    ui_KOGLView->layer()->setMasksToBounds(true);
    ui_KOGLView->layer()->setCornerRadius(foundation::Device::isTablet() ? 80 : 40);
  }
  if (ui_labelFilter) {
    ui_labelFilter->setTextColor(ui::Color::rgb255(154, 154, 154));
    ui_labelFilter->setShadowColor(ui::Color::rgba(0, 0, 0, 1));
    ui_labelFilter->setShadowOffset({0, 1});
  }
  // Balanced by the removal above; otherwise each return to the screen would add another
  // recognizer and repeat the reports.
  addGesture();
}
