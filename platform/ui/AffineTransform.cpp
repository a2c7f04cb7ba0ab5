/*
 * Builds, combines and inverts affine transforms and maps rectangles through them; translate,
 * scale and rotate each make a one-step matrix and hand it to concat, so the order of its
 * arguments decides which step acts first.
 */
#include "platform/ui/AffineTransform.h"

#include <algorithm>

namespace ui {

AffineTransform AffineTransform::makeRotation(float angle) {
  const float s = std::sin(angle);
  const float co = std::cos(angle);
  return {co, s, -s, co, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& m, const AffineTransform& n) {
  // Row-vector product m * n: m applies first.
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,          m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty};
}

// The new step is concat's first argument: with t a scale by 2, moving by 3 takes x = 0 to 6, not
// 3.
AffineTransform AffineTransform::translate(const AffineTransform& t, float dx, float dy) {
  return concat(makeTranslation(dx, dy), t);
}

AffineTransform AffineTransform::scale(const AffineTransform& t, float sx, float sy) {
  return concat(makeScale(sx, sy), t);
}

AffineTransform AffineTransform::rotate(const AffineTransform& t, float angle) {
  return concat(makeRotation(angle), t);
}

AffineTransform AffineTransform::invert(const AffineTransform& t) {
  const float det = t.a * t.d - t.b * t.c;
  if (det == 0) return t;
  const float ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
  // The translation is undone through the inverse matrix: for scale 2 and tx 10, ia is 0.5 and the
  // new tx is -5, so 12 maps back to 1.
  return {ia, ib, ic, id, -(t.tx * ia + t.ty * ic), -(t.tx * ib + t.ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const {
  const Rect s = r.standardized();
  const Point corners[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                            apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
  // Starts from a real corner, not from 0, so a box away from the origin is not stretched to
  // include it. A quarter turn of {0, 0, 4, 2} gives about {-2, 0, 2, 4}.
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace ui
