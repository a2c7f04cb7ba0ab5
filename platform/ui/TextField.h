#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

// A one-line text field and the simulated keyboard that types into it.
//
// A tap on the field (or becomeFirstResponder) starts editing, if the delegate agrees; the
// field must be in a window, where it becomes first responder. There is no real keyboard: the
// Keyboard functions below type into the field being edited, as the user would, going through
// the delegate's checks and the field's capitalisation setting. Return asks the delegate
// (textFieldShouldReturn) and, when it agrees, sends EditingDidEndOnExit; the field stops
// editing then only if something listens to that event, as on the platform.
//
// Ranges and lengths are in UTF-16 code units, as the platform counts them.

namespace ui {

class TextField;

struct TextRange {
  size_t location = 0;
  size_t length = 0;
};

// The platform's numbering.
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };
enum class ReturnKeyType {
  Default = 0,
  Go = 1,
  Google = 2,
  Join = 3,
  Next = 4,
  Route = 5,
  Search = 6,
  Send = 7,
  Yahoo = 8,
  Done = 9,
  EmergencyCall = 10,
};
enum class KeyboardType {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  NamePhonePad = 6,
  EmailAddress = 7,
  DecimalPad = 8
};
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

// All optional; the defaults let everything happen.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) {
    (void)field;
    return true;
  }
  virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
  virtual bool textFieldShouldEndEditing(TextField& field) {
    (void)field;
    return true;
  }
  virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
  virtual bool textFieldShouldChangeCharactersInRange(TextField& field, TextRange range,
                                                      const std::string& replacement) {
    (void)field, (void)range, (void)replacement;
    return true;
  }
  virtual bool textFieldShouldClear(TextField& field) {
    (void)field;
    return true;
  }
  virtual bool textFieldShouldReturn(TextField& field) {
    (void)field;
    return true;
  }
};

// Posted on the default centre with the field as sender.
inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
// Posted on the default centre (no sender) when editing begins and ends anywhere.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";

class TextField : public Control {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  ~TextField() override;

  const std::string& text() const { return text_; }
  // From code: no delegate question, no events.
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
  }
  // The system font of 12 points until set.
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
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle style) {
    border_ = style;
    setNeedsDisplay();
  }
  TextAutocapitalizationType autocapitalizationType() const { return capitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType type) { capitalization_ = type; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType type) { keyboard_ = type; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
  }
  TextFieldViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(TextFieldViewMode mode) { clearMode_ = mode; }
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool clears) { clearsOnBegin_ = clears; }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  bool isEditing() const { return editing_; }

  // ---- typing (what the keyboard does; see Keyboard) ----
  // Inserts at the end, capitalised as the field asks; false when the delegate refused.
  bool insertText(std::string_view text);
  // Removes the last character; false when there is none or the delegate refused.
  bool deleteBackward();
  // The return key.
  void returnKeyPressed();
  // The clear button: empties the text when the delegate agrees.
  bool clear();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // The field being edited anywhere, or nullptr.
  static std::shared_ptr<TextField> editingField();

  void drawRect(GraphicsContext& context, const Rect& rect) override;
  // A field taken out of its window stops editing.
  void didMoveToWindow() override;

 protected:
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  bool replace(TextRange range, std::string replacement);
  std::string capitalized(std::string_view typed) const;
  void endEditing();

  std::string text_;
  std::string placeholder_;
  Font font_ = Font::systemFontOfSize(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle border_ = TextBorderStyle::None;
  TextAutocapitalizationType capitalization_ = TextAutocapitalizationType::None;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  KeyboardType keyboard_ = KeyboardType::Default;
  bool secure_ = false;
  TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
  bool clearsOnBegin_ = false;
  bool editing_ = false;
  std::weak_ptr<TextFieldDelegate> delegate_;
};

// The simulated on-screen keyboard: it types into TextField::editingField(). Each call does
// nothing (and answers false) while no field is being edited.
namespace Keyboard {
bool isVisible();
bool type(std::string_view text);
bool deleteBackward();
bool pressReturn();
}  // namespace Keyboard

}  // namespace ui
