/*
 * Samples a smooth curve through the key points. getBezierPoints lets getControlPoints solve for
 * the de Boor points when there are three or more keys, turns each neighbouring pair into a cubic
 * Bezier segment and samples it; one key is copied and two give a straight line. Each request
 * recomputes everything, so the list returned by getBezierPointF changes with the next request.
 */
#include "BezierModel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/ui/PointString.h"

void BezierModel::setDataWithPoints(const std::vector<std::string>& points) {
  for (const std::string& text : points) {
    VectorObj v;
    v.setValueWithPoint(ui::pointFromString(text));
    m_dataPoints.push_back(v);
  }
}

const std::vector<VectorObj>& BezierModel::getBezierPointF() {
  getBezierPoints();
  return m_bezierPoints;
}

// The span is cut to a whole number before the division and the quotient again after it: x from 0
// to 10.7 at precision 0.5 gives 10 / 0.5 = 20 steps, hence 21 samples. Keys running leftwards
// give a negative count, made positive at the end.
int BezierModel::segmentSteps(const VectorObj& a, const VectorObj& b) const {
  const double whole = std::trunc(b.m_x - a.m_x);
  const double q = whole / m_precision;
  // A 32-bit count; a span too wide for one (or not a number) would be no curve anyone draws.
  int n = 0;
  if (std::fabs(q) < static_cast<double>(std::numeric_limits<std::int32_t>::max())) n = static_cast<int>(q);
  // At least one step keeps t = k / n defined; a vertical segment then gets just its two ends.
  if (n == 0) n = 1;
  return std::abs(n);
}

void BezierModel::getBezierPoints() {
  m_bezierPoints.clear();
  m_segmentStarts.clear();
  // The negated test also refuses a precision that is not a number.
  if (m_dataPoints.empty() || !(m_precision > 0)) return;

  if (m_dataPoints.size() == 1) {
    m_segmentStarts.push_back(0);
    m_bezierPoints.push_back(m_dataPoints[0]);
    return;
  }

  using V = VectorObj;
  if (m_dataPoints.size() == 2) {
    const V& p0 = m_dataPoints[0];
    const V& p1 = m_dataPoints[1];
    const int n = segmentSteps(p0, p1);
    m_segmentStarts.push_back(0);
    for (int k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) / n;
      m_bezierPoints.push_back(
          V::additionWithVector1(V::multiplicationWithVector(p0, 1 - t), V::multiplicationWithVector(p1, t)));
    }
    return;
  }

  getControlPoints();
  const std::vector<V>& d = m_controlPoint;
  // There must be exactly as many de Boor points as keys, because i + 1 indexes both lists.
  for (std::size_t i = 0; i + 1 < d.size(); ++i) {
    const V& b0 = m_dataPoints[i];
    // b1 and b2 lie one third and two thirds of the way from d[i] to d[i + 1]. Keys (0, 0), (1,
    // 1), (2, 0) give the middle de Boor point (1, 1.5), so the first segment has b1 = (1/3, 0.5)
    // and b2 = (2/3, 1).
    const V b1 = V::additionWithVector1(V::divisionWithVector(V::multiplicationWithVector(d[i], 2), 3),
                                        V::divisionWithVector(d[i + 1], 3));
    const V b2 = V::additionWithVector1(V::divisionWithVector(d[i], 3),
                                        V::divisionWithVector(V::multiplicationWithVector(d[i + 1], 2), 3));
    const V& b3 = m_dataPoints[i + 1];
    const int n = segmentSteps(b0, b3);
    m_segmentStarts.push_back(m_bezierPoints.size());
    for (int k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) / n;
      const double u = 1 - t;
      V sample = V::multiplicationWithVector(b0, u * u * u);
      sample = V::additionWithVector1(sample, V::multiplicationWithVector(b1, 3 * u * u * t));
      sample = V::additionWithVector1(sample, V::multiplicationWithVector(b2, 3 * u * t * t));
      sample = V::additionWithVector1(sample, V::multiplicationWithVector(b3, t * t * t));
      m_bezierPoints.push_back(sample);
    }
  }
}

// The list grows by one element at a time, so new indices must come in rising order from 0, as
// getControlPoints supplies them.
void BezierModel::setControlPoint(std::size_t index, const VectorObj& point) {
  if (index < m_controlPoint.size())
    m_controlPoint[index] = point;
  else
    m_controlPoint.push_back(point);
}

void BezierModel::getControlPoints() {
  using V = VectorObj;
  const std::vector<V>& p = m_dataPoints;
  const std::size_t n = p.size();
  if (n < 3) return;

  if (n == 3) {
    setControlPoint(0, p[0]);
    setControlPoint(
        1,
        V::divisionWithVector(
            V::subtractionWithVector1(V::subtractionWithVector1(V::multiplicationWithVector(p[1], 6), p[0]), p[2]), 4));
    setControlPoint(2, p[2]);
    return;
  }

  // The rows D(i-1) + 4 D(i) + D(i+1) = 6 P(i) for the inner points, the known ends moved to the
  // right side, solved by a forward sweep and back substitution. The right sides live in the de
  // Boor list itself until the solution replaces them.
  std::vector<double> diag(n, 4.0), lower(n, 1.0), upper(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) setControlPoint(i, p[i]);
  std::vector<V>& r = m_controlPoint;
  r[1] = V::subtractionWithVector1(V::multiplicationWithVector(p[1], 6), p[0]);
  r[n - 2] = V::subtractionWithVector1(V::multiplicationWithVector(p[n - 2], 6), p[n - 1]);
  for (std::size_t i = 2; i + 3 <= n; ++i) r[i] = V::multiplicationWithVector(p[i], 6);

  // Eliminates the lower neighbour from each row. The diagonal runs 4, 3.75, 3.733 and stays above
  // 3, so no division meets a zero.
  for (std::size_t i = 2; i <= n - 2; ++i) {
    const double m = lower[i] / diag[i - 1];
    diag[i] = diag[i] - m * upper[i - 1];
    r[i] = V::subtractionWithVector1(r[i], V::multiplicationWithVector(r[i - 1], m));
    lower[i] = m;
  }
  r[n - 2] = V::divisionWithVector(r[n - 2], diag[n - 2]);
  // Goes downwards because row i needs the finished r[i + 1].
  for (std::size_t i = n - 3; i >= 1; --i) {
    r[i] = V::divisionWithVector(V::subtractionWithVector1(r[i], V::multiplicationWithVector(r[i + 1], upper[i])),
                                 diag[i]);
  }
  r[0] = p[0];
  r[n - 1] = p[n - 1];
}

void BezierModel::getSplinePoint(std::span<ui::Point* const> points) {
  getBezierPoints();
  for (std::size_t i = 0; i < m_bezierPoints.size() && i < points.size(); ++i) {
    // A null pointer skips its sample; later samples keep their index.
    if (points[i]) *points[i] = m_bezierPoints[i].toPoint();
  }
}
