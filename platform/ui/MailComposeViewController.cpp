/*
 * Builds a mail sheet, keeps its fields, and turns them into a mailto: URL. Setters may be called
 * before or after the view is loaded: values are stored, and copied into the labels and the text
 * view when those exist. Once loaded, the text view holds the body, so the URL is built from what
 * the user typed. Both buttons lead to one finish step, which runs once and either tells the
 * delegate or dismisses the sheet.
 */
#include "platform/ui/MailComposeViewController.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"

namespace ui {

namespace {

std::mutex g_mutex;
std::optional<bool> g_canSendMail;

constexpr float kBarHeight = 44;
constexpr float kLineHeight = 36;
constexpr float kMargin = 12;

// An address with its "@" kept: the local part and the domain encoded on their own.
std::string encodeAddress(const std::string& address) {
  // The last "@" splits the address, so an earlier one counts as local part and is encoded:
  // "a@b@c" splits into "a@b" and "c". Text without "@" is encoded whole.
  const size_t at = address.rfind('@');
  if (at == std::string::npos) return net::HttpClient::percentEncode(address);
  return net::HttpClient::percentEncode(address.substr(0, at)) + "@" +
         net::HttpClient::percentEncode(address.substr(at + 1));
}

std::shared_ptr<Label> sheetLabel(const Rect& frame, const Font& font, Color color) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(font);
  label->setTextColor(color);
  label->setBackgroundColor(Color::clear());
  return label;
}

std::shared_ptr<Button> barButton(const Rect& frame, const char* title) {
  auto button = std::make_shared<Button>(frame);
  button->setTitle(std::string(title), ControlState::Normal);
  button->setTitleColor(Color::rgba(0.16f, 0.45f, 0.90f), ControlState::Normal);
  button->titleLabel()->setFont(Font::boldSystemFontOfSize(16));
  return button;
}

}  // namespace

MailComposeViewController::~MailComposeViewController() = default;

bool MailComposeViewController::canSendMail() {
  {
    std::lock_guard lock(g_mutex);
    if (g_canSendMail) return *g_canSendMail;
  }
  const char* env = std::getenv("KAPP_CAN_SEND_MAIL");
  // The match is exact and case-sensitive: "YES" or an unset variable means no.
  return env && (std::strcmp(env, "1") == 0 || std::strcmp(env, "yes") == 0 || std::strcmp(env, "true") == 0);
}

void MailComposeViewController::setCanSendMail(std::optional<bool> can) {
  std::lock_guard lock(g_mutex);
  g_canSendMail = can;
}

std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
  if (!canSendMail()) return nullptr;
  return std::make_shared<MailComposeViewController>();
}

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
  to_ = std::move(recipients);
  refreshSheet();
}

void MailComposeViewController::setSubject(std::string subject) {
  subject_ = std::move(subject);
  refreshSheet();
}

// Typing changes only the text view, so body_ may be out of date once the sheet is loaded.
std::string MailComposeViewController::messageBody() const { return bodyView_ ? bodyView_->text() : body_; }

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
  body_ = std::move(body);
  html_ = isHTML;
  if (bodyView_) bodyView_->setText(body_);
}

std::string MailComposeViewController::mailtoURL() const {
  std::string url = "mailto:";
  // Recipients "a" and "b", subject "Hi" and an empty body give "mailto:a,b?subject=Hi&body=";
  // empty parts keep their field names.
  for (size_t i = 0; i < to_.size(); ++i) url += (i ? "," : "") + encodeAddress(to_[i]);
  url += "?subject=" + net::HttpClient::percentEncode(subject_);
  url += "&body=" + net::HttpClient::percentEncode(messageBody());
  return url;
}

void MailComposeViewController::send() {
  // finished_ is never set back, so a composer handles one message.
  if (finished_) return;
  Application::shared().openURL(mailtoURL());
  finish(MailComposeResult::Sent);
}

void MailComposeViewController::cancel() {
  if (finished_) return;
  finish(MailComposeResult::Cancelled);
}

void MailComposeViewController::finish(MailComposeResult result) {
  // One ending per sheet: a second tap while the sheet slides away changes nothing.
  finished_ = true;
  if (bodyView_) bodyView_->resignFirstResponder();
  // The delegate may drop the last outside reference while dismissing the sheet; this one keeps
  // the controller alive until finish() returns.
  const auto keep = std::static_pointer_cast<MailComposeViewController>(sharedController());
  // With a delegate, dismissing is left to it. Without one, the sheet closes itself only if it is
  // being presented.
  if (const auto delegate = mailComposeDelegate()) {
    delegate->mailComposeControllerDidFinishWithResult(*this, result, {});
  } else if (presentingViewController()) {
    dismissViewControllerAnimated(true);
  }
}

bool MailComposeViewController::becomeFirstResponder() {
  // Asking for the view first makes loadView run if it has not yet, so that bodyView_ exists.
  view();
  return bodyView_ && bodyView_->becomeFirstResponder();
}

// Stacks a 44-point bar, two 36-point rows and the body downwards: y goes 44, 80, 116, and the
// body starts at 120 and stops 4 points above the bottom.
void MailComposeViewController::loadView() {
  const Rect screen = Screen::bounds();
  const float width = screen.size.width;
  auto sheet = std::make_shared<View>(screen);
  sheet->setBackgroundColor(Color::white(1));

  auto bar = std::make_shared<View>(Rect{0, 0, width, kBarHeight});
  bar->setBackgroundColor(Color::white(0.94f));
  cancelButton_ = barButton({0, 0, 90, kBarHeight}, "Cancel");
  sendButton_ = barButton({width - 90, 0, 90, kBarHeight}, "Send");
  auto title = sheetLabel({90, 0, width - 180, kBarHeight}, Font::boldSystemFontOfSize(17), Color::black());
  title->setText("New Message");
  title->setTextAlignment(TextAlignment::Center);
  bar->addSubview(cancelButton_);
  bar->addSubview(title);
  bar->addSubview(sendButton_);
  sheet->addSubview(bar);

  const Color grey = Color::white(0.45f);
  const Font font = Font::systemFontOfSize(15);
  float y = kBarHeight;
  auto toCaption = sheetLabel({kMargin, y, 70, kLineHeight}, font, grey);
  toCaption->setText("To:");
  toLabel_ = sheetLabel({kMargin + 70, y, width - 2 * kMargin - 70, kLineHeight}, font, Color::black());
  y += kLineHeight;
  auto subjectCaption = sheetLabel({kMargin, y, 70, kLineHeight}, font, grey);
  subjectCaption->setText("Subject:");
  subjectLabel_ = sheetLabel({kMargin + 70, y, width - 2 * kMargin - 70, kLineHeight}, font, Color::black());
  y += kLineHeight;
  for (const auto& view :
       std::initializer_list<std::shared_ptr<View>>{toCaption, toLabel_, subjectCaption, subjectLabel_})
    sheet->addSubview(view);
  // Each rule is the last point of its row, at 79 and 115; here y is already past both rows.
  for (const float lineY : {kBarHeight + kLineHeight, y}) {
    auto rule = std::make_shared<View>(Rect{kMargin, lineY - 1, width - 2 * kMargin, 1});
    rule->setBackgroundColor(Color::white(0.85f));
    sheet->addSubview(rule);
  }
  bodyView_ = std::make_shared<TextView>(Rect{kMargin, y + 4, width - 2 * kMargin, screen.size.height - y - 8});
  bodyView_->setFont(font);
  bodyView_->setTextColor(Color::black());
  bodyView_->setEditable(true);
  bodyView_->setText(body_);
  sheet->addSubview(bodyView_);

  // The controller outlives its buttons' actions only while it is shown; weak either way.
  std::weak_ptr<ViewController> weak = sharedController();
  // The controller owns the buttons and they hold these handlers, so a strong capture would form a
  // cycle. Locking also keeps the controller alive through the call.
  const auto press = [weak](void (MailComposeViewController::*method)()) {
    return [weak, method](Control&, const Event*) {
      if (const auto self = std::static_pointer_cast<MailComposeViewController>(weak.lock())) ((*self).*method)();
    };
  };
  cancelButton_->addTarget(press(&MailComposeViewController::cancel), ControlEvent::TouchUpInside);
  sendButton_->addTarget(press(&MailComposeViewController::send), ControlEvent::TouchUpInside);
  setView(sheet);
  // Setters called before loading found no labels; this fills them from the stored values.
  refreshSheet();
}

void MailComposeViewController::refreshSheet() {
  if (toLabel_) {
    std::string to;
    // An empty string so far means no separator: "a" and "b" show as "a, b".
    for (const auto& address : to_) to += (to.empty() ? "" : ", ") + address;
    toLabel_->setText(to);
  }
  if (subjectLabel_) subjectLabel_->setText(subject_);
}

}  // namespace ui
