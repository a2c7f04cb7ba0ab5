/*
 * Combines rectangles through the min/max helpers, so an operand with a negative width or height
 * gives the same answer as its standardized form.
 */
#include "platform/foundation/Geometry.h"

namespace foundation {

bool Rect::contains(const Rect& r) const {
  // Closed on all four sides, so a rectangle contains itself, unlike the half-open test for a
  // point.
  return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
  const float x0 = std::fmax(minX(), r.minX());
  const float y0 = std::fmax(minY(), r.minY());
  const float x1 = std::fmin(maxX(), r.maxX());
  const float y1 = std::fmin(maxY(), r.maxY());
  // Rectangles that only touch share nothing: spans 0 to 10 and 10 to 15 give x0 = x1 = 10.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
  if (r.isEmpty()) return standardized();
  if (isEmpty()) return r.standardized();
  const float x0 = std::fmin(minX(), r.minX());
  const float y0 = std::fmin(minY(), r.minY());
  return {x0, y0, std::fmax(maxX(), r.maxX()) - x0, std::fmax(maxY(), r.maxY()) - y0};
}

Rect Rect::insetBy(float dx, float dy) const {
  const Rect s = standardized();
  return {s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy};
}

Rect Rect::integral() const {
  const Rect s = standardized();
  const float x0 = std::floor(s.minX());
  const float y0 = std::floor(s.minY());
  return {x0, y0, std::ceil(s.maxX()) - x0, std::ceil(s.maxY()) - y0};
}

}  // namespace foundation
