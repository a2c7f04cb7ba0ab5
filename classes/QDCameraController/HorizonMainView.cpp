#include "HorizonMainView.h"

#include <cmath>

#include "platform/foundation/Device.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/InterfaceFile.h"

namespace {

HorizonMainView::Filter g_filter;  // main thread

// The tilt at which the view is brought to full alpha: 1 to 10 degrees, 350 to 359 degrees.
constexpr double kAlphaLow1 = 0.017453292519943295;
constexpr double kAlphaHigh1 = 0.17453292519943295;
constexpr double kAlphaLow2 = 6.1086523819801535;
constexpr double kAlphaHigh2 = 6.265732014659643;

const auto kInterface = ui::InterfaceClass<HorizonMainView>()
                            .outlet("m_imageViewGuide", &HorizonMainView::m_imageViewGuide)
                            .outlet("m_viewNumber", &HorizonMainView::m_viewNumber)
                            .outlet("m_labelNumber", &HorizonMainView::m_labelNumber);

constexpr float kPi = static_cast<float>(M_PI);
constexpr float kHalfPi = static_cast<float>(M_PI / 2);
constexpr float kThreeHalvesPi = static_cast<float>(3 * M_PI / 2);

// The tilt angle for the smoothed values and the way the device is held, all in single
// precision (so that a level device, whose arctangent is a float -pi/2, reads exactly 0).
float tiltAngle(const HorizonMainView::Filter& f, int orientation) {
  // The quotient in single precision, its arctangent likewise. Level on both axes (0/0) has no
  // quotient: the arctangent counts as 0, so that no "nan" is shown or turned by. A zero
  // rollingY alone gives an infinite quotient, whose arctangent is +-pi/2 as it should be.
  const float quotient = static_cast<float>(f.rollingX / f.rollingY);
  const float a = std::isnan(quotient) ? 0.0f : std::atan(quotient);
  switch (orientation) {
    case media::kDeviceOrientationPortrait:
      return a - kHalfPi;
    case media::kDeviceOrientationPortraitUpsideDown:
      return a + kHalfPi;
    case media::kDeviceOrientationLandscapeLeft:
      return f.rollingY < 0 ? a + kThreeHalvesPi : a + kHalfPi;
    case media::kDeviceOrientationLandscapeRight:
      return f.rollingY < 0 ? a - kHalfPi : a + kHalfPi;
    default:  // not known, face up, face down
      return 0.0f;
  }
}

}  // namespace

HorizonMainView::Filter HorizonMainView::filter() { return g_filter; }

void HorizonMainView::resetFilterForTesting() { g_filter = {}; }

std::shared_ptr<HorizonMainView> HorizonMainView::create() { return std::make_shared<HorizonMainView>(); }

HorizonMainView::HorizonMainView() : ui::ViewController("HorizonMainView") {}

std::shared_ptr<HorizonMainView> HorizonMainView::self() {
  return std::static_pointer_cast<HorizonMainView>(sharedController());
}

void HorizonMainView::viewDidLoad() {
  m_locationManager = std::make_shared<media::LocationManager>();
  m_locationManager->setDelegate(self());
  m_locationManager->startUpdatingHeading();
  media::Accelerometer::sharedAccelerometer()->setDelegate(self());
}

void HorizonMainView::viewDidUnload() {
  m_imageViewGuide.reset();
  m_viewNumber.reset();
  m_labelNumber.reset();
}

bool HorizonMainView::shouldAutorotateToInterfaceOrientation(int orientation) {
  if (foundation::Device::isTablet())
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

void HorizonMainView::showHorizonView() {
  const auto& v = view();
  media::Accelerometer::sharedAccelerometer()->setDelegate(self());
  if (m_locationManager) m_locationManager->startUpdatingHeading();
  v->setHidden(false);
}

void HorizonMainView::hideHorizonView() {
  const auto& v = view();
  media::Accelerometer::sharedAccelerometer()->setDelegate({});
  if (m_locationManager) m_locationManager->stopUpdatingHeading();
  v->setHidden(true);
}

void HorizonMainView::accelerometerDidAccelerate(media::Accelerometer&, const media::Acceleration& sample) {
  Filter& f = g_filter;
  f.rollingZ = 0.5 * sample.z + 0.5 * f.rollingZ;
  f.rollingX = 0.5 * sample.x + 0.5 * f.rollingX;
  f.rollingY = 0.5 * sample.y + 0.5 * f.rollingY;

  ui::View::beginAnimations();
  ui::View::setAnimationDuration(kTurnSeconds);
  ui::View::setAnimationCurve(ui::AnimationCurve::EaseOut);
  float t = tiltAngle(f, media::DeviceOrientation::current());
  const ui::AffineTransform turn = ui::AffineTransform::makeRotation(t);
  if (m_imageViewGuide) m_imageViewGuide->setTransform(turn);
  if (m_viewNumber) m_viewNumber->setTransform(turn);
  if ((t >= kAlphaLow1 && t <= kAlphaHigh1) || (t >= kAlphaLow2 && t <= kAlphaHigh2)) view()->setAlpha(1.0f);
  if (t > kPi) t -= 2 * kPi;
  float degrees = t / kPi * 180;
  if (degrees == 0) degrees = 0;  // never "-0.00"
  if (m_labelNumber) m_labelNumber->setText(foundation::stringWithFormat("%.2f", static_cast<double>(degrees)));
  if (m_imageViewGuide)
    m_imageViewGuide->setImage(ui::Image::imageNamed(std::fabs(degrees) < 10 ? kGuideLevel : kGuideTilted));
  ui::View::commitAnimations();
}

void HorizonMainView::locationManagerDidUpdateHeading(media::LocationManager&, const media::Heading&) {}

bool HorizonMainView::locationManagerShouldDisplayHeadingCalibration(media::LocationManager&) { return false; }
