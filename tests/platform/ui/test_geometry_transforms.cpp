/*
 * Pins down the arithmetic of the matrix, rectangle and easing-curve types against values worked
 * out by hand. Points are row vectors, so a translation sits in the fourth row and the left factor
 * of a product acts first. The early tests fix those conventions for 3D and affine matrices; later
 * ones split matrices into components, join them again and interpolate between them. Expected 3D
 * matrices are typed in through one helper and printed through another when a comparison fails.
 * The tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TimingFunction.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/TransformInterpolation.h"

namespace ui {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Fills the cells row by row, m11 to m14 first, so a literal reads like the matrix on paper. The
// pointer table ties each position to a named member and does not depend on how Transform3D lays
// them out. The list must hold no more than 16 numbers; a shorter one leaves the remaining cells
// as `Transform3D t` set them.
Transform3D matrix(std::initializer_list<float> cells) {
  Transform3D t;
  float* out[16] = {&t.m11, &t.m12, &t.m13, &t.m14, &t.m21, &t.m22, &t.m23, &t.m24,
                    &t.m31, &t.m32, &t.m33, &t.m34, &t.m41, &t.m42, &t.m43, &t.m44};
  int i = 0;
  for (float c : cells) *out[i++] = c;
  return t;
}

// %g prints six significant digits, so two matrices that differ by less than that look the same in
// a failure message.
std::string show(const Transform3D& t) {
  char text[512];
  std::snprintf(text, sizeof text, "[%g %g %g %g | %g %g %g %g | %g %g %g %g | %g %g %g %g]", t.m11, t.m12, t.m13,
                t.m14, t.m21, t.m22, t.m23, t.m24, t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44);
  return text;
}

// Each composition as the system writes it, against the matrix worked out by hand.
TEST(Transform3D, CompositionRulesMatchHandComputedMatrices) {
  // Placed in m34, this makes w = 1 + z * p, and the division by w enlarges points with positive
  // z.
  const float p = -1.0f / 700;
  const Transform3D perspective = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, p, 0, 0, 0, 1});
  struct Case {
    const char* name;
    Transform3D actual;
    Transform3D expected;
  };
  // Translate, scale and rotate put the new step in front of the given matrix. Traced for the
  // flip: the quarter turn's first row (0, 0, -1, 0) times the perspective gives (0, 0, -1,
  // 1/700), and the x scale of 0.9 makes it (0, 0, -0.9, 0.9/700).
  const Case cases[] = {
      {"translation", Transform3D::makeTranslation(1, 2, 3), matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1})},
      {"scale", Transform3D::makeScale(2, 3, 4), matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1})},
      {"rotation z", Transform3D::makeRotation(kPi / 2, 0, 0, 1),
       matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
      {"rotation y", Transform3D::makeRotation(kPi / 2, 0, 1, 0),
       matrix({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1})},
      {"rotation x", Transform3D::makeRotation(kPi / 2, 1, 0, 0),
       matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1})},
      {"axis is normalised", Transform3D::makeRotation(kPi / 2, 0, 0, 5),
       matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
      {"zero axis", Transform3D::makeRotation(1.0f, 0, 0, 0), Transform3D::identity()},
      // The badge: a tenth of its size, translated by (-10, 10) before the scale: p -> 0.1 p + (-1, 1).
      {"translate applied to a scale", Transform3D::translate(Transform3D::makeScale(0.1f, 0.1f, 0.1f), -10, 10, 0),
       matrix({0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, -1, 1, 0, 1})},
      // The stop button: a translation of (-20, 20) scaled by 0.1: p -> 0.1 p + (-20, 20).
      {"scale applied to a translation", Transform3D::scale(Transform3D::makeTranslation(-20, 20, 0), 0.1f, 0.1f, 0.1f),
       matrix({0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, -20, 20, 0, 1})},
      {"rotate applied to a translation", Transform3D::rotate(Transform3D::makeTranslation(5, 0, 0), kPi / 2, 0, 0, 1),
       matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1})},
      // The camera flip: perspective P rotated about y, then scaled by (0.9, -0.9, 0.9).
      {"flip half-way", Transform3D::scale(Transform3D::rotate(perspective, kPi / 2, 0, 1, 0), 0.9f, -0.9f, 0.9f),
       matrix({0, 0, -0.9f, 0.9f / 700, 0, -0.9f, 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 1})},
      {"concat applies the first first",
       Transform3D::concat(Transform3D::makeTranslation(10, 0, 0), Transform3D::makeScale(2, 2, 2)),
       matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 20, 0, 0, 1})},
      {"perspective", Transform3D::makePerspective(700), perspective},
  };
  // A tolerance is needed because the cosine of a float quarter turn comes out tiny rather than
  // exactly 0.
  for (const Case& c : cases) EXPECT_TRUE(nearlyEqual(c.actual, c.expected)) << c.name << ": " << show(c.actual);
}

TEST(Transform3D, MapsPointsWithPerspectiveAndInvertsOnThePlane) {
  // With m34 = -1/700 a point 350 points towards the viewer appears twice as far out.
  const Vector3 near = Transform3D::makePerspective(700).apply(Vector3{10, 10, 350});
  // w = 1 - 350/700 = 0.5, and 10 / 0.5 = 20.
  EXPECT_NEAR(near.x, 20, 1e-4);
  EXPECT_NEAR(near.y, 20, 1e-4);

  const Transform3D turned = Transform3D::rotate(Transform3D::makePerspective(700), 0.6f, 0, 1, 0);
  // The turn gives x = 100 a depth, so w is about 1.08 and x lands near 76. Getting 100 back
  // therefore requires unapply to undo the perspective division as well as the rotation.
  const Point seen = turned.apply(Point{100, 40});
  Point back;
  // ASSERT, because the checks below read the point that unapply fills in on success.
  ASSERT_TRUE(turned.unapply(seen, &back));
  EXPECT_NEAR(back.x, 100, 1e-3);
  EXPECT_NEAR(back.y, 40, 1e-3);

  // Edge-on, the plane hides every point.
  EXPECT_FALSE(Transform3D::makeRotation(kPi / 2, 0, 1, 0).unapply(Point{0, 0}, &back));

  const Transform3D t = Transform3D::translate(Transform3D::makeRotation(0.3f, 1, 2, 3), 4, 5, 6);
  EXPECT_TRUE(nearlyEqual(Transform3D::concat(t, Transform3D::invert(t)), Transform3D::identity()));
  const Transform3D singular = Transform3D::makeScale(0, 1, 1);
  EXPECT_FALSE(Transform3D::isInvertible(singular));
  // A matrix without an inverse comes back unchanged, so the result alone does not signal failure;
  // isInvertible does.
  EXPECT_EQ(Transform3D::invert(singular), singular);
}

TEST(AffineTransform, FollowsThePlatformOrderAndBoundsRects) {
  const AffineTransform quarter = AffineTransform::makeRotation(kPi / 2);
  const Point p = quarter.apply(Point{1, 0});
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);
  // translate(t) moves first, then t scales.
  const AffineTransform t = AffineTransform::translate(AffineTransform::makeScale(2, 2), 5, 0);
  // (1, 1) moves to (6, 1), then doubles to (12, 2).
  EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 2}));
  const AffineTransform c =
      AffineTransform::concat(AffineTransform::makeScale(2, 2), AffineTransform::makeTranslation(5, 0));
  // Here the scale acts first: (1, 1) doubles to (2, 2), then moves to (7, 2).
  EXPECT_EQ(c.apply(Point{1, 1}), (Point{7, 2}));
  const Point round = AffineTransform::invert(t).apply(t.apply(Point{3, -4}));
  EXPECT_NEAR(round.x, 3, 1e-5);
  EXPECT_NEAR(round.y, -4, 1e-5);
  // The turn sends (x, y) to (-y, x), so x runs from -10 to 0 and y from 0 to 20: width and height
  // change places.
  const Rect box = quarter.apply(Rect{0, 0, 20, 10});
  EXPECT_NEAR(box.origin.x, -10, 1e-5);
  EXPECT_NEAR(box.size.width, 10, 1e-5);
  EXPECT_NEAR(box.size.height, 20, 1e-5);
  EXPECT_EQ(Transform3D::makeAffine(t).affine(), t);
}

TEST(Geometry, RectOperationsWorkOnTheStandardizedRect) {
  const Rect flipped{10, 10, -10, -10};  // the same area as (0, 0, 10, 10)
  EXPECT_EQ(flipped.standardized(), (Rect{0, 0, 10, 10}));
  EXPECT_TRUE(flipped.contains(Point{0, 0}));
  EXPECT_FALSE(flipped.contains(Point{10, 5}));  // the far edge is outside
  EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect{5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
  // Rects that merely share an edge have an empty intersection, in keeping with the far edge being
  // outside.
  EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect{10, 0, 5, 5}).isEmpty());
  EXPECT_EQ(Rect(0, 0, 10, 10).unionWith(Rect{20, 20, 5, 5}), (Rect{0, 0, 25, 25}));
  EXPECT_EQ(Rect(0, 0, 10, 10).unionWith(Rect{}), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), (Rect{2, 3, 6, 4}));
  // The insets run top, left, bottom, right: the width loses 2 + 4 and the height 1 + 3.
  EXPECT_EQ(insetRect(Rect{0, 0, 100, 50}, EdgeInsets{1, 2, 3, 4}), (Rect{2, 1, 94, 46}));
  // Both edges are rounded outwards: 0.5 to 1.5 becomes 0 to 2, although the width itself was a
  // whole number.
  EXPECT_EQ(Rect(0.5f, 0.2f, 1, 1).integral(), (Rect{0, 0, 2, 2}));
}

TEST(TransformSplitting, SplitAndJoinThePlatformCompositions) {
  const Transform3D box = Transform3D::makePerspective(1000);  // the cube's sublayer transform
  const TransformComponents components = decomposeTransform(box);
  EXPECT_NEAR(components.perspective, -0.001f, 1e-7);
  EXPECT_NEAR(components.rotation.y, 0, 1e-6);

  // A point is turned, then moved, then put in perspective. The product has m44 = 1 + 240/1000 =
  // 1.24, and the turn moves the perspective term from m34 to m14, so the split cannot just read
  // single cells.
  const Transform3D turned = Transform3D::concat(
      Transform3D::concat(Transform3D::makeRotation(-kPi / 2, 0, 1, 0), Transform3D::makeTranslation(-240, 0, -240)),
      box);
  const TransformComponents t = decomposeTransform(turned);
  EXPECT_NEAR(t.rotation.y, -kPi / 2, 1e-4);
  EXPECT_NEAR(t.translation.x, -240, 1e-3);
  EXPECT_NEAR(t.translation.z, -240, 1e-3);
  EXPECT_NEAR(t.perspective, -0.001f, 1e-7);
  // Floats near 240 are about 0.000015 apart, so rounding alone can use up part of this tolerance.
  EXPECT_TRUE(nearlyEqual(composeTransform(t), turned, 1e-4f)) << show(composeTransform(t));

  // The uneven scale acts before the turn, which keeps the matrix's rows perpendicular. It
  // therefore has no shear, and scale, rotation and translation are enough to rebuild it.
  const Transform3D mixed =
      Transform3D::translate(Transform3D::scale(Transform3D::makeRotation(0.7f, 0, 0, 1), 0.5f, 2, 1), 3, -4, 0);
  EXPECT_TRUE(nearlyEqual(composeTransform(decomposeTransform(mixed)), mixed, 1e-4f));
}

TEST(TransformSplitting, InBetweenTransformsTurnRatherThanShrink) {
  // Half-way from identity to a quarter turn is an eighth turn, at full size.
  const Transform3D half =
      interpolateTransform(Transform3D::identity(), Transform3D::makeRotation(-kPi / 2, 0, 0, 1), 0.5f);
  // Averaging the cells instead would give a first row of (0.5, -0.5), about 0.71 long, and the
  // picture would shrink midway.
  EXPECT_TRUE(nearlyEqual(half, Transform3D::makeRotation(-kPi / 4, 0, 0, 1), 1e-5f)) << show(half);
  // Scale and translation move linearly.
  const Transform3D grow =
      interpolateTransform(Transform3D::makeScale(0.1f, 0.1f, 0.1f), Transform3D::identity(), 0.5f);
  EXPECT_TRUE(nearlyEqual(grow, Transform3D::makeScale(0.55f, 0.55f, 0.55f), 1e-5f));
  const Transform3D slide =
      interpolateTransform(Transform3D::identity(), Transform3D::makeTranslation(10, -20, 0), 0.25f);
  EXPECT_TRUE(nearlyEqual(slide, Transform3D::makeTranslation(2.5f, -5, 0), 1e-5f));
  // A half turn about z, as the tablet's controls make.
  const Transform3D over = interpolateTransform(Transform3D::identity(), Transform3D::makeRotation(kPi, 0, 0, 1), 0.5f);
  // Both directions of a half turn are equally short, so the sign of m12 is left open.
  EXPECT_NEAR(std::fabs(over.m12), 1, 1e-5);
  EXPECT_NEAR(over.m11, 0, 1e-5);
  // The ends are the given transforms themselves.
  const Transform3D odd = matrix({1, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});  // a shear
  // Exact equality: the ends must not pick up rounding from being split and joined.
  EXPECT_EQ(interpolateTransform(odd, Transform3D::identity(), 0), odd);
  EXPECT_EQ(interpolateTransform(Transform3D::identity(), odd, 1), odd);
}

TEST(TimingFunction, CurvesHaveTheirShape) {
  EXPECT_FLOAT_EQ(TimingFunction::linear().evaluate(0.3f), 0.3f);
  // Each curve must hit 0 and 1 exactly, and progress outside that range is clamped to the nearer
  // end.
  for (const TimingFunction& f : {TimingFunction::easeIn(), TimingFunction::easeOut(), TimingFunction::easeInEaseOut(),
                                  TimingFunction::standard()}) {
    EXPECT_EQ(f.evaluate(0), 0);
    EXPECT_EQ(f.evaluate(1), 1);
    EXPECT_EQ(f.evaluate(-1), 0);
    EXPECT_EQ(f.evaluate(2), 1);
    float last = 0;
    for (int i = 1; i <= 20; ++i) {
      const float v = f.evaluate(i / 20.0f);
      // Starting from 0, this checks that the curve never falls back; equal neighbouring samples
      // are allowed.
      EXPECT_GE(v, last);
      last = v;
    }
  }
  const TimingFunction inOut = TimingFunction::easeInEaseOut();
  EXPECT_NEAR(inOut.evaluate(0.5f), 0.5f, 1e-5);
  EXPECT_NEAR(inOut.evaluate(0.2f) + inOut.evaluate(0.8f), 1, 1e-5);  // symmetric
  // Easing in lags behind linear progress at the start, and easing out runs ahead of it.
  EXPECT_LT(inOut.evaluate(0.2f), 0.2f);
  EXPECT_LT(TimingFunction::easeIn().evaluate(0.5f), 0.5f);
  EXPECT_GT(TimingFunction::easeOut().evaluate(0.5f), 0.5f);
}

}  // namespace
}  // namespace ui
