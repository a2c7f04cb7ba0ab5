/*
 * Runs modal alerts from three process-wide slots: the stack of alerts that are up, the one window
 * they share, and the window that was key before them. show() hides the alert on top, pushes the
 * new one, makes the shared window key and then sizes and centres the box. A tap goes through
 * tapButtonAtIndex to dismissWithClickedButtonIndex, which pops the alert and either uncovers the
 * next one or hands the key status back. Subviews are made by make(), which needs the alert to be
 * owned by a shared_ptr. sizeThatFits and layoutSubviews walk the same column of items and must
 * change together.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

constexpr float kPadding = 12;
constexpr float kButtonHeight = 43;
constexpr float kFieldHeight = 29;

// Holds strong references, so an alert stays alive while it is up even if its creator keeps no
// pointer to it.
std::vector<std::shared_ptr<AlertView>>& stack() {
  static auto* alerts = new std::vector<std::shared_ptr<AlertView>>();  // never destroyed
  return *alerts;
}

std::shared_ptr<Window>& windowSlot() {
  static auto* window = new std::shared_ptr<Window>();
  return *window;
}

// The key window from before the first alert came up, key again once the last one has gone.
std::weak_ptr<Window>& keyBeforeAlerts() {
  static auto* window = new std::weak_ptr<Window>();
  return *window;
}

void bringUpAlertWindow(const std::shared_ptr<Window>& window) {
  // With a second alert the alert window is already key, so the window remembered for the first
  // one is not overwritten by the alert window itself.
  if (!window->isKeyWindow()) keyBeforeAlerts() = Application::shared().keyWindow();
  window->makeKeyAndVisible();
  // A finger already down below must not finish its gesture (a button's tap) under the alert.
  for (const auto& other : Application::shared().windows())
    if (other != window) other->cancelAllTouches();
}

void takeDownAlertWindow(Window& window) {
  window.setHidden(true);
  // The weak reference yields nothing if the earlier window has been destroyed meanwhile; no
  // window is made key here then.
  const std::shared_ptr<Window> previous = keyBeforeAlerts().lock();
  keyBeforeAlerts().reset();
  if (window.isKeyWindow() && previous) previous->makeKeyWindow();
}

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect{0, 0, kWidth, 120}),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)),
      titleLabel_(std::make_shared<Label>()),
      messageLabel_(std::make_shared<Label>()) {
  // The rounded corners and the translucent fill of drawRect let what lies beneath show through.
  setOpaque(false);
  if (cancelButtonTitle) {
    // The cancel title must go in before the others: index 0 is what firstOtherButtonIndex and the
    // column layout rely on. Without one, cancelIndex_ stays -1 and the others start at 0.
    cancelIndex_ = 0;
    buttonTitles_.push_back(std::move(*cancelButtonTitle));
  }
  for (std::string& other : otherButtonTitles) buttonTitles_.push_back(std::move(other));
  for (Label* label : {titleLabel_.get(), messageLabel_.get()}) {
    label->setTextColor(Color::white(1));
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
  }
  titleLabel_->setFont(Font::boldSystemFontOfSize(17));
  messageLabel_->setFont(Font::systemFontOfSize(15));
}

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
  auto alert = std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                           std::move(cancelButtonTitle), std::move(otherButtonTitles));
  // Has to follow make_shared: inside the constructor no shared_ptr owns the alert yet, so make()
  // could not add subviews.
  alert->make();
  return alert;
}

std::shared_ptr<AlertView> AlertView::showAlert(std::string title, std::string message,
                                                std::optional<std::string> cancelButtonTitle,
                                                std::vector<std::string> otherButtonTitles,
                                                std::function<void(int)> dismissed) {
  auto alert =
      create(std::move(title), std::move(message), {}, std::move(cancelButtonTitle), std::move(otherButtonTitles));
  // The handler is in place before show(), whose delegate and notification calls could already
  // lead to a dismissal.
  alert->setDismissHandler(std::move(dismissed));
  alert->show();
  return alert;
}

// Subviews join once the alert is owned.
void AlertView::make() {
  // Without an owner it returns with made_ still false, so the later calls from show() and
  // layoutSubviews try again. Once made_ is set, repeated calls do nothing, and buttons or fields
  // added afterwards join the view directly.
  if (made_ || !sharedView()) return;
  made_ = true;
  titleLabel_->setText(title_);
  messageLabel_->setText(message_);
  addSubview(titleLabel_);
  addSubview(messageLabel_);
  for (const std::string& title : buttonTitles_) addButtonView(title);
  for (const auto& field : fields_) addSubview(field);
}

void AlertView::addButtonView(const std::string& title) {
  auto button = std::make_shared<Button>();
  button->setTitle(title, ControlState::Normal);
  button->setTitleColor(Color::white(1), ControlState::Normal);
  button->setTitleColor(Color::white(1, 0.35f), ControlState::Disabled);
  button->setBackgroundColor(Color::white(1, 0.18f));
  button->layer()->setCornerRadius(6);
  // Taken before the push, so it is the new button's own position. It matches the index in
  // buttonTitles_ because make() adds the views in title order and addButtonWithTitle appends to
  // both lists.
  const int index = static_cast<int>(buttons_.size());
  // The alert owns its buttons, so a strong pointer in the handler would make a cycle and keep the
  // alert alive for good.
  std::weak_ptr<View> weak = sharedView();
  button->addTarget(
      this,
      [weak, index](Control&, const Event*) {
        if (auto self = weak.lock()) static_cast<AlertView&>(*self).tapButtonAtIndex(index);
      },
      ControlEvent::TouchUpInside);
  buttons_.push_back(button);
  addSubview(button);
  setNeedsLayout();
}

void AlertView::setTitle(std::string title) {
  title_ = std::move(title);
  titleLabel_->setText(title_);
  setNeedsLayout();
}

void AlertView::setMessage(std::string message) {
  message_ = std::move(message);
  messageLabel_->setText(message_);
  setNeedsLayout();
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  style_ = style;
  // Old fields leave the view before the list is cleared; text typed into them is not carried over
  // to the new ones.
  for (const auto& field : fields_) field->removeFromSuperview();
  fields_.clear();
  const int count = style == AlertViewStyle::LoginAndPasswordInput ? 2 : style == AlertViewStyle::Default ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    auto field = std::make_shared<TextField>(Rect{0, 0, kWidth - 2 * kPadding, kFieldHeight});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setFont(Font::systemFontOfSize(15));
    // For LoginAndPasswordInput field 0 shows its text and field 1 hides it; SecureTextInput hides
    // its only field, which is index 0.
    field->setSecureTextEntry(style == AlertViewStyle::SecureTextInput || i == 1);
    fields_.push_back(field);
    // Before make() has run the field only waits in fields_, and make() adds it; adding it in both
    // places would be redundant.
    if (made_) addSubview(field);
  }
  setNeedsLayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(fields_.size())) return nullptr;
  return fields_[static_cast<size_t>(index)];
}

int AlertView::addButtonWithTitle(std::string title) {
  buttonTitles_.push_back(title);
  if (made_) addButtonView(title);
  return static_cast<int>(buttonTitles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(buttonTitles_.size())) return {};
  return buttonTitles_[static_cast<size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
  // With a cancel button and one other the answer is 1; with a cancel button alone, 1 is past the
  // end and the answer is -1; with no cancel button it is 0 as soon as there is a button.
  const int first = cancelIndex_ == 0 ? 1 : 0;
  return first < static_cast<int>(buttonTitles_.size()) ? first : -1;
}

bool AlertView::isButtonEnabled(int index) {
  if (index < 0 || index >= static_cast<int>(buttonTitles_.size())) return false;
  // Asks the delegate afresh on each call, so the answer can change while the alert is up. With no
  // delegate the button counts as enabled.
  if (index == firstOtherButtonIndex())
    if (auto d = delegate()) return d->alertViewShouldEnableFirstOtherButton(*this);
  return true;
}

const std::shared_ptr<Button>& AlertView::buttonAtIndex(int index) const {
  // The method returns a reference, so the empty answer needs an object that outlives the call.
  static const std::shared_ptr<Button> none;
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return none;
  return buttons_[static_cast<size_t>(index)];
}

// ---- showing ----

std::shared_ptr<Window> AlertView::alertWindow() {
  std::shared_ptr<Window>& window = windowSlot();
  // Made on first use and then kept for later alerts; calling this is enough to create it, even
  // with no alert up.
  if (!window) {
    window = std::make_shared<Window>(Screen::bounds());
    window->setWindowLevel(kWindowLevelAlert);
    window->setBackgroundColor(Color::black().withAlpha(0.4f));
  }
  return window;
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return stack(); }

std::shared_ptr<AlertView> AlertView::topAlert() { return stack().empty() ? nullptr : stack().back(); }

void AlertView::place() {
  const Rect screen = alertWindow()->bounds();
  const Size size = sizeThatFits({kWidth, screen.size.height});
  View::performWithoutAnimation([&] {
    // Centres the box: on a 320 by 480 screen an alert 94 high gets the origin (18, 193).
    setFrame({screen.midX() - size.width / 2, screen.midY() - size.height / 2, size.width, size.height});
  });
  layoutIfNeeded();
}

void AlertView::show() {
  make();
  const std::shared_ptr<AlertView> self = std::static_pointer_cast<AlertView>(sharedView());
  // An alert that is already up is not pushed twice, and one that no shared_ptr owns cannot be
  // shown.
  if (visible_ || !self) return;
  if (auto d = delegate()) d->willPresentAlertView(*this);
  const std::shared_ptr<Window> window = alertWindow();
  // The window is reused between alerts, so its frame is brought up to date with the screen each
  // time.
  window->setFrame(Screen::bounds());
  // Must come before the push, or topAlert() would return this alert and it would hide itself.
  if (auto below = topAlert()) below->setHidden(true);
  stack().push_back(self);
  visible_ = true;
  // An alert dismissed while covered by another is still hidden from then, so showing it again has
  // to undo that.
  setHidden(false);
  window->addSubview(self);
  bringUpAlertWindow(window);
  place();
  for (int i = 0; i < numberOfButtons(); ++i) buttons_[static_cast<size_t>(i)]->setEnabled(isButtonEnabled(i));
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
  foundation::Value info = foundation::Value::dictionary();
  info.set(kAlertViewTitleKey, title_);
  info.set(kAlertViewMessageKey, message_);
  foundation::NotificationCenter::defaultCenter().post(kAlertViewDidShowNotification, this, std::move(info));
  std::weak_ptr<View> weak = self;
  // didPresentAlertView comes from the run loop, after show() has returned. The weak pointer does
  // not prolong the alert's life, and the visible_ test drops the call if the alert was dismissed
  // in between.
  foundation::RunLoop::main().post([weak] {
    if (auto me = weak.lock()) {
      auto& alert = static_cast<AlertView&>(*me);
      if (auto d = alert.delegate(); d && alert.visible_) d->didPresentAlertView(alert);
    }
  });
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  // Keeps the alert alive through this call: the stack and the superview may be its last owners,
  // and both let go of it below.
  const std::shared_ptr<AlertView> self = std::static_pointer_cast<AlertView>(sharedView());
  if (!visible_ || !self) return;
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
  // Cleared at once even when animated, so a second tap or dismissal during kDismissDuration
  // returns early and the delegate hears of one dismissal only.
  visible_ = false;
  auto& alerts = stack();
  alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
  removeFromSuperview();
  // If the dismissed alert was not the top one, the top one is already showing and this changes
  // nothing. The window is taken down only when the stack is empty.
  if (auto below = topAlert())
    below->setHidden(false);
  else
    takeDownAlertWindow(*alertWindow());
  // Captures the alert strongly, so it lives until the delayed calls are made. The handler is
  // moved out of the alert before it runs, which also releases what it captured once it returns.
  auto finish = [self, index] {
    if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, index);
    if (auto handler = std::move(self->dismissHandler_)) handler(index);
  };
  if (animated)
    foundation::RunLoop::main().after(kDismissDuration, finish);
  else
    finish();
}

bool AlertView::tapButtonAtIndex(int index) {
  // The delegate may drop its last reference to the alert during the click; this one holds it
  // until the method ends.
  const std::shared_ptr<View> keep = sharedView();
  if (!visible_ || index < 0 || index >= numberOfButtons() || !isButtonEnabled(index)) return false;
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
  // If the delegate has already dismissed the alert in its click call, visible_ is false and this
  // does nothing, so the dismissal is not reported twice.
  dismissWithClickedButtonIndex(index, true);
  return true;
}

void AlertView::dismissAllForTesting() {
  std::vector<std::shared_ptr<AlertView>> alerts;
  // Empties the stack first, then clears visible_ on each alert, so a didPresentAlertView still
  // waiting in the run loop is not sent.
  alerts.swap(stack());
  for (const auto& alert : alerts) {
    alert->visible_ = false;
    alert->removeFromSuperview();
  }
  // Reads the slot directly, since alertWindow() would create a window where none was needed.
  if (auto& window = windowSlot()) takeDownAlertWindow(*window);
}

// ---- layout and drawing ----

Size AlertView::sizeThatFits(Size) const {
  const float inner = kWidth - 2 * kPadding;
  float h = kPadding;
  auto textHeight = [&](const Label& label) {
    if (label.text().empty()) return 0.0f;
    // The width must be the one layoutSubviews uses, or the text would wrap differently there and
    // not fit its space; 10000 stands for no practical height limit.
    return sizeWithFont(label.text(), label.font(), {inner, 10000}, LineBreakMode::WordWrap).height;
  };
  const float title = textHeight(*titleLabel_), message = textHeight(*messageLabel_);
  if (title > 0) h += title + 6;
  if (message > 0) h += message + 6;
  h += static_cast<float>(fields_.size()) * (kFieldHeight + 6);
  const size_t buttons = buttonTitles_.size();
  // Two buttons share one row; any other number gets one row each.
  const size_t rows = buttons == 2 ? 1 : buttons;
  // Each item brings a gap of 6 below it, and the last gap is widened to the full padding. A
  // 21-point title with two buttons gives 12 + 27 + 49 + 6 = 94. With nothing to show the sum is
  // 18, and the lower bound makes it 24.
  h += static_cast<float>(rows) * (kButtonHeight + 6) + kPadding - 6;
  return {kWidth, std::max(h, 2 * kPadding)};
}

void AlertView::layoutSubviews() {
  make();
  const float inner = kWidth - 2 * kPadding;
  float y = kPadding;
  View::performWithoutAnimation([&] {
    for (Label* label : {titleLabel_.get(), messageLabel_.get()}) {
      if (label->text().empty()) {
        // An empty label takes neither height nor gap, just as sizeThatFits leaves it out.
        label->setFrame({kPadding, y, inner, 0});
        continue;
      }
      const float h = sizeWithFont(label->text(), label->font(), {inner, 10000}, LineBreakMode::WordWrap).height;
      label->setFrame({kPadding, y, inner, h});
      y += h + 6;
    }
    for (const auto& field : fields_) {
      field->setFrame({kPadding, y, inner, kFieldHeight});
      y += kFieldHeight + 6;
    }
    if (buttons_.size() == 2) {
      // Of the 260 points inside the padding each button gets 126; the second starts at 146 and
      // ends at 272, 12 short of the right edge.
      const float w = (inner - 8) / 2;
      buttons_[0]->setFrame({kPadding, y, w, kButtonHeight});
      buttons_[1]->setFrame({kPadding + w + 8, y, w, kButtonHeight});
    } else {
      // The cancel button goes last in a column, as the platform stacks them.
      std::vector<size_t> order;
      for (size_t i = 0; i < buttons_.size(); ++i)
        if (static_cast<int>(i) != cancelIndex_) order.push_back(i);
      if (cancelIndex_ >= 0 && cancelIndex_ < static_cast<int>(buttons_.size()))
        order.push_back(static_cast<size_t>(cancelIndex_));
      // Only positions are reordered, not indices: with a cancel button and two others the order
      // is 1, 2, 0, at steps of 49 points.
      for (size_t i : order) {
        buttons_[i]->setFrame({kPadding, y, inner, kButtonHeight});
        y += kButtonHeight + 6;
      }
    }
  });
}

void AlertView::drawRect(GraphicsContext& context, const Rect&) {
  const Rect b = bounds();
  context.setFillColor(Color::rgba(0.06f, 0.13f, 0.33f, 0.92f));
  context.fillRoundedRect(b, 10);
  context.setStrokeColor(Color::white(1, 0.85f));
  context.setLineWidth(2);
  context.strokeRoundedRect(b, 10);
}

}  // namespace ui
