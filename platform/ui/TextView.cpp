/*
 * Edits wrapped, multi-line text, sharing the simulated keyboard with the one-line field. Becoming
 * first responder records the view in a weak pointer, which is how key presses find it, and makes
 * any other text input resign first. Insertions and deletions pass through replace, where the
 * delegate can refuse them, and are accepted only during editing. Resigning and leaving the window
 * both finish in endEditing.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Allocated once and never freed, so the pointer stays usable while other static objects are being
// destroyed at exit.
std::weak_ptr<TextView>& editing() {
  static auto* view = new std::weak_ptr<TextView>();
  return *view;
}

void post(const char* name, const void* sender) { foundation::NotificationCenter::defaultCenter().post(name, sender); }

}  // namespace

TextView::TextView() : TextView(Rect{}) {}

TextView::TextView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::white(1));
  setClipsToBounds(true);
}

TextView::~TextView() = default;

std::shared_ptr<TextView> TextView::editingView() { return editing().lock(); }

void TextView::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}

bool TextView::becomeFirstResponder() {
  if (editing_) return true;
  if (!editable_) return false;
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  // One text input at a time: a field or another view being edited must let go first.
  if (auto field = TextField::editingField(); field && !field->resignFirstResponder()) return false;
  if (auto other = editingView(); other && other.get() != this && !other->resignFirstResponder()) return false;
  if (!View::becomeFirstResponder()) return false;
  // Taken before this view is recorded, because isVisible also counts text views.
  const bool keyboardWasUp = Keyboard::isVisible();
  editing_ = true;
  editing() = std::static_pointer_cast<TextView>(sharedView());
  setNeedsDisplay();
  if (!keyboardWasUp) post(kKeyboardWillShowNotification, nullptr);
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  post(kTextViewTextDidBeginEditingNotification, this);
  if (!keyboardWasUp) post(kKeyboardDidShowNotification, nullptr);
  return true;
}

bool TextView::resignFirstResponder() {
  if (!editing_) return View::resignFirstResponder();
  if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
  // The base view lets go first, so the delegate and observers called from endEditing find the
  // responder already resigned.
  View::resignFirstResponder();
  endEditing();
  return true;
}

void TextView::endEditing() {
  if (!editing_) return;
  const std::shared_ptr<View> keep = sharedView();
  editing_ = false;
  // The record is cleared only if it still names this view; another input's entry must survive.
  if (editingView().get() == this) editing().reset();
  setNeedsDisplay();
  post(kKeyboardWillHideNotification, nullptr);
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  post(kTextViewTextDidEndEditingNotification, this);
  post(kKeyboardDidHideNotification, nullptr);
}

void TextView::didMoveToWindow() {
  // Removal from the window cannot be refused, so textViewShouldEndEditing is not asked.
  if (editing_ && !window()) endEditing();
}

void TextView::touchesEnded(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    // One finger lifted inside is enough, and the others are then ignored.
    if (bounds().contains(touch->locationInView(this))) {
      becomeFirstResponder();
      return;
    }
  }
}

bool TextView::replace(TextRange range, std::string replacement) {
  // Delegate and observers may release the view during this call, while its members are still
  // needed.
  const std::shared_ptr<View> keep = sharedView();
  if (auto d = delegate(); d && !d->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
  // The delegate may have ended editing (a return it turned down does that); the text is
  // changed only while editing goes on.
  if (!editing_) return false;
  // Converted only after the delegate's answer, since it may have set new text and moved the byte
  // positions.
  const size_t from = byteOffsetOfUtf16(text_, range.location);
  const size_t to = byteOffsetOfUtf16(text_, range.location + range.length);
  text_.replace(from, to - from, replacement);
  setNeedsDisplay();
  if (auto d = delegate()) {
    d->textViewDidChange(*this);
    d->textViewDidChangeSelection(*this);
  }
  post(kTextViewTextDidChangeNotification, this);
  return true;
}

bool TextView::insertText(std::string_view text) {
  if (text.empty() || !editing_) return false;
  // Text goes in as typed, in place of the selected range.
  return replace(selectedRange(), std::string(text));
}

bool TextView::deleteBackward() {
  if (text_.empty() || !editing_) return false;
  size_t start = text_.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
  // Counts the last code point in UTF-16 units for the delegate's range. In "né" the last
  // character fills bytes 1 and 2 but is 1 unit, giving {1, 1}.
  const size_t units = utf16Length(std::string_view(text_).substr(start));
  return replace({utf16Length(text_) - units, units}, {});
}

void TextView::drawRect(GraphicsContext& context, const Rect&) {
  if (text_.empty()) return;
  // Keeps a margin of 8 on each side; the text wraps at words within what remains.
  const Rect area = bounds().insetBy(8, 8);
  context.setFillColor(textColor_);
  context.drawText(text_, font_, area, alignment_, LineBreakMode::WordWrap);
}

}  // namespace ui
