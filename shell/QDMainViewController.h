#pragma once

#include <memory>
#include <vector>

#include "classes/QDCameraController/QDCameraController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

// A popover that the tablet's dismissal addresses. None is ever made: the member that holds
// one stays empty, so the tablet's dismissal does nothing.
class QDPopoverController {
 public:
  virtual ~QDPopoverController() = default;
  virtual void dismissPopoverAnimated(bool animated) = 0;
};

// The first screen, the window's root: each time it appears it plays the logo sequence and
// then presents a new camera screen over itself, which stays for the rest of the run unless
// its done action dismisses it (the sequence then plays again).
//
// The sequence, from the moment the screen has appeared: the first logo grows from a tenth of
// its size and fades in over kGrowSeconds; then the second logo plays the sixteen frames
// "1.png".."16.png" once over kFramesSeconds and rests on "16.png", and at kGrowSeconds +
// kFramesSeconds the camera screen comes, without a transition. A frame that is missing or
// unreadable is left out of the run, which keeps its length; the times do not depend on the
// frames.
//
// The view comes from "QDMainViewController_iPad" on the tablet and "QDMainViewController_iPhone"
// otherwise. Made with std::make_shared. Main thread only.
class QDMainViewController : public ui::ViewController, public QDCameraControllerDelegate {
 public:
  static constexpr double kGrowSeconds = 1.0;
  static constexpr double kFramesSeconds = 1.0;
  static constexpr int kFrameCount = 16;
  static constexpr float kGrowFromScale = 0.1f;
  static constexpr const char* kLastFrame = "16.png";

  QDMainViewController();
  ~QDMainViewController() override;

  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;
  // Landscape right on the phone; either landscape orientation on the tablet.
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  // The end of the sequence: the second logo rests on its last frame and the camera screen comes.
  void showNew();
  // Presents a new camera screen, with this screen as its delegate, flipping when it goes.
  void showInfo(ui::Responder* sender);
  // The camera screen's done action: on the phone the camera screen is dismissed with its flip.
  void flipsideViewControllerDidFinish(QDCameraController& screen) override;

  // The frames of the second logo's run, in order, without the missing ones.
  static std::vector<std::shared_ptr<const ui::Image>> loadLogoFrames();

  std::weak_ptr<ui::ImageView> ui_imgviewLogo1;
  std::weak_ptr<ui::ImageView> ui_imgviewLogo2;
  std::shared_ptr<QDPopoverController> flipsidePopoverController;

 private:
  // The first logo has grown: the frames start and the end of the sequence is scheduled.
  void logoDidGrow();
  // The picture the second logo rests on: "16.png", else the last frame that could be read.
  std::shared_ptr<const ui::Image> restingImage() const;

  std::vector<std::shared_ptr<const ui::Image>> frames_;
};
