/*
 * Splits transforms into translation, scale, rotation and a perspective term and puts them
 * together again, so that an animation can blend the parts separately. split() does the extraction
 * in double for both users: decomposeTransform() turns its rotation rows into angles, while
 * interpolateTransform() turns them into quaternions, blends those with slerp() and rebuilds
 * through join(). composeTransform() multiplies the factors back in the order that
 * decomposeTransform() assumes.
 */
#include "platform/ui/TransformInterpolation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

struct Split {
  double translation[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // rows, for row vectors
  double perspective = 0;
};

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Split split(const Transform3D& t) {
  const double m[4][4] = {{t.m11, t.m12, t.m13, t.m14},
                          {t.m21, t.m22, t.m23, t.m24},
                          {t.m31, t.m32, t.m33, t.m34},
                          {t.m41, t.m42, t.m43, t.m44}};
  Split p;
  // M = A * P with A affine: the fourth column is A's third column times m34.
  int row = 0;
  // The first three rows share the same ratio of fourth to third cell, so the largest third cell
  // is picked as the steadiest divisor. The translation row is left out because its fourth cell
  // also carries the 1 of m44.
  for (int i = 1; i < 3; ++i)
    if (std::fabs(m[i][2]) > std::fabs(m[row][2])) row = i;
  if (std::fabs(m[row][2]) > 1e-9) p.perspective = m[row][3] / m[row][2];
  for (int i = 0; i < 3; ++i) p.translation[i] = m[3][i];

  // Gram-Schmidt on the rows: lengths are the scales, the orthonormal rows the rotation.
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[i][j];
  bool degenerate = false;
  for (int i = 0; i < 3; ++i) {
    // Earlier rows already have unit length, so d is the part of this row lying along them, and
    // removing it drops the shear. Rows (1, 0, 0) and (1, 1, 0) give d = 1 and leave (0, 1, 0) for
    // the second.
    for (int k = 0; k < i; ++k) {
      const double d = dot3(r[i], r[k]);
      for (int j = 0; j < 3; ++j) r[i][j] -= d * r[k][j];
    }
    const double len = std::sqrt(dot3(r[i], r[i]));
    p.scale[i] = len;
    if (len < 1e-9) {
      degenerate = true;
      break;
    }
    for (int j = 0; j < 3; ++j) r[i][j] /= len;
  }
  if (degenerate) return p;  // a zero scale: no orientation to speak of
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // A quaternion cannot hold a reflection, so the sign has to move into the scale. A scale of (1,
  // -1, 1) becomes a scale of (-1, 1, 1) with a half turn about z, which multiplies out to the
  // same matrix.
  if (det < 0) {  // a mirror: always taken on the x axis, so that two mirrored ends agree
    p.scale[0] = -p.scale[0];
    for (int j = 0; j < 3; ++j) r[0][j] = -r[0][j];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p.rotation[i][j] = r[i][j];
  return p;
}

Transform3D join(const Split& p) {
  Transform3D r;
  float* cells[3][3] = {{&r.m11, &r.m12, &r.m13}, {&r.m21, &r.m22, &r.m23}, {&r.m31, &r.m32, &r.m33}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) *cells[i][j] = static_cast<float>(p.scale[i] * p.rotation[i][j]);
  r.m41 = static_cast<float>(p.translation[0]);
  r.m42 = static_cast<float>(p.translation[1]);
  r.m43 = static_cast<float>(p.translation[2]);
  Transform3D perspective;
  perspective.m34 = static_cast<float>(p.perspective);
  // Perspective must be the last factor, because split() reads it that way. With a z translation
  // of 100 and a term of -0.002, m44 becomes 1 - 0.2 = 0.8.
  return Transform3D::concat(r, perspective);
}

struct Quaternion {
  double x, y, z, w;
};

// The rotation rows R act on row vectors, so R transposed is the usual column-vector matrix Q.
Quaternion toQuaternion(const double (&r)[3][3]) {
  auto q = [&](int i, int j) { return r[j][i]; };
  const double trace = q(0, 0) + q(1, 1) + q(2, 2);
  Quaternion out;
  // In each branch s is four times the component found from the square root, and the branch is
  // chosen to keep that divisor well away from zero. A half turn about z has trace -1 and w = 0,
  // so the last branch handles it with s = 4 and z = 1.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    out = {(q(2, 1) - q(1, 2)) / s, (q(0, 2) - q(2, 0)) / s, (q(1, 0) - q(0, 1)) / s, s / 4};
  } else if (q(0, 0) > q(1, 1) && q(0, 0) > q(2, 2)) {
    const double s = std::sqrt(1.0 + q(0, 0) - q(1, 1) - q(2, 2)) * 2;
    out = {s / 4, (q(0, 1) + q(1, 0)) / s, (q(0, 2) + q(2, 0)) / s, (q(2, 1) - q(1, 2)) / s};
  } else if (q(1, 1) > q(2, 2)) {
    const double s = std::sqrt(1.0 + q(1, 1) - q(0, 0) - q(2, 2)) * 2;
    out = {(q(0, 1) + q(1, 0)) / s, s / 4, (q(1, 2) + q(2, 1)) / s, (q(0, 2) - q(2, 0)) / s};
  } else {
    const double s = std::sqrt(1.0 + q(2, 2) - q(0, 0) - q(1, 1)) * 2;
    out = {(q(0, 2) + q(2, 0)) / s, (q(1, 2) + q(2, 1)) / s, s / 4, (q(1, 0) - q(0, 1)) / s};
  }
  return out;
}

void fromQuaternion(const Quaternion& a, double (&r)[3][3]) {
  const double x = a.x, y = a.y, z = a.z, w = a.w;
  const double q[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  // Transposes back to rows for row vectors, undoing the swap in toQuaternion().
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = q[j][i];
}

Quaternion slerp(Quaternion a, Quaternion b, double t) {
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // A quaternion and its negative are the same orientation, so flipping one picks the shorter arc.
  // From 0 to 270 degrees about one axis the dot product is about -0.71, and after the flip the
  // turn is 90 degrees the other way.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  double wa = 1 - t, wb = t;
  // Close to parallel, s nears zero and the divisions lose their digits, so the linear weights
  // stand. They shorten the blend slightly, which the normalization below corrects.
  if (d < 0.9995) {
    const double angle = std::acos(std::clamp(d, -1.0, 1.0));
    const double s = std::sin(angle);
    wa = std::sin((1 - t) * angle) / s;
    wb = std::sin(t * angle) / s;
  }
  Quaternion r{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
  const double len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  return {r.x / len, r.y / len, r.z / len, r.w / len};
}

}  // namespace

TransformComponents decomposeTransform(const Transform3D& t) {
  const Split p = split(t);
  TransformComponents c;
  c.translation = {float(p.translation[0]), float(p.translation[1]), float(p.translation[2])};
  c.scale = {float(p.scale[0]), float(p.scale[1]), float(p.scale[2])};
  c.perspective = float(p.perspective);
  // Rows of Rx * Ry * Rz: the first row is (cy cz, cy sz, -sy).
  const auto& r = p.rotation;
  // Rounding can push the cell just past 1, where asin gives NaN. The y angle stays within a
  // quarter turn, so a turn of 120 degrees about y comes back as 60 about y with half turns about
  // x and z.
  const double ry = std::asin(std::clamp(-r[0][2], -1.0, 1.0));
  double rx, rz;
  if (std::fabs(std::cos(ry)) > 1e-6) {
    rx = std::atan2(r[1][2], r[2][2]);
    rz = std::atan2(r[0][1], r[0][0]);
  } else {  // turned a quarter about y: x and z turn about the same line; give it all to x
    // With rz taken as 0, these cells hold sin rx and cos rx without a factor of cos ry, so they
    // stay usable here.
    rx = std::atan2(-r[2][1], r[1][1]);
    rz = 0;
  }
  c.rotation = {float(rx), float(ry), float(rz)};
  return c;
}

Transform3D composeTransform(const TransformComponents& c) {
  // The leftmost factor acts first on row vectors. The angles only have meaning in this order, so
  // a change here needs the same change in decomposeTransform().
  Transform3D m = Transform3D::makeScale(c.scale.x, c.scale.y, c.scale.z);
  m = m * Transform3D::makeRotation(c.rotation.x, 1, 0, 0);
  m = m * Transform3D::makeRotation(c.rotation.y, 0, 1, 0);
  m = m * Transform3D::makeRotation(c.rotation.z, 0, 0, 1);
  m = m * Transform3D::makeTranslation(c.translation.x, c.translation.y, c.translation.z);
  Transform3D perspective;
  perspective.m34 = c.perspective;
  return m * perspective;
}

Transform3D interpolateTransform(const Transform3D& from, const Transform3D& to, float t) {
  // Returning the ends themselves keeps parts that split() would drop, such as shear.
  if (t <= 0) return from;
  if (t >= 1) return to;
  const Split a = split(from), b = split(to);
  Split r;
  for (int i = 0; i < 3; ++i) {
    r.translation[i] = a.translation[i] + (b.translation[i] - a.translation[i]) * t;
    // When only one end is mirrored, the x scale passes through zero: from 1 to -1 it is 0 at t =
    // 0.5.
    r.scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * t;
  }
  r.perspective = a.perspective + (b.perspective - a.perspective) * t;
  fromQuaternion(slerp(toQuaternion(a.rotation), toQuaternion(b.rotation), t), r.rotation);
  return join(r);
}

}  // namespace ui
