#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

// A label: read-only text in a font and colour, with an optional shadow, aligned within its
// bounds and centred vertically, on one line unless numberOfLines allows more (0: as many as
// fit). Labels take no touches unless told to. Their background is clear until set.

namespace ui {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The system font of 17 points until set (the platform's default for labels).
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> color) { highlightedTextColor_ = color; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // No shadow while unset.
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color) { shadowColor_ = color; }
  // (0, -1) until set, as on the platform; drawn only with a shadow colour.
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset) { shadowOffset_ = offset; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode mode) { lineBreak_ = mode; }
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines) { lines_ = lines < 0 ? 0 : lines; }
  // One line only: the font shrinks, down to minimumFontSize, until the text fits the width.
  bool adjustsFontSizeToFitWidth() const { return adjustsToFit_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsToFit_ = adjusts; }
  float minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(float size) { minimumFontSize_ = size; }

  // The colour the text is drawn in now.
  Color currentTextColor() const;
  // The font the text is drawn in within the current width (see adjustsFontSizeToFitWidth).
  Font fittedFont() const;
  // The lines as drawn in the current bounds.
  std::vector<TextLine> layoutLines() const;

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  std::string text_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::black();
  std::optional<Color> highlightedTextColor_;
  bool highlighted_ = false;
  bool enabled_ = true;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  TextAlignment alignment_ = TextAlignment::Left;
  LineBreakMode lineBreak_ = LineBreakMode::TailTruncation;
  int lines_ = 1;
  bool adjustsToFit_ = false;
  float minimumFontSize_ = 0;
};

}  // namespace ui
