/*
 * Puts temporary feedback bands into a caller's view and animates them in and out. In showMsg the
 * completion of the opening animation starts the closing one, so a single call runs the toast's
 * whole life. showLoading and hideLoading share no variable: the tag on the band is the only link
 * between them. The completion blocks hold their band by shared pointer and take it out of its
 * host at the end.
 */
#include "KUIMessageBands.h"

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// Toast: how high it opens and how far its label travels, and its timing.
constexpr float kToastHeight = 40;
// The label lies at 5 to 35 in the band, so a shift of 40 puts it at -35 to -5 or at 45 to 75,
// wholly outside the open band, where clipping hides it.
constexpr float kToastLabelShift = 40;
constexpr double kToastInSeconds = 0.5;
constexpr double kToastHoldSeconds = 3.0;
constexpr double kToastOutSeconds = 0.3;
// The band's alpha once open: below the middle it opens fully, over its own 0.9 black.
constexpr float kToastUpperAlpha = 0.9f;
constexpr float kToastLowerAlpha = 1.0f;

constexpr ui::Size kLoadingSize{170, 45};
constexpr float kSpinnerX = 25;
constexpr double kLoadingInSeconds = 0.5;
constexpr double kLoadingOutSeconds = 0.3;

std::shared_ptr<ui::Label> bandLabel(const ui::Rect& frame, const std::string& text, ui::TextAlignment alignment) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setBackgroundColor(std::nullopt);
  label->setFont(ui::Font::boldSystemFontOfSize(12));
  label->setTextColor(ui::Color::white(1));
  label->setTextAlignment(alignment);
  label->setText(text);
  return label;
}

}  // namespace

void showMsg(const std::string& text, float y, ui::View& view) {
  const ui::Size host = view.bounds().size;
  const float width = host.width;
  auto band = std::make_shared<ui::ImageView>(ui::Rect{0, y, width, 0});
  band->setBackgroundColor(ui::Color::black().withAlpha(0.9f));
  // The band starts with no height while its label is 30 points high; clipping keeps the label
  // from showing outside it.
  band->setClipsToBounds(true);
  band->setAlpha(0);
  view.addSubview(band);
  auto label = bandLabel({5, 5, band->frame().size.width - 10, 30}, text, ui::TextAlignment::Center);
  band->addSubview(label);

  // In a host 480 high, y = 240 opens to 240..280 and y = 241 opens to 201..241. Either way the
  // band closes onto the line at y.
  const bool opensDown = y <= host.height / 2;
  const ui::AffineTransform away =
      ui::AffineTransform::makeTranslation(0, opensDown ? -kToastLabelShift : kToastLabelShift);
  const ui::Rect open =
      opensDown ? ui::Rect{0, y, width, kToastHeight} : ui::Rect{0, y - kToastHeight, width, kToastHeight};
  const float openAlpha = opensDown ? kToastUpperAlpha : kToastLowerAlpha;
  const unsigned closeOptions = opensDown ? ui::AnimationOption::LayoutSubviews : 0u;
  label->setTransform(away);
  // The animations block refers to locals by reference and so has to run before this call returns;
  // the completion runs later and copies what it needs.
  ui::View::animateWithDuration(
      kToastInSeconds, 0, ui::AnimationOption::AllowUserInteraction,
      [&] {
        band->setAlpha(openAlpha);
        band->setFrame(open);
        label->setTransform(ui::AffineTransform::identity());
      },
      [band, label, away, closed = ui::Rect{0, y, width, 0}, closeOptions](bool) {
        // The hold is the delay of the closing animation: 0.5 s in, 3 s at rest and 0.3 s out make
        // 3.8 s in all.
        ui::View::animateWithDuration(
            kToastOutSeconds, kToastHoldSeconds, closeOptions,
            [&] {
              band->setFrame(closed);
              band->setAlpha(0);
              label->setTransform(away);
            },
            [band](bool) { band->removeFromSuperview(); });
      });
}

void showLoading(const std::string& text, ui::View& view, int style) {
  // A band already up keeps its caption and spinner style; the new text is dropped.
  if (view.viewWithTag(kLoadingBandTag)) return;
  const ui::Size host = view.bounds().size;
  auto band = std::make_shared<ui::ImageView>(ui::Rect{(host.width - kLoadingSize.width) / 2,
                                                       (host.height - kLoadingSize.height) / 2, kLoadingSize.width,
                                                       kLoadingSize.height});
  band->setAlpha(0);
  band->setTag(kLoadingBandTag);
  band->setBackgroundColor(ui::Color::black().withAlpha(0.8f));
  band->layer()->setCornerRadius(0);
  band->setClipsToBounds(true);
  view.addSubview(band);

  auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::styleFromNumber(style));
  // The style decides the spinner's size, so it is read back for the centring: a spinner 20 high
  // gets y = (45 - 20) / 2 = 12.5.
  const ui::Size spin = spinner->bounds().size;
  band->addSubview(spinner);
  spinner->setFrame({kSpinnerX, (kLoadingSize.height - spin.height) / 2, spin.width, spin.height});
  spinner->startAnimating();

  // Wider than what is left of the band: a long caption is cut at the band's edge.
  band->addSubview(bandLabel({spin.width + 40, 12.5f, band->frame().size.width - 25 - spin.width, 20}, text,
                             ui::TextAlignment::Left));
  ui::View::animateWithDuration(kLoadingInSeconds, 0, ui::AnimationOption::AllowUserInteraction,
                                [&] { band->setAlpha(1); });
}

void hideLoading(ui::View& view) {
  const std::shared_ptr<ui::View> band = view.viewWithTag(kLoadingBandTag);
  // The search can return the view it starts from; a host that carries the tag itself must not be
  // faded and removed.
  if (!band || band.get() == &view) return;
  // From now on the band only fades: the next showLoading makes a new one, and a second hide
  // finds nothing to cut short.
  band->setTag(0);
  ui::View::animateWithDuration(
      kLoadingOutSeconds, 0, ui::AnimationOption::AllowUserInteraction, [&] { band->setAlpha(0); },
      [band](bool) { band->removeFromSuperview(); });
}
