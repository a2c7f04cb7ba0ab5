#pragma once

#include <optional>

#include "platform/ui/View.h"

// The busy spinner: twelve spokes whose brightness turns around once a second while it
// animates. Its size follows its style (37 points for the large one, 20 otherwise). With
// hidesWhenStopped (the default) it is hidden whenever it is not animating, so a new one is
// hidden until started. It takes no touches.

namespace ui {

// The platform's numbering.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
  // A style number out of range is taken as White.
  static ActivityIndicatorViewStyle styleFromNumber(int style);
  static Size sizeForStyle(ActivityIndicatorViewStyle style);

  ActivityIndicatorViewStyle style() const { return style_; }
  // Takes the style's size, keeping the centre.
  void setStyle(ActivityIndicatorViewStyle style);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  // The spokes' colour; white or grey by the style until set.
  Color color() const;
  void setColor(std::optional<Color> color) {
    color_ = color;
    setNeedsDisplay();
  }

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Which spoke is brightest now (0 to 11), from the run loop's clock.
  int phase() const;

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
  double startTime_ = 0;
  std::optional<Color> color_;
};

}  // namespace ui
