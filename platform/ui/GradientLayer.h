#pragma once

#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Layer.h"

// A layer that paints a linear gradient over its bounds, over its background and under its
// contents and sublayers. The gradient runs from `startPoint` to `endPoint`, both unit points of
// the bounds ((0, 0) the top-left corner, (1, 1) the bottom-right one); beyond them the end
// colours continue. The colours are spread at `locations` (unit positions along the axis, one
// per colour), or evenly when there are none. Main thread, as every layer.

namespace ui {

class GradientLayer : public Layer {
 public:
  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> colors) { colors_ = std::move(colors); }
  // Ignored unless there is one per colour.
  const std::vector<float>& locations() const { return locations_; }
  void setLocations(std::vector<float> locations) { locations_ = std::move(locations); }
  Point startPoint() const { return start_; }
  void setStartPoint(Point point) { start_ = point; }
  Point endPoint() const { return end_; }
  void setEndPoint(Point point) { end_ = point; }

  // The colour the gradient gives at a unit point of the bounds (none without colours).
  std::optional<Color> colorAt(Point unitPoint) const;

  void drawOwnContent(GraphicsContext& context, const LayerProperties& drawn) const override;

 private:
  // Where each colour sits on the axis.
  std::vector<float> stops() const;

  std::vector<Color> colors_;
  std::vector<float> locations_;
  Point start_{0.5f, 0};
  Point end_{0.5f, 1};
};

}  // namespace ui
