#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

// What the tone-curve view tells the editor. Both callbacks are optional: the view sends one only
// when the delegate's respondsTo query for it says yes.
class QuartzViewDelegate {
 public:
  virtual ~QuartzViewDelegate() = default;

  virtual bool respondsToQuartzViewCurveDidChangeWithType() const { return false; }
  virtual bool respondsToQuartzViewTouchPoint() const { return false; }

  // The active curve (0 master, 1 red, 2 green, 3 blue) after its tables were rebuilt.
  virtual void quartzViewCurveDidChangeWithType(std::int32_t type) { (void)type; }
  // The finger's levels in the curve area: x the input level, y from 0 at the top edge to 255
  // at the bottom edge (255 minus the output level), each 0 to 255.
  virtual void quartzViewTouchPoint(ui::Point point) { (void)point; }

 protected:
  QuartzViewDelegate() = default;
  QuartzViewDelegate(const QuartzViewDelegate&) = default;
  QuartzViewDelegate& operator=(const QuartzViewDelegate&) = default;
};
