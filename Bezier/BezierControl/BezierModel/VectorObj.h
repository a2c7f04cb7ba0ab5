#pragma once

#include "platform/ui/Geometry.h"

// A two-dimensional vector of doubles: the points of the spline model and their arithmetic.
// Every operation works in double precision; the class operations return a new vector.
class VectorObj {
 public:
  VectorObj() = default;
  VectorObj(double x, double y) : m_x(x), m_y(y) {}

  void setValueWithX(double x, double y);
  // The point's coordinates widened to double.
  void setValueWithPoint(ui::Point point);
  // The vector from `start` to `end`, each component subtracted in single precision.
  void setValueWithPointStart(ui::Point start, ui::Point end);

  double getMagnitude() const;
  // self.x * v.y - v.x * self.y
  double crossProductWithVector(const VectorObj& v) const;
  double dotProductWithVector(const VectorObj& v) const;
  // Turns the vector in place by `degrees`, counter-clockwise with y pointing up (the usual
  // rotation matrix; on a y-down screen it turns clockwise).
  void rotateWithDegree(int degrees);
  // Narrowed to single precision.
  ui::Point toPoint() const;

  static VectorObj additionWithVector1(const VectorObj& a, const VectorObj& b);
  static VectorObj subtractionWithVector1(const VectorObj& a, const VectorObj& b);
  static VectorObj negativeWithVector(const VectorObj& a);
  static VectorObj multiplicationWithVector(const VectorObj& a, double c);
  static VectorObj divisionWithVector(const VectorObj& a, double c);
  // Whether p1, p2, p3 turn clockwise (counter-clockwise) about p2: the cross product of
  // (p1 - p2) and (p3 - p2) is below (above) 0.
  static bool isClockwiseWithPoint1(const VectorObj& p1, const VectorObj& p2, const VectorObj& p3);
  static bool isCCWWithPoint1(const VectorObj& p1, const VectorObj& p2, const VectorObj& p3);
  // The distance from `p` to the infinite line through `l1` and `l2`.
  static double distancePointLineWithPoint(const VectorObj& p, const VectorObj& l1, const VectorObj& l2);

  friend bool operator==(const VectorObj& a, const VectorObj& b) { return a.m_x == b.m_x && a.m_y == b.m_y; }

  double m_x = 0;
  double m_y = 0;
};
