/*
 * Builds capture devices from two setting texts, hands them out by media type and checks changes
 * to their focus, exposure and torch. A request for devices goes to the registry, which parses the
 * environment on first use and keeps the resulting set; a device carries a factory that makes its
 * source on demand. A control change takes the device's mutex, passes the lock and support checks
 * and is stored; focus and exposure changes are then reported to the observer once that mutex is
 * released.
 */
#include "platform/media/CaptureDevice.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/media/FileCapture.h"
#include "platform/media/SdlMicrophone.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/media/V4L2Camera.h"

namespace media {

// ---- CaptureDevice ----------------------------------------------------------------------------

CaptureDeviceRef CaptureDevice::makeCamera(std::string uniqueID, std::string name, int position,
                                           CaptureDeviceCapabilities capabilities, VideoSourceFactory factory) {
  // The constructor is private, so std::make_shared could not call it. The fields are filled
  // without mutex_ because no other thread can reach the device yet; name, type, position and
  // factories are not written again later, which is why they can be read unlocked.
  CaptureDeviceRef device(new CaptureDevice());
  device->uniqueID_ = std::move(uniqueID);
  device->name_ = std::move(name);
  device->type_ = MediaType::Video;
  device->position_ = position;
  device->capabilities_ = std::move(capabilities);
  device->videoFactory_ = std::move(factory);
  return device;
}

CaptureDeviceRef CaptureDevice::makeMicrophone(std::string uniqueID, std::string name, AudioSourceFactory factory) {
  CaptureDeviceRef device(new CaptureDevice());
  device->uniqueID_ = std::move(uniqueID);
  device->name_ = std::move(name);
  device->type_ = MediaType::Audio;
  device->audioFactory_ = std::move(factory);
  return device;
}

std::vector<CaptureDeviceRef> CaptureDevice::devicesWithMediaType(MediaType type) {
  return CaptureDeviceRegistry::devices(type);
}

CaptureDeviceRef CaptureDevice::defaultDeviceWithMediaType(MediaType type) {
  auto devices = devicesWithMediaType(type);
  return devices.empty() ? nullptr : devices.front();
}

CameraSensor CaptureDevice::sensor() const {
  std::lock_guard lock(mutex_);
  return capabilities_.sensor;
}

std::optional<FrameSize> CaptureDevice::frameSizeForPreset(std::string_view preset) const {
  if (type_ != MediaType::Video) return std::nullopt;
  // sensor() takes mutex_ itself and std::mutex is not recursive, so this method must not be
  // called with mutex_ held.
  return media::frameSizeForPreset(preset, sensor());
}

bool CaptureDevice::lockForConfiguration(MediaError* error) {
  // Tested before the counters are touched, so a refused attempt changes neither lockDepth_ nor
  // lockCount_.
  if (lockFails_.load()) {
    if (error) {
      *error = MediaError{"capture", -11852, "Could not lock the camera for configuration",
                          fmt::format("\"{}\" is in use by another client.", name_)};
    }
    return false;
  }
  std::lock_guard lock(mutex_);
  // A nested lock succeeds at once instead of waiting. Two locks and one unlock leave a depth of
  // 1, so changes are still accepted.
  ++lockDepth_;
  ++lockCount_;
  return true;
}

void CaptureDevice::unlockForConfiguration() {
  std::lock_guard lock(mutex_);
  // A surplus unlock is ignored. A depth of -1 would pass the "== 0" test in the setters and let
  // changes through without a lock.
  if (lockDepth_ > 0) --lockDepth_;
}

bool CaptureDevice::isLockedForConfiguration() const {
  std::lock_guard lock(mutex_);
  return lockDepth_ > 0;
}

bool CaptureDevice::hasTorch() const {
  std::lock_guard lock(mutex_);
  return capabilities_.hasTorch;
}

bool CaptureDevice::isTorchModeSupported(int mode) const {
  std::lock_guard lock(mutex_);
  return capabilities_.hasTorch && capabilities_.torchModes.count(mode) != 0;
}

bool CaptureDevice::isFocusModeSupported(int mode) const {
  std::lock_guard lock(mutex_);
  return capabilities_.focusModes.count(mode) != 0;
}

bool CaptureDevice::isExposureModeSupported(int mode) const {
  std::lock_guard lock(mutex_);
  return capabilities_.exposureModes.count(mode) != 0;
}

bool CaptureDevice::isFocusPointOfInterestSupported() const {
  std::lock_guard lock(mutex_);
  return capabilities_.focusPointOfInterest;
}

bool CaptureDevice::isExposurePointOfInterestSupported() const {
  std::lock_guard lock(mutex_);
  return capabilities_.exposurePointOfInterest;
}

Point CaptureDevice::focusPointOfInterest() const {
  std::lock_guard lock(mutex_);
  return focusPoint_;
}

Point CaptureDevice::exposurePointOfInterest() const {
  std::lock_guard lock(mutex_);
  return exposurePoint_;
}

// Checks the configuration lock first, then the supported set, and stores into an atomic so that
// the mode getters need no mutex. Exposure mode 1 on a synthetic camera is refused, since its set
// is {0, 2}. Setting the current mode again passes both checks and returns true, so focus and
// exposure report it as a change.
bool CaptureDevice::setModeLocked(std::atomic<int>& field, int mode, const std::set<int>& supported, const char* what) {
  // Called with mutex_ held.
  if (lockDepth_ == 0) {
    FOUNDATION_LOG("capture: %s of \"%s\" set without the configuration lock; refused", what, name_.c_str());
    return false;
  }
  if (supported.count(mode) == 0) {
    FOUNDATION_LOG("capture: %s %d is not supported by \"%s\"; refused", what, mode, name_.c_str());
    return false;
  }
  field.store(mode);
  return true;
}

bool CaptureDevice::setTorchMode(int mode) {
  std::lock_guard lock(mutex_);
  static const std::set<int> kNone;
  // Without a torch the empty set is used, so even "off" is refused, whatever torchModes holds.
  // kNone is a named object so that the set is passed by reference, not copied.
  return setModeLocked(torchMode_, mode, capabilities_.hasTorch ? capabilities_.torchModes : kNone, "torch mode");
}

namespace {

// Both ends count as inside, and a NaN coordinate fails because its comparisons are false.
bool isNormalised(Point p) { return p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f; }

std::mutex g_changeObserverMutex;
CaptureDevice::ChangeObserver g_changeObserver;

void notifyChange(const CaptureDevice& device, const std::string& change) {
  CaptureDevice::ChangeObserver observer;
  {
    std::lock_guard lock(g_changeObserverMutex);
    // Copied so that the call below runs without this mutex, and an observer may itself call
    // setChangeObserver(). An observer that has just been replaced can therefore still receive a
    // change already under way.
    observer = g_changeObserver;
  }
  if (observer) observer(device, change);
}

std::string pointText(const char* what, Point p) {
  char text[96];
  std::snprintf(text, sizeof text, "%s point %.2f,%.2f", what, static_cast<double>(p.x), static_cast<double>(p.y));
  return text;
}

}  // namespace

void CaptureDevice::setChangeObserver(ChangeObserver observer) {
  std::lock_guard lock(g_changeObserverMutex);
  g_changeObserver = std::move(observer);
}

bool CaptureDevice::setFocusMode(int mode) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // The result leaves this block so that the observer runs after mutex_ is released. It is
    // handed this device, and a getter such as isFocusModeSupported() would deadlock if the mutex
    // were still held.
    changed = setModeLocked(focusMode_, mode, capabilities_.focusModes, "focus mode");
  }
  if (changed) notifyChange(*this, "focus mode " + std::to_string(mode));
  return changed;
}

bool CaptureDevice::setExposureMode(int mode) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = setModeLocked(exposureMode_, mode, capabilities_.exposureModes, "exposure mode");
  }
  if (changed) notifyChange(*this, "exposure mode " + std::to_string(mode));
  return changed;
}

bool CaptureDevice::setFocusPointOfInterest(Point point) {
  {
    std::lock_guard lock(mutex_);
    // The checks and the write share one hold of mutex_, so the capabilities can't change between
    // them. A point outside the range, such as (1.2, 0.5), is refused rather than clamped, and the
    // old one stays.
    if (lockDepth_ == 0 || !capabilities_.focusPointOfInterest || !isNormalised(point)) {
      FOUNDATION_LOG("capture: focus point (%g, %g) of \"%s\" refused", point.x, point.y, name_.c_str());
      return false;
    }
    focusPoint_ = point;
  }
  notifyChange(*this, pointText("focus", point));
  return true;
}

bool CaptureDevice::setExposurePointOfInterest(Point point) {
  {
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0 || !capabilities_.exposurePointOfInterest || !isNormalised(point)) {
      FOUNDATION_LOG("capture: exposure point (%g, %g) of \"%s\" refused", point.x, point.y, name_.c_str());
      return false;
    }
    exposurePoint_ = point;
  }
  notifyChange(*this, pointText("exposure", point));
  return true;
}

std::unique_ptr<VideoFrameSource> CaptureDevice::makeVideoSource() const {
  return videoFactory_ ? videoFactory_() : nullptr;
}

std::unique_ptr<AudioSampleSource> CaptureDevice::makeAudioSource() const {
  return audioFactory_ ? audioFactory_() : nullptr;
}

void CaptureDevice::setCapabilitiesForTesting(CaptureDeviceCapabilities capabilities) {
  std::lock_guard lock(mutex_);
  // Modes and points already set are left as they are, even where the new capabilities would
  // refuse them.
  capabilities_ = std::move(capabilities);
}

CaptureDeviceCapabilities syntheticCameraCapabilities(int position) {
  CaptureDeviceCapabilities caps;
  const bool front = position == kCaptureDevicePositionFront;
  // Every position but the front one gets the back camera's abilities, so a third synthetic
  // camera, at the unspecified position, has a torch too.
  caps.hasTorch = !front;
  if (!front) caps.torchModes = {kTorchModeOff, kTorchModeOn, kTorchModeAuto};
  caps.focusModes = {kFocusModeLocked, kFocusModeAutoFocus, kFocusModeContinuousAutoFocus};
  caps.exposureModes = {kExposureModeLocked, kExposureModeContinuousAutoExposure};
  caps.focusPointOfInterest = true;
  caps.exposurePointOfInterest = true;
  caps.sensor = front ? CameraSensor::Front : CameraSensor::Main;
  return caps;
}

// ---- CaptureDeviceInput -----------------------------------------------------------------------

CaptureDeviceInputRef CaptureDeviceInput::deviceInputWithDevice(const CaptureDeviceRef& device, MediaError* error) {
  if (!device) {
    if (error) *error = MediaError{"capture", -11814, "Cannot use the device", "There is no such device."};
    return nullptr;
  }
  if (device->inputFailsForTesting()) {
    if (error) {
      *error = MediaError{"capture", -11814, "Cannot use the device",
                          fmt::format("\"{}\" could not be opened.", device->localizedName())};
    }
    return nullptr;
  }
  return CaptureDeviceInputRef(new CaptureDeviceInput(device));
}

// ---- CaptureDeviceRegistry --------------------------------------------------------------------

namespace {

struct DeviceSet {
  std::vector<CaptureDeviceRef> cameras;
  std::vector<CaptureDeviceRef> microphones;
};

std::mutex g_registryMutex;
// Empty means that no setting has been read yet, which differs from a set without devices: "none"
// for both leaves a value with two empty lists, and the environment is not read again. Guarded by
// g_registryMutex.
std::optional<DeviceSet> g_devices;

const char* positionName(int position) {
  switch (position) {
    case kCaptureDevicePositionBack:
      return "Back";
    case kCaptureDevicePositionFront:
      return "Front";
    default:
      return "External";
  }
}

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The test is "<=" so that a trailing comma yields a last, empty item: "synthetic," gives
  // "synthetic" and "". makeCameraFromSetting() refuses the empty one, so a stray comma fails the
  // whole setting. After the last item start is size() + 1, which ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item(text.substr(start, comma - start));
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    items.push_back(std::move(item));
    start = comma + 1;
  }
  return items;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

foundation::Result<CaptureDeviceRef> makeCameraFromSetting(const std::string& item, int position) {
  const std::string id = fmt::format("camera-{}", position);
  if (item == "synthetic") {
    return CaptureDevice::makeCamera(id, fmt::format("{} Synthetic Camera", positionName(position)), position,
                                     syntheticCameraCapabilities(position),
                                     [position] { return std::make_unique<SyntheticCameraSource>(position); });
  }
  // The prefix is 5 characters long, so a bare "file:" has no path and falls through to the
  // failure at the end.
  if (startsWith(item, "file:") && item.size() > 5) {
    std::string path = item.substr(5);
    CaptureDeviceCapabilities caps;
    // The one mode offered is the one a new device starts in, so its initial state is a supported
    // one.
    caps.focusModes = {kFocusModeContinuousAutoFocus};
    caps.exposureModes = {kExposureModeContinuousAutoExposure};
    return CaptureDevice::makeCamera(id, fmt::format("{} File Camera ({})", positionName(position), path), position,
                                     caps, [path] { return std::make_unique<FileCameraSource>(path); });
  }
  if (startsWith(item, "v4l2:") && item.size() > 5) {
    if (!V4L2CameraSource::isBuilt())
      return foundation::Result<CaptureDeviceRef>::failure("this build has no V4L2 camera support");
    std::string path = item.substr(5);
    CaptureDeviceCapabilities caps;
    caps.focusModes = {kFocusModeContinuousAutoFocus};
    caps.exposureModes = {kExposureModeContinuousAutoExposure};
    return CaptureDevice::makeCamera(id, fmt::format("{} V4L2 Camera ({})", positionName(position), path), position,
                                     caps, [path] { return std::make_unique<V4L2CameraSource>(path); });
  }
  return foundation::Result<CaptureDeviceRef>::failure(fmt::format("unknown camera \"{}\"", item));
}

foundation::Result<DeviceSet> parseSettings(std::string_view cameraSetting, std::string_view microphoneSetting) {
  using R = foundation::Result<DeviceSet>;
  DeviceSet set;
  std::string cameras(cameraSetting.empty() ? "synthetic" : cameraSetting);
  // A lone "synthetic" stands for a back and a front camera. Other texts are taken entry by entry,
  // so "file:a.mp4" gives a back camera and no front one.
  if (cameras == "synthetic") cameras = "synthetic,synthetic";
  if (cameras != "none") {
    int index = 0;
    for (const std::string& item : splitList(cameras)) {
      const int position = index == 0   ? kCaptureDevicePositionBack
                           : index == 1 ? kCaptureDevicePositionFront
                                        : kCaptureDevicePositionUnspecified;
      auto camera = makeCameraFromSetting(item, position);
      // One bad entry fails the whole text, and the cameras built so far go with the local set.
      if (!camera) return R::failure(camera.error());
      set.cameras.push_back(camera.take());
      ++index;
    }
  }
  const std::string microphone(microphoneSetting.empty() ? "synthetic" : microphoneSetting);
  if (microphone == "synthetic") {
    set.microphones.push_back(CaptureDevice::makeMicrophone(
        "microphone-1", "Synthetic Microphone", [] { return std::make_unique<SyntheticMicrophoneSource>(); }));
  } else if (startsWith(microphone, "file:") && microphone.size() > 5) {
    std::string path = microphone.substr(5);
    set.microphones.push_back(
        CaptureDevice::makeMicrophone("microphone-1", fmt::format("File Microphone ({})", path),
                                      [path] { return std::make_unique<FileMicrophoneSource>(path); }));
  } else if (microphone == "device" || (startsWith(microphone, "device:") && microphone.size() > 7)) {
    // "device:" is 7 characters, so "device:USB" gives "USB"; plain "device" passes an empty name
    // on to the source.
    std::string name = microphone == "device" ? std::string() : microphone.substr(7);
    set.microphones.push_back(CaptureDevice::makeMicrophone(
        "microphone-1", name.empty() ? "Microphone" : fmt::format("Microphone ({})", name),
        [name] { return std::make_unique<SdlMicrophoneSource>(name); }));
  } else if (microphone != "none") {
    return R::failure(fmt::format("unknown microphone \"{}\"", microphone));
  }
  return set;
}

const char* envOrEmpty(const char* name) {
  // getenv() returns null for an unset variable, and a string_view must not be built from a null
  // pointer.
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The caller must hold g_registryMutex for as long as it uses the returned reference, since the
// set can be replaced or reset.
DeviceSet& devicesLocked() {
  if (!g_devices) {
    auto parsed = parseSettings(envOrEmpty("KAPP_CAMERA"), envOrEmpty("KAPP_MICROPHONE"));
    if (!parsed) {
      FOUNDATION_LOG("capture: device setting not understood (%s); using the synthetic devices",
                     parsed.error().c_str());
      // A mistake in either variable drops both settings. The fallback is stored like a normal
      // result, so the environment is not parsed and the message not logged on every request.
      parsed = parseSettings("", "");
    }
    g_devices = parsed.take();
  }
  return *g_devices;
}

}  // namespace

std::vector<CaptureDeviceRef> CaptureDeviceRegistry::devices(MediaType type) {
  std::lock_guard lock(g_registryMutex);
  DeviceSet& set = devicesLocked();
  // The list is copied while the lock is held. The devices themselves are shared, so they outlive
  // a later change of the set.
  return type == MediaType::Video ? set.cameras : set.microphones;
}

foundation::Status CaptureDeviceRegistry::configure(std::string_view cameraSetting,
                                                    std::string_view microphoneSetting) {
  // Parsed into a local before the lock is taken: a failure returns with g_devices untouched, and
  // other threads don't wait for the parsing.
  auto parsed = parseSettings(cameraSetting, microphoneSetting);
  if (!parsed) return foundation::Status::failure(parsed.error());
  std::lock_guard lock(g_registryMutex);
  g_devices = parsed.take();
  return foundation::Status::success();
}

void CaptureDeviceRegistry::setDevices(std::vector<CaptureDeviceRef> cameras,
                                       std::vector<CaptureDeviceRef> microphones) {
  std::lock_guard lock(g_registryMutex);
  g_devices = DeviceSet{std::move(cameras), std::move(microphones)};
}

void CaptureDeviceRegistry::resetToPlatformSetting() {
  std::lock_guard lock(g_registryMutex);
  // Devices already handed out live on through their references. The next read builds new ones,
  // with modes and points back at their starting values.
  g_devices.reset();
}

}  // namespace media
