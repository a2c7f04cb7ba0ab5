#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

// A 4x4 transform of layers, in the platform's convention: points are row vectors,
// (x, y, z, 1) * M, so the translation sits in the fourth row (m41, m42, m43) and the
// perspective terms in the fourth column (m14, m24, m34). With m34 = -1/d a point at depth z
// is seen from a viewer d points in front of the plane: w = 1 - z/d.
//
// The operations that take an existing transform apply the new step *before* it:
//   translate(t, x, y, z) = makeTranslation(x, y, z) * t, so translate(makeScale(0.1), -10, 10, 0)
//   maps p to 0.1 p + (-1, 1);
//   scale(t, ...) = makeScale(...) * t;  rotate(t, ...) = makeRotation(...) * t;
//   concat(a, b) = a * b: a applies first, then b.
// Rotations follow the right-hand rule about the axis; about z, a positive angle turns x
// towards y (clockwise on the screen, whose y grows downwards).

namespace ui {

struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;
};

struct Transform3D {
  float m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  float m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  float m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  float m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static constexpr Transform3D identity() { return {}; }
  static Transform3D makeTranslation(float tx, float ty, float tz);
  static Transform3D makeScale(float sx, float sy, float sz);
  // A zero axis gives the identity.
  static Transform3D makeRotation(float angle, float x, float y, float z);
  // The identity with m34 = -1/distance: the usual perspective for turning layers in depth.
  static Transform3D makePerspective(float distance);
  static Transform3D makeAffine(const AffineTransform& t);

  static Transform3D translate(const Transform3D& t, float tx, float ty, float tz);
  static Transform3D scale(const Transform3D& t, float sx, float sy, float sz);
  static Transform3D rotate(const Transform3D& t, float angle, float x, float y, float z);
  static Transform3D concat(const Transform3D& first, const Transform3D& then);
  // The inverse; the transform itself when it cannot be inverted, as the platform answers.
  static Transform3D invert(const Transform3D& t);
  static bool isInvertible(const Transform3D& t);

  bool isIdentity() const { return *this == identity(); }
  // True when the transform only moves points within the plane (no depth, no perspective).
  bool isAffine() const;
  // The part that acts in the plane: (m11, m12, m21, m22, m41, m42).
  AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }

  // Maps a point of the plane z = 0 and projects it back onto the plane (divides by w).
  Point apply(Point p) const;
  Vector3 apply(Vector3 v) const;
  // The inverse of apply(Point) for a point of the plane: the plane point that maps onto it.
  // False when the plane is seen edge-on or from behind at that point.
  bool unapply(Point p, Point* out) const;

  friend Transform3D operator*(const Transform3D& a, const Transform3D& b) { return concat(a, b); }
  friend bool operator==(const Transform3D& a, const Transform3D& b);
};

// Element-wise comparison within a tolerance, for tests and for "is this still identity".
bool nearlyEqual(const Transform3D& a, const Transform3D& b, float tolerance = 1e-5f);

}  // namespace ui
