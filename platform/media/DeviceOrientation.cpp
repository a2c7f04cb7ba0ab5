/*
 * Keeps one process-wide orientation and a count of notification clients, both under one mutex.
 * The orientation is filled in lazily: the first current() or set() after start or reset reads the
 * platform setting.
 */
#include "platform/media/DeviceOrientation.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"

namespace media {

namespace {

std::mutex g_mutex;
std::optional<int> g_orientation;
int g_generators = 0;

// The whole string must parse to a code from 0 to 6: "4" gives 4, while "4x" and "7" give
// landscape left.
int platformSetting() {
  if (const char* env = std::getenv("KAPP_DEVICE_ORIENTATION"); env && *env) {
    char* end = nullptr;
    const long value = std::strtol(env, &end, 10);
    if (end && *end == '\0' && value >= kDeviceOrientationUnknown && value <= kDeviceOrientationFaceDown)
      return static_cast<int>(value);
  }
  return kDeviceOrientationLandscapeLeft;
}

}  // namespace

int DeviceOrientation::current() {
  std::lock_guard lock(g_mutex);
  if (!g_orientation) g_orientation = platformSetting();
  return *g_orientation;
}

void DeviceOrientation::set(int orientation) {
  bool post = false;
  {
    std::lock_guard lock(g_mutex);
    if (!g_orientation) g_orientation = platformSetting();
    // Decided under the lock, against the old value: with no setting, a first set(3) changes
    // nothing and posts nothing.
    post = *g_orientation != orientation && g_generators > 0;
    g_orientation = orientation;
  }
  // Posted without the lock: observers read current() again.
  if (post) foundation::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
}

void DeviceOrientation::resetForTesting() {
  std::lock_guard lock(g_mutex);
  g_orientation.reset();
  g_generators = 0;
}

void DeviceOrientation::beginGeneratingNotifications() {
  std::lock_guard lock(g_mutex);
  ++g_generators;
}

void DeviceOrientation::endGeneratingNotifications() {
  std::lock_guard lock(g_mutex);
  // An unmatched end leaves the count at zero.
  if (g_generators > 0) --g_generators;
}

bool DeviceOrientation::isGeneratingNotifications() {
  std::lock_guard lock(g_mutex);
  return g_generators > 0;
}

}  // namespace media
