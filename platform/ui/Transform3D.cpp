/*
 * Builds, multiplies, inverts and applies 4x4 transforms of row-vector points. Products and
 * inverses widen the float fields to a double array and narrow the result once at the end.
 * translate(), scale() and rotate() build a step matrix and pass it to concat() as the first
 * factor, while invert() and isInvertible() share one cofactor routine. Planar points take a
 * shorter path: apply() divides by w, and unapply() inverts the 3x3 map of the plane z = 0, which
 * can succeed even where the 4x4 matrix is singular, as with a z scale of 0.
 */
#include "platform/ui/Transform3D.h"

#include <array>
#include <cmath>

namespace ui {

namespace {

using Matrix = std::array<double, 16>;  // row-major, in double so that products keep their digits

Matrix toMatrix(const Transform3D& t) {
  return {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
          t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
}

Transform3D fromMatrix(const Matrix& m) {
  auto f = [&](int i) { return static_cast<float>(m[i]); };
  return {f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12), f(13), f(14), f(15)};
}

// Inverse by cofactors; false when the determinant is zero.
bool invertMatrix(const Matrix& m, Matrix* out) {
  // Filled with the transposed cofactors, so that each entry only needs dividing by the
  // determinant afterwards. Indices are row * 4 + column.
  Matrix inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first row of m, reusing cofactors already computed. For a scale of 2 on
  // three axes inv[0] is 4, det is 2 * 4 = 8, and the first cell of the inverse becomes 4 / 8 =
  // 0.5.
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact zero or a non-finite determinant is refused: a uniform scale of 0.001, with a
  // determinant near 1e-9, still inverts. On failure *out is left untouched.
  if (det == 0 || !std::isfinite(det)) return false;
  for (double& v : inv) v /= det;
  *out = inv;
  return true;
}

}  // namespace

Transform3D Transform3D::makeTranslation(float tx, float ty, float tz) {
  Transform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D Transform3D::makeScale(float sx, float sy, float sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

Transform3D Transform3D::makeRotation(float angle, float x, float y, float z) {
  // The axis need not have unit length: (0, 0, 5) turns like (0, 0, 1). Squaring in double keeps
  // very short float axes from underflowing to zero.
  const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  if (len == 0) return identity();
  const double ux = x / len, uy = y / len, uz = z / len;
  // Axis-angle rotation. For a quarter turn about z, c is 0 and s is 1, so the first row is (0, 1,
  // 0) and the point (1, 0) goes to (0, 1).
  const double c = std::cos(double(angle)), s = std::sin(double(angle)), k = 1 - c;
  // The transpose of the column-vector rotation, since points are row vectors here.
  const Matrix m = {c + k * ux * ux,
                    k * ux * uy + s * uz,
                    k * ux * uz - s * uy,
                    0,
                    k * ux * uy - s * uz,
                    c + k * uy * uy,
                    k * uy * uz + s * ux,
                    0,
                    k * ux * uz + s * uy,
                    k * uy * uz - s * ux,
                    c + k * uz * uz,
                    0,
                    0,
                    0,
                    0,
                    1};
  return fromMatrix(m);
}

Transform3D Transform3D::makePerspective(float distance) {
  Transform3D t;
  // The distance must not be zero. With 500, a point at z = 250 gets w = 1 - 250 / 500 = 0.5 and
  // lands twice as far from the origin.
  t.m34 = -1.0f / distance;
  return t;
}

// The planar translation goes to the fourth row, not the third, and z passes through unchanged.
// affine() reads the same six cells back.
Transform3D Transform3D::makeAffine(const AffineTransform& a) {
  Transform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

Transform3D Transform3D::concat(const Transform3D& first, const Transform3D& then) {
  const Matrix a = toMatrix(first), b = toMatrix(then);
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      // Row of the first matrix times column of the second, so the first acts first: a scale of 2
      // then a move by 10 sends x = 1 to 12, and the other order sends it to 22.
      for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = sum;
    }
  return fromMatrix(r);
}

Transform3D Transform3D::translate(const Transform3D& t, float tx, float ty, float tz) {
  // As the left factor, the move is measured in the coordinates t starts from: if t scales by 2,
  // translating by 10 shifts the result by 20.
  return concat(makeTranslation(tx, ty, tz), t);
}

Transform3D Transform3D::scale(const Transform3D& t, float sx, float sy, float sz) {
  return concat(makeScale(sx, sy, sz), t);
}

Transform3D Transform3D::rotate(const Transform3D& t, float angle, float x, float y, float z) {
  return concat(makeRotation(angle, x, y, z), t);
}

Transform3D Transform3D::invert(const Transform3D& t) {
  Matrix inv;
  // The fallback looks like any other result, so a caller that must tell the cases apart has to
  // ask isInvertible().
  if (!invertMatrix(toMatrix(t), &inv)) return t;
  return fromMatrix(inv);
}

bool Transform3D::isInvertible(const Transform3D& t) {
  Matrix inv;
  return invertMatrix(toMatrix(t), &inv);
}

bool Transform3D::isAffine() const {
  // The comparison is exact. A full turn about x in float leaves about 1.7e-7 in m23, enough to
  // answer false.
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 && m43 == 0 &&
         m44 == 1;
}

Point Transform3D::apply(Point p) const {
  const double x = p.x, y = p.y;
  // With z = 0 the third row drops out of the sums, and the resulting depth is not computed.
  const double w = x * m14 + y * m24 + m44;
  const double px = x * m11 + y * m21 + m41;
  const double py = x * m12 + y * m22 + m42;
  // A point with w = 0 has no finite projection, so the undivided coordinates are returned. A
  // negative w is still divided here; unapply() is the one that refuses such points.
  if (w == 0) return {static_cast<float>(px), static_cast<float>(py)};
  return {static_cast<float>(px / w), static_cast<float>(py / w)};
}

Vector3 Transform3D::apply(Vector3 v) const {
  const double x = v.x, y = v.y, z = v.z;
  double w = x * m14 + y * m24 + z * m34 + m44;
  if (w == 0) w = 1;
  return {static_cast<float>((x * m11 + y * m21 + z * m31 + m41) / w),
          static_cast<float>((x * m12 + y * m22 + z * m32 + m42) / w),
          static_cast<float>((x * m13 + y * m23 + z * m33 + m43) / w)};
}

bool Transform3D::unapply(Point p, Point* out) const {
  // On the plane z = 0 the transform is the homography (x, y, 1) * H with
  // H = | m11 m12 m14 |
  //     | m21 m22 m24 |
  //     | m41 m42 m44 |.
  const double h[9] = {m11, m12, m14, m21, m22, m24, m41, m42, m44};
  // The cofactors of the first row of H serve twice, for the determinant and for the first column
  // of the inverse.
  const double c00 = h[4] * h[8] - h[5] * h[7], c01 = h[5] * h[6] - h[3] * h[8], c02 = h[3] * h[7] - h[4] * h[6];
  const double det = h[0] * c00 + h[1] * c01 + h[2] * c02;
  // For a turn about y alone the determinant is the cosine of the angle, hence the residue at a
  // quarter turn. The limit is absolute.
  if (std::fabs(det) < 1e-7) return false;  // edge-on (float angles leave ~1e-8)
  const double inv[9] = {c00 / det, (h[2] * h[7] - h[1] * h[8]) / det, (h[1] * h[5] - h[2] * h[4]) / det,
                         c01 / det, (h[0] * h[8] - h[2] * h[6]) / det, (h[2] * h[3] - h[0] * h[5]) / det,
                         c02 / det, (h[1] * h[6] - h[0] * h[7]) / det, (h[0] * h[4] - h[1] * h[3]) / det};
  const double u = p.x * inv[0] + p.y * inv[3] + inv[6];
  const double v = p.x * inv[1] + p.y * inv[4] + inv[7];
  const double w = p.x * inv[2] + p.y * inv[5] + inv[8];
  // The point lies on the image of the plane's horizon, which no finite point of the plane
  // reaches.
  if (std::fabs(w) < 1e-12) return false;
  const double x = u / w, y = v / w;
  // Dividing by w hides its sign, so a point behind the viewer can project to the same place as
  // one in front. Recomputing w from the x and y just found tells them apart.
  if (x * m14 + y * m24 + m44 <= 0) return false;  // behind the viewer
  *out = {static_cast<float>(x), static_cast<float>(y)};
  return true;
}

// Exact equality cell by cell: 0 equals -0, and a transform holding a NaN differs even from
// itself.
bool operator==(const Transform3D& a, const Transform3D& b) { return toMatrix(a) == toMatrix(b); }

bool nearlyEqual(const Transform3D& a, const Transform3D& b, float tolerance) {
  const Matrix x = toMatrix(a), y = toMatrix(b);
  for (int i = 0; i < 16; ++i)
    if (std::fabs(x[i] - y[i]) > tolerance) return false;
  return true;
}

}  // namespace ui
