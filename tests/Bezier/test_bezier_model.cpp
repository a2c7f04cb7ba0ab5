/*
 * Checks the path from key points to curve samples: points are turned into strings and appended to
 * a model, and a precision then decides how many steps each segment is cut into. Table-driven
 * tests look at the sample list, at the spline's control points and at the copy into points owned
 * by the caller. The last test covers the arithmetic of the vector type that holds the samples.
 * Table cases start from a fresh model, because setting data adds to the keys a model already has.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "Bezier/BezierControl/BezierModel/BezierModel.h"
#include "platform/ui/PointString.h"

namespace {

std::vector<std::string> pointStrings(const std::vector<ui::Point>& points) {
  std::vector<std::string> out;
  for (const auto& p : points) out.push_back(ui::stringFromPoint(p));
  return out;
}

// Returns a copy, since the list the model hands out by reference dies with the local model.
std::vector<VectorObj> samplesOf(const std::vector<ui::Point>& keys, double precision) {
  BezierModel model;
  model.setDataWithPoints(pointStrings(keys));
  model.setPrecision(precision);
  return model.getBezierPointF();
}

void expectNear(const VectorObj& v, double x, double y, const std::string& what) {
  EXPECT_NEAR(v.m_x, x, 1e-9) << what;
  EXPECT_NEAR(v.m_y, y, 1e-9) << what;
}

TEST(BezierModel, SampleCountsAndEnds) {
  struct Case {
    const char* name;
    std::vector<ui::Point> keys;
    double precision;
    size_t count;
    // A null check leaves the case at its sample count alone.
    std::function<void(const std::vector<VectorObj>&)> check;
  };
  // A segment gets |dx| / precision steps, rounded down but at least one, and one sample more than
  // steps: 100 / 5 gives 21 samples, 4.9 / 5 gives 2 and 7.9 / 1 gives 8.
  const std::vector<Case> cases = {
      {"no keys", {}, 5, 0, nullptr},
      {"one key", {{30, 40}}, 5, 1, [](const auto& s) { expectNear(s[0], 30, 40, "the key"); }},
      {"same x: one step",
       {{10, 0}, {10, 50}},
       5,
       2,
       [](const auto& s) {
         expectNear(s[0], 10, 0, "first");
         expectNear(s[1], 10, 50, "second");
       }},
      {"straight at precision 5",
       {{0, 0}, {100, 100}},
       5,
       21,
       [](const auto& s) {
         for (size_t k = 0; k < s.size(); ++k) expectNear(s[k], 5.0 * k, 5.0 * k, "sample " + std::to_string(k));
       }},
      {"dx 4.9 at precision 5", {{0, 0}, {4.9f, 3}}, 5, 2, nullptr},
      {"dx 7.9 at precision 1", {{0, 0}, {7.9f, 3}}, 1, 8, nullptr},
      {"x decreasing",
       {{100, 0}, {0, 100}},
       5,
       21,
       [](const auto& s) {
         expectNear(s.front(), 100, 0, "starts at A");
         expectNear(s.back(), 0, 100, "ends at B");
       }},
      {"three keys: the joint twice",
       {{0, 0}, {50, 100}, {100, 0}},
       5,
       22,
       [](const auto& s) {
         // Segment 0 takes 50 / 5 = 10 steps and fills indices 0 to 10, so segment 1 opens at
         // index 11 with the same key.
         expectNear(s[10], 50, 100, "end of segment 0");
         expectNear(s[11], 50, 100, "start of segment 1");
         expectNear(s.back(), 100, 0, "last key");
       }},
      {"four keys on a line",
       {{0, 0}, {30, 15}, {60, 30}, {90, 45}},
       5,
       3 * 7,
       [](const auto& s) {
         // Holds the samples to the line y = x / 2 but says nothing about their spacing along it.
         for (size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(s[k].m_y, s[k].m_x / 2, 1e-9) << "sample " << k;
       }},
      {"five keys: n(i) + 1 per segment",
       {{0, 0}, {12, 40}, {47, 10}, {90, 80}, {91, 20}},
       5,
       3 + 8 + 9 + 2,
       [](const auto& s) {
         // The steps are 12 / 5 = 2, 35 / 5 = 7, 43 / 5 = 8 and, for the last dx of 1, the minimum
         // of 1.
         expectNear(s.front(), 0, 0, "first key");
         expectNear(s.back(), 91, 20, "last key");
       }},
  };
  for (const Case& c : cases) {
    const auto samples = samplesOf(c.keys, c.precision);
    // A wrong count has to end the test here, because the checks index straight into the samples.
    ASSERT_EQ(samples.size(), c.count) << c.name;
    if (c.check) c.check(samples);
  }
}

TEST(BezierModel, DeBoorPointsOfTheNaturalSpline) {
  struct Case {
    std::vector<ui::Point> keys;
    std::vector<VectorObj> inner;  // D(1) ... D(N-2)
  };
  // The inner points solve D(i-1) + 4 D(i) + D(i+1) = 6 K(i), where K are the keys and the outer D
  // are the end keys. For three keys, 4 D(1) = 6 * (50, 100) - (0, 0) - (100, 0) = (200, 600), so
  // D(1) is (50, 150).
  const std::vector<Case> cases = {
      {{{0, 0}, {50, 100}, {100, 0}}, {{50, 150}}},
      {{{0, 0}, {85, 40}, {170, 220}, {255, 255}}, {{85, -7}, {170, 268}}},
      {{{0, 0}, {64, 32}, {128, 160}, {192, 224}, {255, 255}},
       {{3585.0 / 56, 129.0 / 56}, {1791.0 / 14, 2559.0 / 14}, {10767.0 / 56, 12687.0 / 56}}},
      {{{0, 0}, {30, 15}, {60, 30}, {90, 45}}, {{30, 15}, {60, 30}}},
  };
  for (const Case& c : cases) {
    BezierModel model;
    model.setDataWithPoints(pointStrings(c.keys));
    model.getControlPoints();
    ASSERT_EQ(model.m_controlPoint.size(), c.keys.size());
    expectNear(model.m_controlPoint.front(), c.keys.front().x, c.keys.front().y, "D(0) is the first key");
    expectNear(model.m_controlPoint.back(), c.keys.back().x, c.keys.back().y, "D(N-1) is the last key");
    for (size_t i = 0; i < c.inner.size(); ++i)
      expectNear(model.m_controlPoint[i + 1], c.inner[i].m_x, c.inner[i].m_y, "D(" + std::to_string(i + 1) + ")");
  }
  // Fewer than three keys: no de Boor points.
  BezierModel two;
  two.setDataWithPoints(pointStrings({{0, 0}, {9, 9}}));
  two.getControlPoints();
  EXPECT_TRUE(two.m_controlPoint.empty());
}

TEST(BezierModel, KeysAppendAndSamplesAreTheModelsOwnList) {
  BezierModel model;
  model.setDataWithPoints(pointStrings({{0, 0}}));
  model.setDataWithPoints(pointStrings({{20, 10}}));
  ASSERT_EQ(model.m_dataPoints.size(), 2u);
  // No precision yet: no samples rather than a division by zero.
  EXPECT_TRUE(model.getBezierPointF().empty());
  model.setPrecision(5);
  const auto& samples = model.getBezierPointF();
  // The reference is to a member, so it is good for no longer than the model lives.
  EXPECT_EQ(&samples, &model.m_bezierPoints);
  // The two calls left keys at x 0 and 20: one segment of 20 / 5 = 4 steps.
  EXPECT_EQ(samples.size(), 5u);
  // A bad point string reads as the origin.
  BezierModel bad;
  bad.setDataWithPoints({"{3, 4}", "not a point"});
  EXPECT_EQ(bad.m_dataPoints.back(), (VectorObj{0, 0}));
}

TEST(BezierModel, SplinePointsGoNarrowedIntoTheCallersPoints) {
  BezierModel model;
  model.setDataWithPoints(pointStrings({{0, 0}, {50, 100}, {100, 0}}));
  // Both segments are 50 wide, which is one step at this precision and leaves just their two ends.
  model.setPrecision(50);
  // 2 + 2 samples; a fifth pointer is left alone.
  std::vector<ui::Point> out(5, ui::Point{-1, -1});
  // The pointers aim into out, so out must not be resized from here on.
  std::vector<ui::Point*> pointers;
  for (auto& p : out) pointers.push_back(&p);
  model.getSplinePoint(pointers);
  EXPECT_EQ(out[0], (ui::Point{0, 0}));
  EXPECT_EQ(out[1], (ui::Point{50, 100}));
  EXPECT_EQ(out[2], (ui::Point{50, 100}));
  EXPECT_EQ(out[3], (ui::Point{100, 0}));
  EXPECT_EQ(out[4], (ui::Point{-1, -1}));
}

TEST(VectorObj, Operations) {
  const VectorObj a{3, 4}, b{-1, 2};
  EXPECT_EQ(a.getMagnitude(), 5);
  EXPECT_EQ(a.crossProductWithVector(b), 3 * 2 - (-1) * 4);
  EXPECT_EQ(a.dotProductWithVector(b), 3 * -1 + 4 * 2);
  EXPECT_EQ(VectorObj::additionWithVector1(a, b), (VectorObj{2, 6}));
  EXPECT_EQ(VectorObj::subtractionWithVector1(a, b), (VectorObj{4, 2}));
  EXPECT_EQ(VectorObj::negativeWithVector(a), (VectorObj{-3, -4}));
  EXPECT_EQ(VectorObj::multiplicationWithVector(a, 0.5), (VectorObj{1.5, 2}));
  EXPECT_EQ(VectorObj::divisionWithVector(a, 4), (VectorObj{0.75, 1}));
  EXPECT_EQ((VectorObj{0.1, 0}).toPoint(), (ui::Point{0.1f, 0}));

  // The difference of two points is taken in single precision: 2^24 + 1 is no float.
  VectorObj d;
  // The value is end minus start. In x, 16777217 lies halfway between two floats and rounds to the
  // even one, 16777216; in y, 2 - 0.5 is exact.
  d.setValueWithPointStart({-1, 0.5f}, {16777216.f, 2});
  EXPECT_EQ(d, (VectorObj{16777216.0, 1.5}));
  d.setValueWithX(7, 8);
  EXPECT_EQ(d, (VectorObj{7, 8}));

  // Counter-clockwise with y up: x turns towards y.
  VectorObj r{1, 0};
  r.rotateWithDegree(90);
  EXPECT_NEAR(r.m_x, 0, 1e-12);
  EXPECT_NEAR(r.m_y, 1, 1e-12);
  // Turns the vector as the first call left it: 90 - 45 puts it at 45 degrees.
  r.rotateWithDegree(-45);
  EXPECT_NEAR(r.m_x, std::numbers::sqrt2 / 2, 1e-12);
  EXPECT_NEAR(r.m_y, std::numbers::sqrt2 / 2, 1e-12);

  const VectorObj o{0, 0}, x{1, 0}, y{0, 1};
  // The middle argument is the vertex, and the turn is from the first arm to the last. Read as a
  // path from x through o to y, the same points would turn the other way.
  EXPECT_TRUE(VectorObj::isCCWWithPoint1(x, o, y));
  EXPECT_FALSE(VectorObj::isClockwiseWithPoint1(x, o, y));
  EXPECT_TRUE(VectorObj::isClockwiseWithPoint1(y, o, x));
  EXPECT_FALSE(VectorObj::isCCWWithPoint1(x, o, VectorObj{2, 0}));  // collinear: neither
  EXPECT_FALSE(VectorObj::isClockwiseWithPoint1(x, o, VectorObj{2, 0}));
  EXPECT_DOUBLE_EQ(VectorObj::distancePointLineWithPoint({0, 5}, {-3, 0}, {7, 0}), 5);
  // The foot of the perpendicular is (-1, -1), outside the stretch from (1, 1) to (2, 2), so the
  // distance is to the endless line and not to the segment.
  EXPECT_DOUBLE_EQ(VectorObj::distancePointLineWithPoint({0, -2}, {1, 1}, {2, 2}), std::sqrt(2.0));
}

}  // namespace
