#pragma once

#include <cmath>

// Points, sizes and rectangles (float): plain geometry shared by every layer. The unit and the
// direction of y are the user's: the interface works in points with y growing downwards, the GL
// view in points and pixels, the camera's points of interest from 0 to 1.
//
// A rectangle may have a negative width or height; the min/max helpers and the operations that
// combine rectangles work on its standardized form, as the platform's geometry does.

namespace foundation {

struct Point {
  float x = 0;
  float y = 0;

  constexpr Point() = default;
  constexpr Point(float px, float py) : x(px), y(py) {}
  friend constexpr bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
};

struct Size {
  float width = 0;
  float height = 0;

  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}
  friend constexpr bool operator==(Size a, Size b) { return a.width == b.width && a.height == b.height; }
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  friend constexpr bool operator==(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }

  float minX() const { return std::fmin(origin.x, origin.x + size.width); }
  float maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  float minY() const { return std::fmin(origin.y, origin.y + size.height); }
  float maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  float midX() const { return origin.x + size.width / 2; }
  float midY() const { return origin.y + size.height / 2; }
  float width() const { return std::fabs(size.width); }
  float height() const { return std::fabs(size.height); }
  Point center() const { return {midX(), midY()}; }

  // Width or height zero (or negative after standardizing: never).
  bool isEmpty() const { return size.width == 0 || size.height == 0; }
  // The same rectangle with a non-negative width and height.
  Rect standardized() const { return {minX(), minY(), width(), height()}; }
  // Half-open on the far edges, as the platform tests containment.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool contains(const Rect& r) const;
  bool intersects(const Rect& r) const;
  // The common part; an empty rectangle at the origin when they do not overlap.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle holding both; an empty operand is skipped.
  Rect unionWith(const Rect& r) const;
  Rect offsetBy(float dx, float dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  // Shrinks by dx on the left and right, dy on the top and bottom (grows when negative).
  Rect insetBy(float dx, float dy) const;
  // The smallest rectangle with whole-number edges that holds this one.
  Rect integral() const;
};

inline float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace foundation
