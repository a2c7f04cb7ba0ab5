/*
 * Works out the size from the device idiom on each call and keeps the scale in one process-wide
 * atomic.
 */
#include "platform/ui/Screen.h"

#include <atomic>

#include "platform/foundation/Device.h"

namespace ui {

namespace {

std::atomic<float> g_scale{1.0f};

}  // namespace

Rect Screen::bounds() {
  if (foundation::Device::isTablet()) return {0, 0, 1024, 768};
  return {0, 0, 480, 320};
}

float Screen::scale() { return g_scale.load(); }

// Zero and negative scales also give 1.
void Screen::setScale(std::optional<float> scale) { g_scale.store(scale && *scale > 0 ? *scale : 1.0f); }

}  // namespace ui
