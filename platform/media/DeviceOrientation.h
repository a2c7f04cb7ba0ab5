#pragma once

#include <optional>

// How the device is held, as its motion sensor would say. A desktop has no sensor, so the
// orientation is a platform setting (KAPP_DEVICE_ORIENTATION, a code below; landscape left by
// default, the way the camera screen is held) that tests and tools change with set().
//
// While at least one client has asked for them (begin/end are counted), each change posts
// "UIDeviceOrientationDidChangeNotification" on the default notification centre, on the thread
// that made the change.

namespace media {

// The platform's device orientation codes.
inline constexpr int kDeviceOrientationUnknown = 0;
inline constexpr int kDeviceOrientationPortrait = 1;
inline constexpr int kDeviceOrientationPortraitUpsideDown = 2;
inline constexpr int kDeviceOrientationLandscapeLeft = 3;
inline constexpr int kDeviceOrientationLandscapeRight = 4;
inline constexpr int kDeviceOrientationFaceUp = 5;
inline constexpr int kDeviceOrientationFaceDown = 6;

inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class DeviceOrientation {
 public:
  static int current();
  // Changes the orientation; posts the notification when it changed and notifications are on.
  static void set(int orientation);
  // Back to the platform setting, notifications off (tests).
  static void resetForTesting();

  static void beginGeneratingNotifications();
  static void endGeneratingNotifications();
  static bool isGeneratingNotifications();
};

}  // namespace media
