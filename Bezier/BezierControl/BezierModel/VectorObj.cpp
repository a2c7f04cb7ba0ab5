/*
 * Two-dimensional vector arithmetic in double precision, serving points and directions alike. The
 * static helpers return new vectors, while the setters and rotateWithDegree change the object.
 * Divisors are not checked, so callers must pass a nonzero one.
 */
#include "VectorObj.h"

#include <cmath>
#include <numbers>

void VectorObj::setValueWithX(double x, double y) {
  m_x = x;
  m_y = y;
}

void VectorObj::setValueWithPoint(ui::Point point) {
  m_x = point.x;
  m_y = point.y;
}

void VectorObj::setValueWithPointStart(ui::Point start, ui::Point end) {
  // The differences are taken in single precision and only then widened.
  const float dx = end.x - start.x;
  const float dy = end.y - start.y;
  m_x = dx;
  m_y = dy;
}

double VectorObj::getMagnitude() const { return std::sqrt(m_x * m_x + m_y * m_y); }

double VectorObj::crossProductWithVector(const VectorObj& v) const { return m_x * v.m_y - v.m_x * m_y; }

double VectorObj::dotProductWithVector(const VectorObj& v) const { return m_x * v.m_x + m_y * v.m_y; }

void VectorObj::rotateWithDegree(int degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // Both results need the old m_x and m_y, so neither is stored before both are computed.
  const double x = m_x * c - m_y * s;
  const double y = m_x * s + m_y * c;
  m_x = x;
  m_y = y;
}

ui::Point VectorObj::toPoint() const { return {static_cast<float>(m_x), static_cast<float>(m_y)}; }

VectorObj VectorObj::additionWithVector1(const VectorObj& a, const VectorObj& b) {
  return {a.m_x + b.m_x, a.m_y + b.m_y};
}

VectorObj VectorObj::subtractionWithVector1(const VectorObj& a, const VectorObj& b) {
  return {a.m_x - b.m_x, a.m_y - b.m_y};
}

VectorObj VectorObj::negativeWithVector(const VectorObj& a) { return {-a.m_x, -a.m_y}; }

VectorObj VectorObj::multiplicationWithVector(const VectorObj& a, double c) { return {a.m_x * c, a.m_y * c}; }

VectorObj VectorObj::divisionWithVector(const VectorObj& a, double c) { return {a.m_x / c, a.m_y / c}; }

// Compares the arms from p2 to p1 and to p3. Arms (1, 0) and (0, 1) have the cross product 1, so
// this returns false and isCCWWithPoint1 true; for points on one line both return false.
bool VectorObj::isClockwiseWithPoint1(const VectorObj& p1, const VectorObj& p2, const VectorObj& p3) {
  return subtractionWithVector1(p1, p2).crossProductWithVector(subtractionWithVector1(p3, p2)) < 0;
}

bool VectorObj::isCCWWithPoint1(const VectorObj& p1, const VectorObj& p2, const VectorObj& p3) {
  return subtractionWithVector1(p1, p2).crossProductWithVector(subtractionWithVector1(p3, p2)) > 0;
}

// Measures to the endless line, not to the stretch between l1 and l2. For p = (3, 4) and a line
// from (0, 0) to (10, 0) the cross product is 3 * 0 - 1 * 4 = -4, so the distance is 4. l1 and l2
// must differ, or the result is not a number.
double VectorObj::distancePointLineWithPoint(const VectorObj& p, const VectorObj& l1, const VectorObj& l2) {
  const VectorObj line = subtractionWithVector1(l2, l1);
  const VectorObj unit = divisionWithVector(line, line.getMagnitude());
  return std::fabs(subtractionWithVector1(p, l1).crossProductWithVector(unit));
}
