#pragma once

#include <memory>

#include "platform/media/Accelerometer.h"
#include "platform/media/LocationManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

// The spirit level: a small overlay that shows how far the device is tilted about the viewing
// axis. The guide picture and the number view turn by the tilt, the number reads it in degrees
// with two decimals, and the guide turns green within 10 degrees of level. It follows the shared
// accelerometer through a low-pass filter whose state is kept for the whole run, by every
// level, so that a level shown again starts from the last smoothed values. It starts heading
// updates as it shows and stops them as it hides, and takes no notice of headings.
//
// The view comes from the interface file "HorizonMainView" (both idioms). Made with create();
// the host calls showHorizonView() once its view is placed and hideHorizonView() before it
// lets it go. Main thread only.
class HorizonMainView : public ui::ViewController,
                        public media::AccelerometerDelegate,
                        public media::LocationManagerDelegate {
 public:
  static constexpr double kTurnSeconds = 0.1;
  static constexpr const char* kGuideLevel = "icon_camera_gradienter_green.png";
  static constexpr const char* kGuideTilted = "icon_camera_gladienter.png";

  // The smoothed acceleration along the device's axes, shared by all levels for the run.
  struct Filter {
    double rollingX = 0;
    double rollingY = 0;
    double rollingZ = 0;
  };
  static Filter filter();
  static void resetFilterForTesting();

  static std::shared_ptr<HorizonMainView> create();
  HorizonMainView();

  // Makes the location manager and starts heading updates; becomes the accelerometer's delegate.
  void viewDidLoad() override;
  void viewDidUnload() override;
  // On the phone landscape right only; on the tablet either landscape orientation.
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  // Takes samples and headings again, and shows the view.
  void showHorizonView();
  // Takes no more samples (the accelerometer's delegate becomes nil) and no headings, and hides
  // the view.
  void hideHorizonView();

  // One filter and display step.
  void accelerometerDidAccelerate(media::Accelerometer& accelerometer, const media::Acceleration& sample) override;
  void locationManagerDidUpdateHeading(media::LocationManager& manager, const media::Heading& heading) override;
  bool locationManagerShouldDisplayHeadingCalibration(media::LocationManager& manager) override;

  std::shared_ptr<media::LocationManager> m_locationManager;
  std::shared_ptr<ui::ImageView> m_imageViewGuide;
  std::shared_ptr<ui::View> m_viewNumber;
  std::shared_ptr<ui::Label> m_labelNumber;

 private:
  std::shared_ptr<HorizonMainView> self();
};
