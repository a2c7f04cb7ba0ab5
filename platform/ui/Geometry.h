#pragma once

#include "platform/foundation/Geometry.h"

// Points, sizes and rectangles are the foundation's; the interface adds edge insets.

namespace ui {

using foundation::distance;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

struct EdgeInsets {
  float top = 0;
  float left = 0;
  float bottom = 0;
  float right = 0;

  friend constexpr bool operator==(const EdgeInsets& a, const EdgeInsets& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  }
};

// The rectangle with the insets taken off its edges.
Rect insetRect(const Rect& rect, const EdgeInsets& insets);

}  // namespace ui
