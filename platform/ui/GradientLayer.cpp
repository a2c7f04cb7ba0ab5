/*
 * Paints a linear gradient through Cairo and can also answer, without drawing, which colour lies
 * at a point. Both paths take the colour positions from the same helper and read the axis as unit
 * points, so they rest on the same layout. Without colours, drawing does nothing and the lookup
 * gives no value.
 */
#include "platform/ui/GradientLayer.h"

#include <cairo.h>

#include <algorithm>

#include "platform/ui/GraphicsContext.h"

namespace ui {

std::vector<float> GradientLayer::stops() const {
  if (locations_.size() == colors_.size()) return locations_;
  std::vector<float> even;
  const size_t n = colors_.size();
  // Three colours land at 0, 0.5 and 1. A single colour sits at 0, which also avoids dividing by n
  // - 1 = 0.
  for (size_t i = 0; i < n; ++i) even.push_back(n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f);
  return even;
}

std::optional<Color> GradientLayer::colorAt(Point unitPoint) const {
  if (colors_.empty()) return std::nullopt;
  const float dx = end_.x - start_.x, dy = end_.y - start_.y;
  const float length2 = dx * dx + dy * dy;
  // How far along the axis the point lies: its projection onto it.
  const float t = length2 > 0 ? ((unitPoint.x - start_.x) * dx + (unitPoint.y - start_.y) * dy) / length2 : 0;
  const std::vector<float> at = stops();
  // `at` has one entry per colour, and there is at least one colour here, so front() is valid.
  if (t <= at.front()) return colors_.front();
  for (size_t i = 1; i < at.size(); ++i) {
    if (t <= at[i]) {
      const float span = at[i] - at[i - 1];
      // With stops 0, 0.5, 1 and t = 0.75, f is (0.75 - 0.5) / 0.5 = 0.5, halfway from the second
      // colour to the third.
      const float f = span > 0 ? (t - at[i - 1]) / span : 1;
      const Color& a = colors_[i - 1];
      const Color& b = colors_[i];
      return Color{a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f, a.blue + (b.blue - a.blue) * f,
                   a.alpha + (b.alpha - a.alpha) * f};
    }
  }
  return colors_.back();
}

void GradientLayer::drawOwnContent(GraphicsContext& context, const LayerProperties& drawn) const {
  if (colors_.empty()) return;
  const Rect& b = drawn.bounds;
  cairo_t* cr = context.cairo();
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(b.minX() + start_.x * b.width(), b.minY() + start_.y * b.height(),
                                  b.minX() + end_.x * b.width(), b.minY() + end_.y * b.height());
  const std::vector<float> at = stops();
  for (size_t i = 0; i < colors_.size(); ++i) {
    const Color& c = colors_[i];
    cairo_pattern_add_color_stop_rgba(pattern, std::clamp(at[i], 0.0f, 1.0f), c.red, c.green, c.blue, c.alpha);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_restore(cr);
  // The source set on `cr` held its own reference, so this drops only ours.
  cairo_pattern_destroy(pattern);
}

}  // namespace ui
