/*
 * Edits one line of UTF-8 text under a delegate's control, and routes simulated key presses to
 * whichever text input is being edited. Starting to edit makes any other input resign, then
 * records the field in a shared weak pointer, which the Keyboard functions look up. Typing and
 * deleting both become a range replacement that asks the delegate before it changes the text and
 * reports the change afterwards. Editing ends by resigning or by leaving the window, and both
 * paths meet in endEditing.
 */
#include "platform/ui/TextField.h"

#include <cctype>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Held weakly, so a field destroyed while editing reads as nullptr and is not kept alive by being
// recorded here.
std::weak_ptr<TextField>& editing() {
  static std::weak_ptr<TextField> field;
  return field;
}

void post(const char* name, const void* sender) { foundation::NotificationCenter::defaultCenter().post(name, sender); }

}  // namespace

TextField::TextField() : TextField(Rect{}) {}

TextField::TextField(const Rect& frame) : Control(frame) {}

TextField::~TextField() = default;

std::shared_ptr<TextField> TextField::editingField() { return editing().lock(); }

void TextField::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}

// The refusals come first, before any of this field's state changes: its own delegate, the field
// or text view being edited now, then the base view. Notifications and delegate calls start only
// once editing_ and editing() agree.
bool TextField::becomeFirstResponder() {
  if (editing_) return true;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (auto other = editingField(); other && other.get() != this && !other->resignFirstResponder()) return false;
  if (auto view = TextView::editingView(); view && !view->resignFirstResponder()) return false;
  if (!View::becomeFirstResponder()) return false;
  // Must be read before editing() is set, as isVisible would answer true from then on.
  const bool keyboardWasUp = Keyboard::isVisible();
  editing_ = true;
  editing() = std::static_pointer_cast<TextField>(sharedView());
  // Goes round the delegate's change question and sends no EditingChanged.
  if (clearsOnBegin_) text_.clear();
  setNeedsDisplay();
  if (!keyboardWasUp) post(kKeyboardWillShowNotification, nullptr);
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEvent::EditingDidBegin);
  post(kTextFieldTextDidBeginEditingNotification, this);
  if (!keyboardWasUp) post(kKeyboardDidShowNotification, nullptr);
  return true;
}

bool TextField::resignFirstResponder() {
  if (!editing_) return View::resignFirstResponder();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  // Once the delegate has agreed, the end is settled: the base view's answer is not consulted.
  View::resignFirstResponder();
  endEditing();
  return true;
}

void TextField::endEditing() {
  if (!editing_) return;
  // The callbacks below may drop the last other reference to the field; this one keeps it alive to
  // the end of the method.
  const std::shared_ptr<View> keep = sharedView();
  // Cleared before anyone is told, so a callback that tries to end editing again returns at once.
  editing_ = false;
  if (editingField().get() == this) editing().reset();
  setNeedsDisplay();
  post(kKeyboardWillHideNotification, nullptr);
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEvent::EditingDidEnd);
  post(kTextFieldTextDidEndEditingNotification, this);
  post(kKeyboardDidHideNotification, nullptr);
}

void TextField::didMoveToWindow() {
  // With the window gone the delegate is not asked for permission, only told that editing has
  // ended.
  if (editing_ && !window()) endEditing();
}

void TextField::endTracking(const Touch& touch, const Event&) {
  // Negative insets enlarge the bounds, so a finger lifted slightly outside the field still starts
  // editing.
  if (bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(touch.locationInView(this))) becomeFirstResponder();
}

std::string TextField::capitalized(std::string_view typed) const {
  std::string out;
  for (char ch : typed) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool upper = false;
    // Includes the characters already handled in this call, so pasted text is capitalised as if
    // typed one key at a time.
    const std::string before = text_ + out;
    switch (capitalization_) {
      case TextAutocapitalizationType::None:
        break;
      case TextAutocapitalizationType::AllCharacters:
        upper = true;
        break;
      case TextAutocapitalizationType::Words:
        upper = before.empty() || before.back() == ' ';
        break;
      case TextAutocapitalizationType::Sentences: {
        // A sentence starts in an empty or blank field, or after an end mark followed by a space.
        // Typing " you" after "Hi." gives " You", since the mark at index 2 is no longer last once
        // the space is in; typing "b" after "a." leaves it small.
        const size_t last = before.find_last_not_of(' ');
        upper = last == std::string::npos ||
                ((before[last] == '.' || before[last] == '!' || before[last] == '?') && last + 1 < before.size());
        break;
      }
    }
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and pass unchanged; altering one
    // would corrupt the character.
    out += upper && c < 0x80 ? static_cast<char>(std::toupper(c)) : ch;
  }
  return out;
}

bool TextField::replace(TextRange range, std::string replacement) {
  if (auto d = delegate(); d && !d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
  // The range counts UTF-16 units while text_ holds UTF-8 bytes. The offsets are worked out after
  // the delegate has answered, against the text as it then stands.
  const size_t from = byteOffsetOfUtf16(text_, range.location);
  const size_t to = byteOffsetOfUtf16(text_, range.location + range.length);
  text_.replace(from, to - from, replacement);
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  post(kTextFieldTextDidChangeNotification, this);
  return true;
}

bool TextField::insertText(std::string_view text) {
  if (text.empty()) return false;
  return replace({utf16Length(text_), 0}, capitalized(text));
}

bool TextField::deleteBackward() {
  if (text_.empty()) return false;
  // Steps back over UTF-8 continuation bytes to the lead byte of the last code point. For "a"
  // followed by a four-byte emoji, start goes from 4 to 1, the emoji counts 2 units, and the range
  // is {1, 2}.
  size_t start = text_.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
  const size_t units = utf16Length(std::string_view(text_).substr(start));
  return replace({utf16Length(text_) - units, units}, {});
}

void TextField::returnKeyPressed() {
  const std::shared_ptr<View> keep = sharedView();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
  sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
  // Counted after the actions have run, so a listener they added or removed is taken into account.
  if (actionCount(ControlEvent::EditingDidEndOnExit) > 0) resignFirstResponder();
}

bool TextField::clear() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  return true;
}

void TextField::drawRect(GraphicsContext& context, const Rect&) {
  const Rect b = bounds();
  float inset = 0;
  switch (border_) {
    case TextBorderStyle::None:
      break;
    case TextBorderStyle::Line:
      context.setStrokeColor(Color::black());
      context.strokeRect(b);
      inset = 2;
      break;
    case TextBorderStyle::Bezel:
      context.setFillColor(Color::white(1));
      context.fillRect(b);
      context.setStrokeColor(Color::white(0.45f));
      context.strokeRect(b);
      inset = 3;
      break;
    case TextBorderStyle::RoundedRect:
      context.setFillColor(Color::white(1));
      context.fillRoundedRect(b, 6);
      context.setStrokeColor(Color::white(0.6f));
      context.strokeRoundedRect(b, 6);
      inset = 7;
      break;
  }
  const bool showPlaceholder = text_.empty();
  std::string shown = showPlaceholder ? placeholder_ : text_;
  if (secure_ && !showPlaceholder) {
    std::string dots;
    // One mark for each UTF-16 unit, so an emoji of two units shows two. The placeholder is never
    // masked.
    for (size_t i = 0; i < utf16Length(text_); ++i) dots += "\xE2\x80\xA2";
    shown = dots;
  }
  if (shown.empty()) return;
  const Rect area = b.insetBy(inset, 0);
  context.saveState();
  context.clipToRect(area);
  context.setFillColor(showPlaceholder ? Color::white(0.7f) : textColor_);
  const float width = font_.widthOfText(shown);
  // Text wider than the area gets a negative offset when centred or right aligned: 120 in an area
  // of 100 starts 10 or 20 to the left, and the clip cuts it.
  float x = area.origin.x;
  if (alignment_ == TextAlignment::Center)
    x += (area.size.width - width) / 2;
  else if (alignment_ == TextAlignment::Right)
    x += area.size.width - width;
  // The point is the baseline: half a line above the middle is the line's top, and the ascender
  // leads down from there. With the middle at 15, a line height of 20 and an ascender of 15, that
  // is 20.
  context.drawText(shown, font_, Point{x, area.midY() - font_.lineHeight() / 2 + font_.ascender()});
  context.restoreState();
}

// ---- the keyboard ----

namespace Keyboard {

// A text view being edited takes the keys as a field does.
bool isVisible() { return TextField::editingField() != nullptr || TextView::editingView() != nullptr; }

bool type(std::string_view text) {
  if (auto view = TextView::editingView()) return view->insertText(text);
  auto field = TextField::editingField();
  return field && field->insertText(text);
}

bool deleteBackward() {
  if (auto view = TextView::editingView()) return view->deleteBackward();
  auto field = TextField::editingField();
  return field && field->deleteBackward();
}

// Answers whether an input took the key, not whether its delegate agreed to the return.
bool pressReturn() {
  if (auto view = TextView::editingView()) {
    view->returnKeyPressed();
    return true;
  }
  auto field = TextField::editingField();
  if (!field) return false;
  field->returnKeyPressed();
  return true;
}

}  // namespace Keyboard

}  // namespace ui
