#include "platform/ui/TimingFunction.h"

#include <cmath>

namespace ui {

namespace {

// One coordinate of the Bezier curve with end points 0 and 1 and control values a and b.
double bezier(double a, double b, double s) {
  const double u = 1 - s;
  return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

double bezierSlope(double a, double b, double s) {
  const double u = 1 - s;
  return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
}

}  // namespace

float TimingFunction::evaluate(float t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  if (x1_ == y1_ && x2_ == y2_) return t;  // a straight line
  // Find the curve parameter whose x is t: Newton steps, then bisection if they stray.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double err = bezier(x1_, x2_, s) - t;
    if (std::fabs(err) < 1e-7) return static_cast<float>(bezier(y1_, y2_, s));
    const double slope = bezierSlope(x1_, x2_, s);
    if (std::fabs(slope) < 1e-6) break;
    s -= err / slope;
    if (s < 0 || s > 1) break;
  }
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(x1_, x2_, s);
    if (std::fabs(x - t) < 1e-7) break;
    if (x < t)
      lo = s;
    else
      hi = s;
    s = (lo + hi) / 2;
  }
  return static_cast<float>(bezier(y1_, y2_, s));
}

}  // namespace ui
