#include "AdjustCircleView.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Touch.h"

namespace {

const auto kInterface = ui::InterfaceClass<AdjustCircleView>("AdjustCircleView");

}  // namespace

AdjustCircleView::AdjustCircleView() : AdjustCircleView(ui::Rect{}) {}

AdjustCircleView::AdjustCircleView(const ui::Rect& frame) : ui::ImageView(frame) {
  // A handle is there to be pressed, unlike a plain image view.
  setUserInteractionEnabled(true);
  showImageAtRest();
}

void AdjustCircleView::setMinValue(std::int32_t minValue, std::int32_t maxValue) {
  m_iMinValue = minValue;
  m_iMaxValue = maxValue;
}

float AdjustCircleView::valueOfCenter() const {
  // An empty range has no position in it: the handle counts as at the bottom.
  if (m_iMaxValue == m_iMinValue) return 0;
  const float min = static_cast<float>(m_iMinValue);
  const float max = static_cast<float>(m_iMaxValue);
  return 1.0f - (center().y - min) / (max - min);
}

void AdjustCircleView::showCurrentValue() {
  m_fCurrentValue = valueOfCenter();
  if (const auto d = delegatge.lock()) d->circleValueChangeWithValue(m_fCurrentValue, tag());
}

void AdjustCircleView::showImageAtRest() { setImage(ui::Image::imageNamed(kImageAtRest)); }

void AdjustCircleView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty() || !pointInside(touches.front()->locationInView(this), nullptr)) return;
  setImage(ui::Image::imageNamed(kImagePressed));
  m_bCanMove = true;
  m_fCurrentValue = valueOfCenter();
  if (const auto d = delegatge.lock()) d->circleStartWithValue(m_fCurrentValue, tag());
}

// The panel's pan moves the handle; a pan that takes the touch over cancels it here, and its own
// end brings the rest state. Neither changes anything of the handle's own.
void AdjustCircleView::touchesMoved(const ui::TouchSet&, const ui::Event&) {}

void AdjustCircleView::touchesEnded(const ui::TouchSet&, const ui::Event&) {
  showImageAtRest();
  m_bCanMove = false;
  m_fCurrentValue = valueOfCenter();
  if (const auto d = delegatge.lock()) d->circleEndWithValue(m_fCurrentValue, tag());
}

void AdjustCircleView::touchesCancelled(const ui::TouchSet&, const ui::Event&) {}
