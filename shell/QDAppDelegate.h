#pragma once

#include <memory>
#include <string>

#include "KNSShakeWindow.h"
#include "QDMainViewController.h"
#include "platform/foundation/Analytics.h"
#include "platform/ui/Application.h"

// The application's delegate. Launching starts the analytics client (report policy 1, the key
// from appKey), then makes the one window (the screen's bounds, opaque, black) with the logo
// screen as its root and shows it. The lifecycle callbacks do nothing here: the camera screen
// follows the application's notifications itself.
class QDAppDelegate : public ui::ApplicationDelegate, public foundation::AnalyticsDelegate {
 public:
  // The analytics application key, set when the application is built.
  static const char* analyticsAppKey();

  bool didFinishLaunching(ui::Application& application, const foundation::Value& options) override;
  std::string appKey() override { return analyticsAppKey(); }

  std::shared_ptr<KNSShakeWindow> window;
  std::shared_ptr<QDMainViewController> mainViewController;
};
