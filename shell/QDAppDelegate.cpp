/*
 * Starts the analytics client, then builds the window and its root controller, keeping both in the
 * delegate's members so that they outlive the launch call.
 */
#include "QDAppDelegate.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"

#ifndef KAPP_ANALYTICS_APP_KEY
#error "KAPP_ANALYTICS_APP_KEY is set by the build (CMake cache variable of the same name)"
#endif

const char* QDAppDelegate::analyticsAppKey() { return KAPP_ANALYTICS_APP_KEY; }

bool QDAppDelegate::didFinishLaunching(ui::Application&, const foundation::Value&) {
  // The client's failures are its own: the start-up goes on whatever it answers.
  if (const foundation::Status started =
          foundation::AnalyticsClient::shared().start(*this, foundation::AnalyticsClient::kReportPolicySendOnLaunch);
      !started)
    FOUNDATION_LOG("Analytics: %s", started.error().c_str());

  window = std::make_shared<KNSShakeWindow>(ui::Screen::bounds());
  window->setOpaque(true);
  window->setBackgroundColor(ui::Color::black());

  mainViewController = std::make_shared<QDMainViewController>();
  window->setRootViewController(mainViewController);
  // The root controller goes in before this call, so the window is not shown without it. The
  // result is true even when analytics failed to start.
  window->makeKeyAndVisible();
  return true;
}
