#pragma once

#include <memory>
#include <utility>

// The compass heading, as the platform's location manager offers it. A desktop has no compass:
// heading updates can be started and stopped, but no heading ever comes, and the platform's
// calibration display is never shown. Main thread only.

namespace media {

struct Heading {
  double magneticHeading = 0;  // degrees from magnetic north
  double trueHeading = -1;     // degrees from true north; negative when not known
  double timestamp = 0;        // clock seconds
};

class LocationManager;

// All optional.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void locationManagerDidUpdateHeading(LocationManager& manager, const Heading& heading) {
    (void)manager;
    (void)heading;
  }
  virtual bool locationManagerShouldDisplayHeadingCalibration(LocationManager& manager) {
    (void)manager;
    return false;
  }
};

class LocationManager {
 public:
  // False here: there is no compass.
  static bool headingAvailable() { return false; }

  std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  void startUpdatingHeading() { updatingHeading_ = true; }
  void stopUpdatingHeading() { updatingHeading_ = false; }
  bool isUpdatingHeading() const { return updatingHeading_; }

 private:
  std::weak_ptr<LocationManagerDelegate> delegate_;
  bool updatingHeading_ = false;
};

}  // namespace media
