#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "VectorObj.h"
#include "platform/ui/Geometry.h"

// Turns an ordered list of key points into a dense polyline along the natural cubic spline
// through them. The curve is parametric: within a segment the parameter t is uniform, and the
// segment's horizontal span only decides how many samples it gets (about one per m_precision of
// x). Segments are appended whole, so each inner key appears twice in a row in the output.
//
// One model serves one key list: setDataWithPoints appends, and the de Boor list is only ever
// overwritten. The arithmetic follows a fixed order (the tables built from the samples are
// compared exactly), so this code must not be built with fast-math.
class BezierModel {
 public:
  // Point strings ("{x, y}"), appended to the key points.
  void setDataWithPoints(const std::vector<std::string>& points);
  // The horizontal distance one sample step stands for; must be positive before samples are
  // asked for (a model without one gives no samples).
  void setPrecision(double precision) { m_precision = precision; }

  // Computes the samples and returns the model's own list.
  const std::vector<VectorObj>& getBezierPointF();
  void getBezierPoints();
  // The de Boor points, for three or more key points.
  void getControlPoints();
  // Computes the samples and writes sample i, narrowed to single precision, to *points[i]; as
  // many as there are both samples and pointers.
  void getSplinePoint(std::span<ui::Point* const> points);

  // Where each segment's samples begin in m_bezierPoints (its first sample repeats the last one
  // of the segment before, except for segment 0).
  const std::vector<std::size_t>& segmentStarts() const { return m_segmentStarts; }

  std::vector<VectorObj> m_dataPoints;
  std::vector<VectorObj> m_controlPoint;
  std::vector<VectorObj> m_bezierPoints;
  double m_precision = 0;

 private:
  // Samples from A to B, less one, for one segment.
  int segmentSteps(const VectorObj& a, const VectorObj& b) const;
  void setControlPoint(std::size_t index, const VectorObj& point);

  std::vector<std::size_t> m_segmentStarts;
};
