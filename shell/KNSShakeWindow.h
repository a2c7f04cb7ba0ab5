#pragma once

#include "platform/ui/Window.h"

// The application's only window. It takes shake motion as first responder and publishes each
// phase on the default notification centre (object nil) instead of passing it on; nothing in
// the application listens yet, the names are there for whoever will.

inline constexpr const char* kNotificationShakeBegan = "NOTIFICATION_SHAKE_BEGAN";
inline constexpr const char* kNotificationShakeCanceled = "NOTIFICATION_SHAKE_CANCELED";
inline constexpr const char* kNotificationShakeEnd = "NOTIFICATION_SHAKE_END";

class KNSShakeWindow : public ui::Window {
 public:
  using ui::Window::Window;

  bool canBecomeFirstResponder() const override { return true; }
  void motionBegan(ui::MotionType motion, const ui::Event& event) override;
  void motionCancelled(ui::MotionType motion, const ui::Event& event) override;
  void motionEnded(ui::MotionType motion, const ui::Event& event) override;
};
