#include "CircleView.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Touch.h"

namespace {

const auto kInterface = ui::InterfaceClass<CircleView>("CircleView");

}  // namespace

CircleView::CircleView() : CircleView(ui::Rect{}) {}

CircleView::CircleView(const ui::Rect& frame) : ui::ImageView(frame) {
  // A knob is there to be dragged, unlike a plain image view.
  setUserInteractionEnabled(true);
  showImageAtRest();
}

void CircleView::setMinValue(int minValue, int maxValue) {
  m_iMinValue = minValue;
  m_iMaxValue = maxValue;
}

float CircleView::valueOfCenter() const {
  // An empty range has no position in it: the knob counts as at the bottom.
  if (m_iMaxValue == m_iMinValue) return 0;
  return 1.0f - (center().y - static_cast<float>(m_iMinValue)) / static_cast<float>(m_iMaxValue - m_iMinValue);
}

void CircleView::showCurrentValue() {
  m_fCurrentValue = valueOfCenter();
  if (const auto d = delegatge.lock()) d->circleValueChangeWithValue(m_fCurrentValue, tag());
}

void CircleView::showImageAtRest() { setImage(ui::Image::imageNamed(kImageAtRest)); }

void CircleView::showImageHeld() { setImage(ui::Image::imageNamed(kImageHeld)); }

void CircleView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty() || !pointInside(touches.front()->locationInView(this), nullptr)) return;
  showImageHeld();
  if (const auto d = delegatge.lock()) d->circleStartWithValue(valueOfCenter(), tag());
}

// A drag moves the knob through the panel's pan, and a pan that takes the touch over cancels
// it here: neither changes anything of the knob's own.
void CircleView::touchesMoved(const ui::TouchSet&, const ui::Event&) {}

void CircleView::touchesEnded(const ui::TouchSet&, const ui::Event&) {
  showImageAtRest();
  if (const auto d = delegatge.lock()) d->circleEndWithValue(valueOfCenter(), tag());
}

void CircleView::touchesCancelled(const ui::TouchSet&, const ui::Event&) {}
