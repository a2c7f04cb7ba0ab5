/*
 * Scrolls a text by moving two inner labels on a timer of the main run loop. showTextAnimation
 * copies the stored style into both, sets them one behind the other and makes the first step; each
 * step schedules the next and keeps its handle in step_. Stopping or detaching cancels that
 * pending step. initLabels is called at each way in, because the labels can be made before the
 * view is owned but can join it only afterwards.
 */
#include "KUIScrollingLabel.h"

#include <limits>

#include "platform/ui/InterfaceFile.h"

namespace {

constexpr const char* kStepCall = "animatingText";
// The measuring box of the text: as wide as can be, 1000 points high.
constexpr float kMeasureHeight = 1000;

const auto kInterface = ui::InterfaceClass<KUIScrollingLabel>("KUIScrollingLabel");

}  // namespace

KUIScrollingLabel::KUIScrollingLabel() { setClipsToBounds(true); }

KUIScrollingLabel::KUIScrollingLabel(const ui::Rect& frame) : ui::View(frame) {
  setClipsToBounds(true);
  initLabels();
}

// A pending step holds a bare pointer to this view, so none may outlive it.
KUIScrollingLabel::~KUIScrollingLabel() { foundation::RunLoop::main().cancelAll(this); }

void KUIScrollingLabel::initLabels() {
  if (!ui_label1) {
    const ui::Rect rest({0, 0}, bounds().size);
    ui_label1 = std::make_shared<ui::Label>(rest);
    ui_label2 = std::make_shared<ui::Label>(rest);
    font_ = ui::Font::fontWithName("Arial", 12);
    setBackgroundColor(std::nullopt);
    for (const auto& label : {ui_label1, ui_label2}) {
      label->setBackgroundColor(std::nullopt);
      label->setTextColor(ui::Color::white(1));
    }
    shadowOffset_ = {0, 0};
  }
  // The labels join the view once it is owned (a view can only be a superview then).
  if (ui_label1->superview().get() == this || !sharedView()) return;
  addSubview(ui_label1);
  addSubview(ui_label2);
}

void KUIScrollingLabel::awakeFromNib() { initLabels(); }

void KUIScrollingLabel::willMoveToSuperview(ui::View* newSuperview) {
  if (newSuperview) {
    // A file adds its views to their superviews before it wakes them; the frame is set by then.
    initLabels();
    showTextAnimation();
  } else {
    cancelStep();
  }
}

bool KUIScrollingLabel::isScrolling() const { return foundation::RunLoop::main().isPending(step_); }

// Clearing the handle along with the call keeps isScrolling in step with the run loop.
void KUIScrollingLabel::cancelStep() {
  foundation::RunLoop::main().cancelPrevious(this, kStepCall);
  step_ = {};
}

void KUIScrollingLabel::copyStyle() {
  for (const auto& label : {ui_label1, ui_label2}) {
    label->setText(text_);
    label->setTextAlignment(textAlignment_);
    // A colour that is not set is skipped, so the labels keep the one they had last.
    if (textColor_) label->setTextColor(*textColor_);
    if (shadowColor_) label->setShadowColor(shadowColor_);
    if (highlightedTextColor_) label->setHighlightedTextColor(highlightedTextColor_);
    label->setFont(font_);
    label->setShadowOffset(shadowOffset_);
    label->setHighlighted(highlighted_);
  }
}

float KUIScrollingLabel::textWidth() const {
  if (text_.empty()) return 0;
  // The width limit is the largest float, so the text's length alone never wraps it.
  return ui::sizeWithFont(text_, font_, {std::numeric_limits<float>::max(), kMeasureHeight},
                          ui::LineBreakMode::WordWrap)
      .width;
}

void KUIScrollingLabel::showTextAnimation() {
  initLabels();
  cancelStep();
  copyStyle();
  const float w = textWidth();
  // Only the width follows the text; the height stays the one the labels already have.
  const float h = ui_label1->frame().size.height;
  // With a view 100 wide and a text of 160 the gap is 50: the labels start at 0 and 210, and the
  // step made at once moves them to -1 and 209.
  const float gap = bounds().size.width / 2;
  ui_label1->setHidden(false);
  ui_label2->setHidden(false);
  ui_label1->setFrame({0, 0, w, h});
  ui_label2->setFrame({w + gap, 0, w, h});
  animatingText();
}

void KUIScrollingLabel::animatingText() {
  initLabels();
  // Whoever calls a step, the ticker keeps a single pending one.
  cancelStep();
  // In the same example label 1 reaches -160 when label 2 is at 50, and goes back in at 50 + 160 +
  // 50 = 260. From then on a label changes places every 210 steps, about 5.25 s.
  const float gap = bounds().size.width / 2;
  const ui::Size size1 = ui_label1->frame().size;
  const ui::Size size2 = ui_label2->frame().size;
  ui_label1->setFrame({ui_label1->frame().origin.x - 1, 0, size1.width, size1.height});
  ui_label2->setFrame({ui_label2->frame().origin.x - 1, 0, size2.width, size2.height});
  if (ui_label1->frame().origin.x <= -size1.width)
    ui_label1->setFrame({ui_label2->frame().origin.x + size2.width + gap, 0, size1.width, size1.height});
  if (ui_label2->frame().origin.x <= -size2.width)
    ui_label2->setFrame({ui_label1->frame().origin.x + size1.width + gap, 0, size2.width, size2.height});
  step_ = foundation::RunLoop::main().after(
      kStepSeconds, [this] { animatingText(); }, this, kStepCall);
}

void KUIScrollingLabel::stopTextAnimation() {
  initLabels();
  cancelStep();
  copyStyle();
  const float w = textWidth();
  const float h = ui_label1->frame().size.height;
  if (w > ui_label1->frame().size.width) {
    ui_label1->setHidden(false);
    ui_label2->setHidden(false);
    ui_label1->setFrame({0, 0, w, h});
    ui_label2->setFrame({w + bounds().size.width / 2, 0, w, h});
  } else {
    ui_label2->setHidden(true);
    ui_label1->setTextAlignment(textAlignment_);
    ui_label1->setFrame({0, 0, w, h});
  }
}
