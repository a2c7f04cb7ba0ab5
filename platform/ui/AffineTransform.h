#pragma once

#include "platform/ui/Geometry.h"

// A 2-D affine transform as the platform writes it: a point (x, y) maps to
// (a x + c y + tx, b x + d y + ty), i.e. the row vector (x, y, 1) times
//   | a  b  0 |
//   | c  d  0 |
//   | tx ty 1 |.
//
// The operations that take an existing transform apply the new step *before* it:
// translate(t, dx, dy) maps p to t(p + (dx, dy)). concat(t1, t2) applies t1 first, then t2.
// A positive rotation turns the x axis towards the y axis, which on a screen whose y grows
// downwards is clockwise.

namespace ui {

struct AffineTransform {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static constexpr AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(float dx, float dy) { return {1, 0, 0, 1, dx, dy}; }
  static AffineTransform makeScale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform makeRotation(float angle);

  static AffineTransform translate(const AffineTransform& t, float dx, float dy);
  static AffineTransform scale(const AffineTransform& t, float sx, float sy);
  static AffineTransform rotate(const AffineTransform& t, float angle);
  static AffineTransform concat(const AffineTransform& first, const AffineTransform& then);
  // The inverse; the transform itself when it cannot be inverted, as the platform answers.
  static AffineTransform invert(const AffineTransform& t);

  bool isIdentity() const { return *this == identity(); }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // A size is a vector: the translation does not apply.
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The smallest rectangle holding the four transformed corners.
  Rect apply(const Rect& r) const;

  friend constexpr bool operator==(const AffineTransform& l, const AffineTransform& r) {
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.tx == r.tx && l.ty == r.ty;
  }
};

}  // namespace ui
