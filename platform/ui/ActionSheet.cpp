/*
 * Builds a bottom panel of buttons, shows it over another view and reports its course to a
 * delegate. The constructor settles the titles and their indexes, and create() then makes the
 * matching views, so titles_ and buttons_ share one numbering. showInView() raises the panel; a
 * touch goes through tapButtonAtIndex() to dismissWithClickedButtonIndex(), which code may also
 * call directly. The visible_ flag guards all three, and each holds a strong reference to the
 * sheet while delegate calls run, since a delegate may let go of it.
 */
#include "platform/ui/ActionSheet.h"

namespace ui {

namespace {

constexpr float kPadding = 10;
constexpr float kGap = 8;
constexpr float kTitleHeight = 30;

}  // namespace

// Indexes come from the size of titles_ at each step: a destructive title, two others and a cancel
// title give 0 for destructive, 1 for the first other and 3 for cancel. A part that is not given
// keeps -1. No button views exist yet; use create() for a sheet that can be shown.
ActionSheet::ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)), panel_(std::make_shared<View>()) {
  setOpaque(false);
  if (destructiveButtonTitle) {
    destructiveIndex_ = 0;
    titles_.push_back(std::move(*destructiveButtonTitle));
  }
  if (!otherButtonTitles.empty()) firstOtherIndex_ = static_cast<int>(titles_.size());
  for (std::string& other : otherButtonTitles) titles_.push_back(std::move(other));
  if (cancelButtonTitle) {
    cancelIndex_ = static_cast<int>(titles_.size());
    titles_.push_back(std::move(*cancelButtonTitle));
  }
  setActionSheetStyle(style_);
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::optional<std::string> title,
                                                 std::weak_ptr<ActionSheetDelegate> delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
  // The sheet needs a shared owner before its buttons are made, because addButtonView() takes a
  // weak reference from sharedView().
  auto sheet = std::make_shared<ActionSheet>(std::move(title), std::move(delegate), std::move(cancelButtonTitle),
                                             std::move(destructiveButtonTitle), std::move(otherButtonTitles));
  sheet->addSubview(sheet->panel_);
  if (sheet->title_) {
    sheet->titleLabel_ = std::make_shared<Label>();
    sheet->titleLabel_->setText(*sheet->title_);
    sheet->titleLabel_->setTextColor(Color::white(1));
    sheet->titleLabel_->setTextAlignment(TextAlignment::Center);
    sheet->titleLabel_->setFont(Font::systemFontOfSize(13));
    sheet->panel_->addSubview(sheet->titleLabel_);
  }
  for (size_t i = 0; i < sheet->titles_.size(); ++i) sheet->addButtonView(sheet->titles_[i], static_cast<int>(i));
  return sheet;
}

// Only BlackTranslucent lets the view below show through the panel, at 0.8 alpha; the other styles
// give a solid one. The shade around it is the same for all.
void ActionSheet::setActionSheetStyle(ActionSheetStyle style) {
  style_ = style;
  const bool translucent = style == ActionSheetStyle::BlackTranslucent;
  setBackgroundColor(Color::black().withAlpha(0.35f));
  panel_->setBackgroundColor(Color::black().withAlpha(translucent ? 0.8f : 1.0f));
}

void ActionSheet::addButtonView(const std::string& title, int index) {
  auto button = std::make_shared<Button>();
  button->setTitle(title, ControlState::Normal);
  button->setTitleColor(index == cancelIndex_ ? Color::white(1) : Color::black(), ControlState::Normal);
  button->titleLabel()->setFont(Font::boldSystemFontOfSize(19));
  const bool destructive = index == destructiveIndex_;
  button->setBackgroundColor(destructive             ? Color{0.85f, 0.15f, 0.1f, 1}
                             : index == cancelIndex_ ? Color::white(0.25f)
                                                     : Color::white(0.92f));
  button->layer()->setCornerRadius(8);
  // The sheet owns its buttons and they own this handler, so a strong reference here would form a
  // cycle and the sheet would never be freed.
  std::weak_ptr<View> weak = sharedView();
  button->addTarget(
      this,
      [weak, index](Control&, const Event*) {
        if (auto self = weak.lock()) static_cast<ActionSheet&>(*self).tapButtonAtIndex(index);
      },
      ControlEvent::TouchUpInside);
  // The position in buttons_ must equal the index captured above, so buttons have to be added in
  // title order.
  buttons_.push_back(button);
  panel_->addSubview(button);
  setNeedsLayout();
}

// The new button goes after the existing ones, even after cancel: on a sheet with just a cancel
// button at 0, it gets index 1 and becomes the first other button.
int ActionSheet::addButtonWithTitle(std::string title) {
  titles_.push_back(title);
  const int index = static_cast<int>(titles_.size()) - 1;
  if (firstOtherIndex_ < 0 && index != cancelIndex_ && index != destructiveIndex_) firstOtherIndex_ = index;
  addButtonView(title, index);
  return index;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= numberOfButtons()) return {};
  return titles_[static_cast<size_t>(index)];
}

const std::shared_ptr<Button>& ActionSheet::buttonAtIndex(int index) const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const std::shared_ptr<Button> none;
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return none;
  return buttons_[static_cast<size_t>(index)];
}

// Must add up to the steps taken in layoutSubviews(). With a title and three buttons, the last
// being cancel: 20 + 30 + 3 * 52 - 8 + 8 = 206.
float ActionSheet::panelHeight() const {
  float height = kPadding * 2 + (titleLabel_ ? kTitleHeight : 0);
  height += static_cast<float>(buttons_.size()) * (kButtonHeight + kGap) - (buttons_.empty() ? 0 : kGap);
  // The cancel button stands apart from the others.
  if (cancelIndex_ >= 0 && buttons_.size() > 1) height += kGap;
  return height;
}

void ActionSheet::layoutSubviews() {
  const Rect b = bounds();
  const float height = panelHeight();
  // The panel is pinned to the bottom edge: 206 high in a sheet of 480, it starts at 274.
  panel_->setFrame(Rect{0, b.size.height - height, b.size.width, height});
  float y = kPadding;
  if (titleLabel_) {
    titleLabel_->setFrame(Rect{kPadding, y, b.size.width - 2 * kPadding, kTitleHeight - 4});
    y += kTitleHeight;
  }
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (static_cast<int>(i) == cancelIndex_ && i > 0) y += kGap;
    buttons_[i]->setFrame(Rect{kPadding * 2, y, b.size.width - 4 * kPadding, kButtonHeight});
    y += kButtonHeight + kGap;
  }
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
  if (visible_ || !view) return;
  const std::shared_ptr<View> keep = sharedView();
  if (auto d = delegate()) d->willPresentActionSheet(*this);
  setFrame(view->bounds());
  setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  view->addSubview(keep);
  visible_ = true;
  // Layout has to run before the frame is read, since it gives the panel its resting place, which
  // is the end of the animation.
  layoutIfNeeded();
  // The panel rises from below the view's edge.
  const Rect end = panel_->frame();
  Rect start = end;
  start.origin.y = bounds().size.height;
  panel_->setFrame(start);
  std::weak_ptr<View> weak = keep;
  View::animateWithDuration(
      0.3, [this, end] { panel_->setFrame(end); },
      [weak](bool) {
        auto self = std::static_pointer_cast<ActionSheet>(weak.lock());
        // The sheet may have been dismissed or freed while the panel was rising, and then "did
        // present" is not sent.
        if (!self || !self->visible_) return;
        if (auto d = self->delegate()) d->didPresentActionSheet(*self);
      });
}

bool ActionSheet::tapButtonAtIndex(int index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  const std::shared_ptr<View> keep = sharedView();
  // The click is reported while the sheet is still visible. If the delegate dismisses the sheet
  // itself, the call below finds visible_ false and does nothing, so the dismissal is reported
  // once.
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
  return true;
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!visible_) return;
  const std::shared_ptr<View> keep = sharedView();
  // Cleared before the delegate hears of it, so a second dismissal or a tap during the fade is
  // ignored. The index is passed on as given, without a range check.
  visible_ = false;
  setUserInteractionEnabled(false);
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
  // Capturing keep holds the sheet alive until the fade has ended, even after its last outside
  // owner is gone. Alpha and interaction are put back so that the same sheet can be shown again.
  auto done = [keep, index] {
    auto& sheet = static_cast<ActionSheet&>(*keep);
    sheet.removeFromSuperview();
    sheet.setUserInteractionEnabled(true);
    sheet.setAlpha(1);
    if (auto d = sheet.delegate()) d->actionSheetDidDismissWithButtonIndex(sheet, index);
  };
  if (!animated) {
    done();
    return;
  }
  View::animateWithDuration(
      kDismissDuration, [this] { setAlpha(0); }, [done](bool) { done(); });
}

}  // namespace ui
