#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

// A point as text, in the platform's form "{x, y}": an opening brace, x, a comma and a blank, y
// and a closing brace. Each coordinate is written with the shortest text that reads back to the
// same float, so a point survives the round trip through its text exactly.

namespace ui {

std::string stringFromPoint(Point point);
// Blanks around the numbers are allowed. Text that is not a point reads as (0, 0) and is logged.
Point pointFromString(std::string_view text);

}  // namespace ui
