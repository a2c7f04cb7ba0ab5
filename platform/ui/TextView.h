#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

// A multi-line text view, typed by the simulated Keyboard as a TextField is.
//
// A tap (or becomeFirstResponder) starts editing when the delegate agrees; the view must be in a
// window. Every change the keyboard makes is first put to the delegate as a range and its
// replacement (textViewShouldChangeTextInRange), a return as the replacement "\n": there is no
// return key that ends editing, the delegate decides. Ranges and lengths are in UTF-16 code
// units. The selection is a caret at the end of the text; a change moves it there.

namespace ui {

class TextView;

// All optional; the defaults let everything happen.
class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView& view) {
    (void)view;
    return true;
  }
  virtual void textViewDidBeginEditing(TextView& view) { (void)view; }
  virtual bool textViewShouldEndEditing(TextView& view) {
    (void)view;
    return true;
  }
  virtual void textViewDidEndEditing(TextView& view) { (void)view; }
  virtual bool textViewShouldChangeTextInRange(TextView& view, TextRange range, const std::string& replacement) {
    (void)view, (void)range, (void)replacement;
    return true;
  }
  virtual void textViewDidChange(TextView& view) { (void)view; }
  virtual void textViewDidChangeSelection(TextView& view) { (void)view; }
};

inline constexpr const char* kTextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

class TextView : public View {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  ~TextView() override;

  const std::string& text() const { return text_; }
  // From code: no delegate question.
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
  }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
  }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType type) { keyboard_ = type; }
  // The caret: at the end of the text.
  TextRange selectedRange() const { return {utf16Length(text_), 0}; }

  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }

  bool isEditing() const { return editing_; }

  // ---- typing (what the keyboard does) ----
  // Inserts at the caret; false when the delegate refused.
  bool insertText(std::string_view text);
  bool deleteBackward();
  // The return key: the replacement "\n", put to the delegate like any other.
  bool returnKeyPressed() { return insertText("\n"); }

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  // The view being edited anywhere, or nullptr.
  static std::shared_ptr<TextView> editingView();

  void drawRect(GraphicsContext& context, const Rect& rect) override;
  void didMoveToWindow() override;

 protected:
  void touchesEnded(const TouchSet& touches, const Event& event) override;

 private:
  bool replace(TextRange range, std::string replacement);
  void endEditing();

  std::string text_;
  Font font_ = Font::systemFontOfSize(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  KeyboardType keyboard_ = KeyboardType::Default;
  bool editable_ = true;
  bool editing_ = false;
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ui
