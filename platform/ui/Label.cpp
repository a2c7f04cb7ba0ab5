/*
 * Draws a string inside a view's bounds, shrunk or broken into lines as the settings ask.
 * fittedFont() picks a font from the current width, layoutLines() breaks the text in that font,
 * and drawRect() places and paints the lines. The label keeps no layout between draws, so each
 * draw works from the current text, font and bounds. sizeThatFits() measures with the font as set
 * and leaves shrinking aside.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/GraphicsContext.h"

namespace ui {

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void Label::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

Color Label::currentTextColor() const {
  // Disabled wins over highlighted; only the alpha of the set colour survives in the grey.
  if (!enabled_) return Color::white(0.56f, textColor_.alpha);
  if (highlighted_ && highlightedTextColor_) return *highlightedTextColor_;
  return textColor_;
}

Font Label::fittedFont() const {
  const float width = bounds().size.width;
  if (!adjustsToFit_ || lines_ != 1 || width <= 0) return font_;
  Font font = font_;
  const float floor = std::max(minimumFontSize_, 1.0f);
  // From 17 points with a minimum of 16.2 the sizes tried are 17, 16.5 and 16.2. At the minimum
  // the loop ends even if the text is still too wide.
  while (font.pointSize() > floor && font.widthOfText(text_) > width)
    font = font.fontWithSize(std::max(floor, font.pointSize() - 0.5f));
  return font;
}

std::vector<TextLine> Label::layoutLines() const {
  const Font font = fittedFont();
  const Rect b = bounds();
  int maxLines = lines_;
  // The 0.01 absorbs rounding: a height of 39.995 with 20-point lines still gives two lines, not
  // one.
  if (maxLines == 0 && font.lineHeight() > 0)
    maxLines = std::max(1, static_cast<int>(std::floor((b.size.height + 0.01f) / font.lineHeight())));
  return layoutText(text_, font, b.size.width, lineBreak_, maxLines);
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return {};
  const float inf = std::numeric_limits<float>::infinity();
  if (lines_ == 1) return sizeWithFont(text_, font_, {inf, inf}, LineBreakMode::Clip);
  const float width = size.width > 0 ? size.width : inf;
  const float height = lines_ > 0 ? font_.lineHeight() * static_cast<float>(lines_) : inf;
  return sizeWithFont(text_, font_, {width, height}, LineBreakMode::WordWrap);
}

void Label::drawRect(GraphicsContext& context, const Rect&) {
  if (text_.empty()) return;
  const Font font = fittedFont();
  const std::vector<TextLine> lines = layoutLines();
  const Rect b = bounds();
  const float total = font.lineHeight() * static_cast<float>(lines.size());
  // Lines taller in total than the bounds start above them, so the overflow is shared by top and
  // bottom.
  const float top = b.origin.y + (b.size.height - total) / 2;
  auto drawAll = [&](const Color& color, float dx, float dy) {
    context.setFillColor(color);
    float y = top + font.ascender();
    for (const TextLine& line : lines) {
      float x = b.origin.x;
      if (alignment_ == TextAlignment::Center)
        x += (b.size.width - line.width) / 2;
      else if (alignment_ == TextAlignment::Right)
        x += b.size.width - line.width;
      context.drawText(line.text, font, {x + dx, y + dy});
      y += font.lineHeight();
    }
  };
  context.saveState();
  // Text is cut at the label's edges, as the platform draws it.
  context.clipToRect(b.insetBy(-std::fabs(shadowOffset_.width), -std::fabs(shadowOffset_.height)));
  // The shadow goes first so that the text covers it.
  if (shadowColor_) drawAll(*shadowColor_, shadowOffset_.width, shadowOffset_.height);
  drawAll(currentTextColor(), 0, 0);
  context.restoreState();
}

}  // namespace ui
