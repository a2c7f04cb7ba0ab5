#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

// A one-line ticker: two inner labels with the same text follow each other half the view's
// width apart and move one point to the left every 0.025 s; a label that has left on the left
// goes back in behind the other. The camera screen shows the song title in it.
//
// The label-like properties only store their value: the inner labels take them at the next
// showTextAnimation() or stopTextAnimation(). At most one ticker step is pending at a time.
// Interface files name it "KUIScrollingLabel". Main thread only.
class KUIScrollingLabel : public ui::View {
 public:
  // The seconds between two ticker steps (one point each).
  static constexpr double kStepSeconds = 0.025;

  // From an interface file: the inner labels are made once the file has set the frame.
  KUIScrollingLabel();
  explicit KUIScrollingLabel(const ui::Rect& frame);
  ~KUIScrollingLabel() override;

  std::shared_ptr<ui::Label> ui_label1;
  std::shared_ptr<ui::Label> ui_label2;

  // ---- the label-like properties ----
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  // "Arial" 12 pt until set.
  const ui::Font& font() const { return font_; }
  void setFont(const ui::Font& font) { font_ = font; }
  // None: the inner labels keep their white.
  const std::optional<ui::Color>& textColor() const { return textColor_; }
  void setTextColor(std::optional<ui::Color> color) { textColor_ = color; }
  const std::optional<ui::Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<ui::Color> color) { shadowColor_ = color; }
  ui::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(ui::Size offset) { shadowOffset_ = offset; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  const std::optional<ui::Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<ui::Color> color) { highlightedTextColor_ = color; }
  ui::TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(ui::TextAlignment alignment) { textAlignment_ = alignment; }

  // Lays the two inner labels out for scrolling and starts the ticker (it runs whatever the
  // text's width, with no text too).
  void showTextAnimation();
  // Stops the ticker and lays the text out at rest.
  void stopTextAnimation();
  // One ticker step; schedules the next.
  void animatingText();
  // Makes the inner labels at the view's size (done once).
  void initLabels();
  // True while a ticker step is pending.
  bool isScrolling() const;

  // Attaching starts the ticker; detaching stops it.
  void willMoveToSuperview(ui::View* newSuperview) override;
  void awakeFromNib() override;

 private:
  void copyStyle();
  float textWidth() const;
  void cancelStep();

  std::string text_;
  ui::Font font_ = ui::Font::fontWithName("Arial", 12);
  std::optional<ui::Color> textColor_;
  std::optional<ui::Color> shadowColor_;
  ui::Size shadowOffset_{0, 0};
  bool highlighted_ = false;
  std::optional<ui::Color> highlightedTextColor_;
  ui::TextAlignment textAlignment_ = ui::TextAlignment::Left;
  foundation::CallHandle step_;
};
