/*
 * Runs the logo sequence as a chain of timed steps that ends in the camera screen. viewDidAppear
 * loads the frames and starts the growth, whose completion calls logoDidGrow; that starts the
 * frames and schedules showNew on the main run loop, and showNew goes on to showInfo. The
 * completion and the delayed call hold weak references, so neither keeps the controller alive.
 * frames_ is filled at the start of a run and emptied at its end.
 */
#include "QDMainViewController.h"

#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"

namespace {

const auto kInterface = ui::InterfaceClass<QDMainViewController>()
                            .outlet("ui_imgviewLogo1", &QDMainViewController::ui_imgviewLogo1)
                            .outlet("ui_imgviewLogo2", &QDMainViewController::ui_imgviewLogo2);

// Scheduling and cancelling find the delayed call by this name together with the controller's
// address, so both must use the same pair.
constexpr const char* kShowNewCall = "showNew";

}  // namespace

QDMainViewController::QDMainViewController()
    : ui::ViewController(ui::interfaceNameForIdiom("QDMainViewController", "_iPhone")) {}

// The run loop knows the delayed call by this object's address, so the call has to go before the
// address stops being valid.
QDMainViewController::~QDMainViewController() { foundation::RunLoop::main().cancelAll(this); }

std::vector<std::shared_ptr<const ui::Image>> QDMainViewController::loadLogoFrames() {
  std::vector<std::shared_ptr<const ui::Image>> frames;
  frames.reserve(kFrameCount);
  // File names count from 1, so the bound is inclusive: the last pass has i = 16 and reads
  // "16.png".
  for (int i = 1; i <= kFrameCount; ++i) {
    const std::string name = std::to_string(i);
    // Read from the file each time, not kept by the image cache: the frames are shown once.
    const auto path = foundation::AppHome::pathForResource(name, "png");
    std::shared_ptr<const ui::Image> frame = path ? ui::Image::imageWithContentsOfFile(*path) : nullptr;
    // Null stands for both an unfound path and a file that gives no image, so the result can be
    // shorter than kFrameCount, or even empty.
    if (!frame) {
      FOUNDATION_LOG("Logo: frame %s.png is missing or unreadable; the run goes on without it", name.c_str());
      continue;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

void QDMainViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // A sequence still under way from an earlier appearance gives way to this one.
  foundation::RunLoop::main().cancelPrevious(this, kShowNewCall);
  frames_ = loadLogoFrames();
  const auto logo1 = ui_imgviewLogo1.lock();
  const auto logo2 = ui_imgviewLogo2.lock();
  if (logo2) {
    // Only set up here; logoDidGrow starts it. The duration covers the whole run: sixteen frames
    // get 1.0 / 16 = 0.0625 seconds each, eight would get 0.125.
    logo2->setAnimationImages(frames_);
    logo2->setAnimationDuration(kFramesSeconds);
    logo2->setAnimationRepeatCount(1);
  }
  if (logo1) {
    logo1->setHidden(false);
    // The starting state is set outside the animation block, so the block has a small, transparent
    // logo to animate from.
    logo1->layer()->setOpacity(0);
    logo1->layer()->setTransform(ui::Transform3D::makeScale(kGrowFromScale, kGrowFromScale, kGrowFromScale));
  }
  const std::weak_ptr<ui::ViewController> weak = sharedController();
  ui::View::animateWithDuration(
      kGrowSeconds,
      [logo1] {
        if (!logo1) return;
        logo1->layer()->setTransform(ui::Transform3D::identity());
        logo1->layer()->setOpacity(1);
      },
      [weak](bool finished) {
        // A growth cut short by a new appearance leaves the sequence to that one.
        if (!finished) return;
        // The cast needs no type check, because the weak reference was taken from this same
        // controller.
        if (auto self = std::static_pointer_cast<QDMainViewController>(weak.lock())) self->logoDidGrow();
      });
}

void QDMainViewController::logoDidGrow() {
  if (const auto logo2 = ui_imgviewLogo2.lock()) {
    // Set before the frames start, so this picture is already in place when their single run ends.
    logo2->setImage(restingImage());
    logo2->startAnimating();
  }
  const std::weak_ptr<ui::ViewController> weak = sharedController();
  // Leaves at most one showNew waiting, so one run cannot present two camera screens.
  foundation::RunLoop::main().cancelPrevious(this, kShowNewCall);
  foundation::RunLoop::main().after(
      kFramesSeconds,
      [weak] {
        if (auto self = std::static_pointer_cast<QDMainViewController>(weak.lock())) self->showNew();
      },
      this, kShowNewCall);
}

std::shared_ptr<const ui::Image> QDMainViewController::restingImage() const {
  if (auto last = ui::Image::imageNamed(kLastFrame)) return last;
  return frames_.empty() ? nullptr : frames_.back();
}

void QDMainViewController::showNew() {
  if (const auto logo2 = ui_imgviewLogo2.lock()) {
    logo2->setAnimationImages({});
    logo2->setImage(restingImage());
  }
  // Must follow restingImage, whose fallback is the last element of frames_.
  frames_.clear();
  showInfo(nullptr);
}

void QDMainViewController::showInfo(ui::Responder*) {
  std::shared_ptr<QDCameraController> screen = QDCameraController::create();
  if (!screen) {
    FOUNDATION_LOG("Logo: the camera screen could not be made");
    return;
  }
  // The delegate and the transition style are set first, because the move into the presentation
  // below leaves this pointer empty.
  screen->delegate = std::static_pointer_cast<QDMainViewController>(sharedController());
  screen->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
  presentModalViewController(std::move(screen), false);
}

void QDMainViewController::flipsideViewControllerDidFinish(QDCameraController&) {
  if (!foundation::Device::isTablet()) {
    dismissModalViewControllerAnimated(true);
    return;
  }
  if (flipsidePopoverController) flipsidePopoverController->dismissPopoverAnimated(true);
}

bool QDMainViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
  switch (foundation::Device::idiom()) {
    case foundation::Idiom::Phone:
      return orientation == ui::InterfaceOrientation::LandscapeRight;
    case foundation::Idiom::Tablet:
      return orientation == ui::InterfaceOrientation::LandscapeRight ||
             orientation == ui::InterfaceOrientation::LandscapeLeft;
  }
  // Reached only by an idiom value outside the two cases above.
  return true;
}

void QDMainViewController::viewDidUnload() {
  ui::ViewController::viewDidUnload();
  // A step of the sequence that fires after the unload finds these empty and skips its picture
  // work, while the sequence itself goes on to the camera screen.
  ui_imgviewLogo1.reset();
  ui_imgviewLogo2.reset();
}
