#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/MediaError.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SessionPresets.h"

// Capture devices (cameras and microphones), their configuration lock and their controls.
//
// Which devices exist is a platform setting, never the application's choice: the environment
// variables KAPP_CAMERA and KAPP_MICROPHONE (read when the devices are first asked for), or
// CaptureDeviceRegistry::configure() in tests and tools.
//
//   KAPP_CAMERA      "synthetic" (the default): a back and a front synthetic camera;
//                    otherwise a comma-separated list whose first entry is the back camera and
//                    second the front one, each "synthetic", "file:PATH" (a video file, looped)
//                    or "v4l2:/dev/videoN" (where the build has V4L2); "none": no camera.
//   KAPP_MICROPHONE  "synthetic" (the default, a tone), "file:PATH" (the sound of a file,
//                    looped), "device" or "device:NAME" (the machine's capture device through
//                    SDL2, the default one or the one of that name) or "none".
//
// Device controls follow the platform's rules: a mode or point of interest changes only while
// the caller holds the device's configuration lock; a change without it is refused and logged.
// Controls are thread-safe; the capture session reads the torch on its own thread.

namespace media {

// Positions, focus, exposure and torch modes: the platform's codes.
inline constexpr int kCaptureDevicePositionUnspecified = 0;
inline constexpr int kCaptureDevicePositionBack = 1;
inline constexpr int kCaptureDevicePositionFront = 2;

inline constexpr int kFocusModeLocked = 0;
inline constexpr int kFocusModeAutoFocus = 1;
inline constexpr int kFocusModeContinuousAutoFocus = 2;
inline constexpr int kExposureModeLocked = 0;
inline constexpr int kExposureModeAutoExpose = 1;
inline constexpr int kExposureModeContinuousAutoExposure = 2;
inline constexpr int kTorchModeOff = 0;
inline constexpr int kTorchModeOn = 1;
inline constexpr int kTorchModeAuto = 2;

// A normalised point of interest: x and y from 0 to 1 in the camera's sensor frame.
using Point = foundation::Point;

// What a camera can do. Microphones have none of it.
struct CaptureDeviceCapabilities {
  bool hasTorch = false;
  std::set<int> torchModes;
  std::set<int> focusModes;
  std::set<int> exposureModes;
  bool focusPointOfInterest = false;
  bool exposurePointOfInterest = false;
  CameraSensor sensor = CameraSensor::Main;
};

class CaptureDevice;
using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

class CaptureDevice {
 public:
  using VideoSourceFactory = std::function<std::unique_ptr<VideoFrameSource>()>;
  using AudioSourceFactory = std::function<std::unique_ptr<AudioSampleSource>()>;

  static CaptureDeviceRef makeCamera(std::string uniqueID, std::string name, int position,
                                     CaptureDeviceCapabilities capabilities, VideoSourceFactory factory);
  static CaptureDeviceRef makeMicrophone(std::string uniqueID, std::string name, AudioSourceFactory factory);

  // The devices of the platform setting, in order (the registry below).
  static std::vector<CaptureDeviceRef> devicesWithMediaType(MediaType type);
  static CaptureDeviceRef defaultDeviceWithMediaType(MediaType type);

  const std::string& uniqueID() const { return uniqueID_; }
  const std::string& localizedName() const { return name_; }
  MediaType mediaType() const { return type_; }
  int position() const { return position_; }
  CameraSensor sensor() const;

  // The picture size at `preset`, nullopt when the camera can't take it; and whether it can.
  std::optional<FrameSize> frameSizeForPreset(std::string_view preset) const;
  bool supportsSessionPreset(std::string_view preset) const { return frameSizeForPreset(preset).has_value(); }

  // The configuration lock. Held by count: each successful lock needs one unlock.
  bool lockForConfiguration(MediaError* error = nullptr);
  void unlockForConfiguration();
  bool isLockedForConfiguration() const;

  bool hasTorch() const;
  bool isTorchModeSupported(int mode) const;
  bool isFocusModeSupported(int mode) const;
  bool isExposureModeSupported(int mode) const;
  bool isFocusPointOfInterestSupported() const;
  bool isExposurePointOfInterestSupported() const;

  int torchMode() const { return torchMode_.load(); }
  int focusMode() const { return focusMode_.load(); }
  int exposureMode() const { return exposureMode_.load(); }
  Point focusPointOfInterest() const;
  Point exposurePointOfInterest() const;
  // Each returns whether the change was made: it needs the lock and a supported value.
  bool setTorchMode(int mode);
  bool setFocusMode(int mode);
  bool setExposureMode(int mode);
  bool setFocusPointOfInterest(Point point);
  bool setExposurePointOfInterest(Point point);

  // Sees every focus and exposure change a device takes (a point of interest or a mode), after the
  // change, on the thread that made it: "focus point 0.50,0.40", "exposure mode 2". One observer
  // at a time, process-wide; the headless driver reports them with their clock time.
  using ChangeObserver = std::function<void(const CaptureDevice& device, const std::string& change)>;
  static void setChangeObserver(ChangeObserver observer);

  // Makes the source that delivers this device's pictures or sound (null for the other kind).
  std::unique_ptr<VideoFrameSource> makeVideoSource() const;
  std::unique_ptr<AudioSampleSource> makeAudioSource() const;

  // Test hooks: a device that another client holds (its lock fails), one that can't be opened
  // (making an input fails), one that a session refuses to take; and changed capabilities.
  void setLockFailsForTesting(bool fails) { lockFails_ = fails; }
  void setInputFailsForTesting(bool fails) { inputFails_ = fails; }
  bool inputFailsForTesting() const { return inputFails_; }
  void setSessionRefusesForTesting(bool refuses) { sessionRefuses_ = refuses; }
  bool sessionRefusesForTesting() const { return sessionRefuses_; }
  void setCapabilitiesForTesting(CaptureDeviceCapabilities capabilities);
  // How many times the lock was taken: controls that change nothing never take it.
  int lockCountForTesting() const { return lockCount_.load(); }

 private:
  CaptureDevice() = default;
  bool setModeLocked(std::atomic<int>& field, int mode, const std::set<int>& supported, const char* what);

  std::string uniqueID_;
  std::string name_;
  MediaType type_ = MediaType::Video;
  int position_ = kCaptureDevicePositionUnspecified;
  VideoSourceFactory videoFactory_;
  AudioSourceFactory audioFactory_;

  mutable std::mutex mutex_;  // capabilities, lock count, points of interest
  CaptureDeviceCapabilities capabilities_;
  int lockDepth_ = 0;
  Point focusPoint_{0.5f, 0.5f};  // the centre until set
  Point exposurePoint_{0.5f, 0.5f};
  std::atomic<int> torchMode_{kTorchModeOff};
  std::atomic<int> focusMode_{kFocusModeContinuousAutoFocus};
  std::atomic<int> exposureMode_{kExposureModeContinuousAutoExposure};
  std::atomic<int> lockCount_{0};
  std::atomic<bool> lockFails_{false};
  std::atomic<bool> inputFails_{false};
  std::atomic<bool> sessionRefuses_{false};
};

// The capabilities of the synthetic cameras: the back one has a torch, both focus and expose
// at a point; neither does a single auto exposure (mode 1), as phone cameras don't.
CaptureDeviceCapabilities syntheticCameraCapabilities(int position);

// The device set of the process.
class CaptureDeviceRegistry {
 public:
  static std::vector<CaptureDeviceRef> devices(MediaType type);
  // Replaces the device set from setting texts written as the environment variables are (an
  // empty text means the default). On a malformed text nothing changes and the reason is given.
  static foundation::Status configure(std::string_view cameraSetting, std::string_view microphoneSetting);
  static void setDevices(std::vector<CaptureDeviceRef> cameras, std::vector<CaptureDeviceRef> microphones);
  // Forgets the set, so that the next use reads the environment again.
  static void resetToPlatformSetting();
};

// A handle that puts a device into a session.
class CaptureDeviceInput;
using CaptureDeviceInputRef = std::shared_ptr<CaptureDeviceInput>;

class CaptureDeviceInput {
 public:
  // Null, with `error` filled, when there is no device or it can't be opened.
  static CaptureDeviceInputRef deviceInputWithDevice(const CaptureDeviceRef& device, MediaError* error = nullptr);
  const CaptureDeviceRef& device() const { return device_; }
  MediaType mediaType() const { return device_->mediaType(); }

 private:
  explicit CaptureDeviceInput(CaptureDeviceRef device) : device_(std::move(device)) {}
  CaptureDeviceRef device_;
};

}  // namespace media
