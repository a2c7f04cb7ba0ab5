/*
 * Turns the window's motion callbacks into shake notifications on the default center, so observers
 * such as the headless driver's event log need no reference to the window.
 */
#include "KNSShakeWindow.h"

#include "platform/foundation/NotificationCenter.h"

// The motion type goes unread here and in the two methods below, so a motion of any type is
// announced as a shake.
void KNSShakeWindow::motionBegan(ui::MotionType, const ui::Event&) {
  foundation::NotificationCenter::defaultCenter().post(kNotificationShakeBegan);
}

void KNSShakeWindow::motionCancelled(ui::MotionType, const ui::Event&) {
  foundation::NotificationCenter::defaultCenter().post(kNotificationShakeCanceled);
}

void KNSShakeWindow::motionEnded(ui::MotionType, const ui::Event&) {
  foundation::NotificationCenter::defaultCenter().post(kNotificationShakeEnd);
}
