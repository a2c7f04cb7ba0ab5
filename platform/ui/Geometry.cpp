/*
 * Takes edge insets off a rectangle; negative insets grow it, and sizes are not clamped.
 */
#include "platform/ui/Geometry.h"

namespace ui {

Rect insetRect(const Rect& rect, const EdgeInsets& insets) {
  return {rect.origin.x + insets.left, rect.origin.y + insets.top, rect.size.width - insets.left - insets.right,
          rect.size.height - insets.top - insets.bottom};
}

}  // namespace ui
