#pragma once

#include <optional>

#include "platform/ui/Geometry.h"

// The screen the interface is shown on. Its size follows the idiom (a platform setting, see
// foundation::Device): 480 x 320 points as a phone, 1024 x 768 as a tablet, both landscape, as
// the application is only ever held. The content scale (pixels per point) is 1 unless set.

namespace ui {

class Screen {
 public:
  static Rect bounds();
  static float scale();
  // nullopt returns to 1.
  static void setScale(std::optional<float> scale);
};

}  // namespace ui
