// The camera side of KNSVideoProcessor: the orientation bookkeeping, switching cameras and the
// camera controls (torch, focus, exposure, points of interest), all on the caller's thread.
#include "KNSVideoProcessor.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/SessionPresets.h"

// ---- Orientation ------------------------------------------------------------------------------

KNSVideoProcessor::Orientations KNSVideoProcessor::orientationsFor(int cameraPosition, int deviceOrientation) {
  // Rows: the back camera delivers landscape right (3), the front one landscape left (4), and
  // the front camera's picture is mirrored, so its portrait and landscape cells swap.
  struct Row {
    int video;
    int byDevice[4];  // device portrait, upside down, landscape left, landscape right
  };
  // Both rows are indexed by the device orientation less one. For a device in portrait (1) the
  // back row gives 1 and the front row 2.
  static constexpr Row kBack = {3, {1, 2, 3, 4}};
  static constexpr Row kFront = {4, {2, 1, 4, 3}};
  const Row& row = cameraPosition == media::kCaptureDevicePositionFront ? kFront : kBack;
  const bool known = deviceOrientation >= media::kDeviceOrientationPortrait &&
                     deviceOrientation <= media::kDeviceOrientationLandscapeRight;
  // An orientation outside the four known ones, such as lying flat, uses the camera's own value
  // for both fields. transformForOrientations then subtracts equal angles and the movie is not
  // rotated. With the back camera in portrait the pair is 1 and 3, so the angle is 0 - (-pi/2) =
  // pi/2.
  return Orientations{known ? row.byDevice[deviceOrientation - 1] : row.video, row.video};
}

// Reads the camera position member, so it has to run after that member changes.
// setupAssetWriterVideoInput takes the two results when it builds the movie's transform.
void KNSVideoProcessor::resetReferenceOrientation2() {
  const Orientations o = orientationsFor(m_AVCaptureDevicePosition_, media::DeviceOrientation::current());
  videoOrientation_ = o.video;
  referenceOrientation_ = o.reference;
}

// ---- Camera controls --------------------------------------------------------------------------

media::CaptureDeviceRef KNSVideoProcessor::cameraWithPosition(int position) const {
  for (const auto& camera : media::CaptureDevice::devicesWithMediaType(media::MediaType::Video))
    if (camera->position() == position) return camera;
  return nullptr;
}

// Null until there is a video input. The getters below then answer with an off or locked mode, and
// the setters do nothing.
media::CaptureDeviceRef KNSVideoProcessor::currentCamera() const {
  return videoDeviceInput_ ? videoDeviceInput_->device() : nullptr;
}

bool KNSVideoProcessor::hasMultipleCameras() const {
  return media::CaptureDevice::devicesWithMediaType(media::MediaType::Video).size() > 1;
}

// Returns true only if the switch took place. The position, the orientations and the stored
// default are changed last, so each early return leaves them as they were. Without a session only
// those three change.
bool KNSVideoProcessor::cameraToggle() {
  const int to = m_AVCaptureDevicePosition_ == media::kCaptureDevicePositionBack ? media::kCaptureDevicePositionFront
                                                                                 : media::kCaptureDevicePositionBack;
  media::CaptureDeviceRef camera = cameraWithPosition(to);
  if (!camera) {
    KLOG("no camera at position %d; the camera stays", to);
    return false;
  }
  if (captureSession_) {
    // The preset a change in flight lands may be one the front camera refuses (an HD one), and
    // the high preset could not be asked for in its place: the switch waits for no change.
    if (to == media::kCaptureDevicePositionFront && !m_bCanSetPreset_) {
      KLOG("a preset change is in flight; the camera stays");
      return false;
    }
    media::MediaError error;
    // The input is made before the session is touched, so a camera that cannot be opened leaves
    // the running one in place.
    media::CaptureDeviceInputRef input = media::CaptureDeviceInput::deviceInputWithDevice(camera, &error);
    if (!input) {
      KLOG("camera switch failed: %s", error.localizedFailureReason.c_str());
      return false;
    }
    const std::string preset = captureSession_->sessionPreset();
    // Going to the front with 1280x720 or 1920x1080 needs the high preset whatever the camera
    // reports. Otherwise the new camera's own answer decides.
    const bool needsHigh = (to == media::kCaptureDevicePositionFront &&
                            (preset == media::kSessionPreset1280x720 || preset == media::kSessionPreset1920x1080)) ||
                           !camera->supportsSessionPreset(preset);
    // A switch to the front has already been turned away above in this state, so this catches a
    // back camera that refuses the current preset.
    if (needsHigh && !m_bCanSetPreset_) {
      KLOG("the camera refuses \"%s\" and a preset change is in flight; the camera stays", preset.c_str());
      return false;
    }
    captureSession_->beginConfiguration();
    // The old input comes out before canAddInput is asked, because the old camera still being
    // attached could make the session refuse the new one.
    if (videoDeviceInput_) captureSession_->removeInput(videoDeviceInput_);
    if (!captureSession_->canAddInput(input)) {
      // The old camera goes back in; the switch did not happen.
      if (videoDeviceInput_) captureSession_->addInput(videoDeviceInput_);
      // The failure path commits too: each beginConfiguration needs its commit before the session
      // applies changes again.
      captureSession_->commitConfiguration();
      KLOG("the session refused \"%s\"; the camera stays", camera->localizedName().c_str());
      return false;
    }
    captureSession_->addInput(input);
    // From here currentCamera() gives the new device, so torch, focus and exposure calls go to it.
    videoDeviceInput_ = input;
    captureSession_->commitConfiguration();
    // The front camera has no HD sizes; until the high preset lands it delivers its own best.
    if (needsHigh) setSessionPreset(media::kSessionPresetHigh);
  }
  m_AVCaptureDevicePosition_ = to;
  resetReferenceOrientation2();
  foundation::UserDefaults::standard()->setInteger(kAVCaptureDevicePosition, to);
  return true;
}

// True obliges the caller to call unlockForConfiguration. On false the delegate, if it still
// exists, has already been told, so callers just return. The camera must not be null.
bool KNSVideoProcessor::lockCamera(const media::CaptureDeviceRef& camera) {
  media::MediaError error;
  if (camera->lockForConfiguration(&error)) return true;
  if (auto delegate = m_delegate_.load().lock()) delegate->acquiringDeviceLockFailedWithError(error);
  return false;
}

bool KNSVideoProcessor::hasTorch() const {
  auto camera = currentCamera();
  return camera && camera->hasTorch();
}

int KNSVideoProcessor::torchMode() const {
  auto camera = currentCamera();
  return camera ? camera->torchMode() : media::kTorchModeOff;
}

void KNSVideoProcessor::setTorchMode(int mode) {
  auto camera = currentCamera();
  // Checked before locking, so an unsupported or unchanged mode never causes a lock error to be
  // reported.
  if (!camera || !camera->isTorchModeSupported(mode) || camera->torchMode() == mode) return;
  if (!lockCamera(camera)) return;
  camera->setTorchMode(mode);
  camera->unlockForConfiguration();
}

int KNSVideoProcessor::focusMode() const {
  auto camera = currentCamera();
  return camera ? camera->focusMode() : media::kFocusModeLocked;
}

void KNSVideoProcessor::setFocusMode(int mode) {
  auto camera = currentCamera();
  if (!camera || !camera->isFocusModeSupported(mode) || camera->focusMode() == mode) return;
  if (!lockCamera(camera)) return;
  camera->setFocusMode(mode);
  camera->unlockForConfiguration();
}

int KNSVideoProcessor::exposureMode() const {
  auto camera = currentCamera();
  return camera ? camera->exposureMode() : media::kExposureModeLocked;
}

void KNSVideoProcessor::setExposureMode(int mode) {
  auto camera = currentCamera();
  if (!camera || camera->exposureMode() == mode) return;
  // One-shot exposure is replaced by the continuous mode, which is why the mode is compared again
  // below: asking for auto expose while continuous is already set passes the first test and stops
  // at the second.
  if (mode == media::kExposureModeAutoExpose) mode = media::kExposureModeContinuousAutoExposure;
  if (!camera->isExposureModeSupported(mode) || camera->exposureMode() == mode) return;
  if (!lockCamera(camera)) return;
  camera->setExposureMode(mode);
  camera->unlockForConfiguration();
}

void KNSVideoProcessor::focusAtPoint(media::Point point) {
  // The front picture is mirrored, so y = 0.25 becomes 0.75; x is kept.
  if (m_AVCaptureDevicePosition_ == media::kCaptureDevicePositionFront) point.y = 1.0f - point.y;
  auto camera = currentCamera();
  if (!camera || !camera->isFocusPointOfInterestSupported() ||
      !camera->isFocusModeSupported(media::kFocusModeAutoFocus))
    return;
  if (!lockCamera(camera)) return;
  camera->setFocusPointOfInterest(point);
  // Setting the point alone does not start focusing; setting the mode afterwards does. So there is
  // no early return when auto focus is already the mode, unlike in setFocusMode.
  camera->setFocusMode(media::kFocusModeAutoFocus);
  camera->unlockForConfiguration();
}

void KNSVideoProcessor::exposureAtPoint(media::Point point) {
  if (m_AVCaptureDevicePosition_ == media::kCaptureDevicePositionFront) point.y = 1.0f - point.y;
  auto camera = currentCamera();
  if (!camera || !camera->isExposurePointOfInterestSupported() ||
      !camera->isExposureModeSupported(media::kExposureModeContinuousAutoExposure))
    return;
  if (!lockCamera(camera)) return;
  camera->setExposurePointOfInterest(point);
  // The point comes first, and the mode set after it makes the camera meter there and keep
  // adjusting.
  camera->setExposureMode(media::kExposureModeContinuousAutoExposure);
  camera->unlockForConfiguration();
}
