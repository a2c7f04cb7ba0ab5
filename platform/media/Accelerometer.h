#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

// The device's accelerometer, as the platform offers it: one shared object whose (weak)
// delegate receives a sample every update interval (0.1 s) on the main run loop, for as long as
// it has a delegate. A sample is the acceleration in g along the device's own axes, with the
// platform's signs: x to the right and y to the top of the screen held upright, z out of the
// screen; gravity reads as the direction of the ground, so a device lying face up reads
// (0, 0, -1) and one held upright (0, -1, 0).
//
// A desktop has no such sensor, so where the samples come from is a platform setting,
// KAPP_ACCELEROMETER (read on first use), or configure() in tests and tools:
//   "synthetic" (the default)  level as the device is held (DeviceOrientation::current()),
//                              gravity straight along the held orientation's axis;
//   "script:FILE"              lines "t x y z": from t seconds (clock time since the source was
//                              set up) on, the reading is (x, y, z); none before the first line;
//   "iio:DIR"                  a Linux IIO accelerometer's sysfs folder, read at every sample:
//                              in_accel_{x,y,z}_raw plus offset, times scale (m/s^2), through
//                              its mount matrix when it has one, turned into g and the
//                              platform's signs (IIO reads +1 g upwards where this reads -1 g);
//   "none"                     no samples.
// hold() fixes the reading (a tilt given by hand); inject() hands one sample to the delegate at
// once. Readings that are not finite are dropped. Main thread only.

namespace media {

struct Acceleration {
  double timestamp = 0;  // clock seconds
  double x = 0;
  double y = 0;
  double z = 0;
};

class Accelerometer;

class AccelerometerDelegate {
 public:
  virtual ~AccelerometerDelegate() = default;
  virtual void accelerometerDidAccelerate(Accelerometer& accelerometer, const Acceleration& acceleration) = 0;
};

// Where readings come from: a reading for the clock time `now`, or none.
class AccelerationSource {
 public:
  virtual ~AccelerationSource() = default;
  virtual std::optional<Acceleration> reading(double now) = 0;
};

class Accelerometer {
 public:
  static constexpr double kDefaultUpdateInterval = 0.1;

  static std::shared_ptr<Accelerometer> sharedAccelerometer();

  std::shared_ptr<AccelerometerDelegate> delegate() const { return delegate_.lock(); }
  // Samples flow while a delegate is set (the first one interval later); nullptr stops them.
  void setDelegate(std::weak_ptr<AccelerometerDelegate> delegate);
  double updateInterval() const { return interval_; }
  void setUpdateInterval(double seconds);

  // The source for a setting as KAPP_ACCELEROMETER takes it; a failure for one it does not know.
  static foundation::Result<std::shared_ptr<AccelerationSource>> makeSource(std::string_view setting);
  foundation::Status configure(std::string_view setting);
  void setSource(std::shared_ptr<AccelerationSource> source);
  // From now on every sample reads (x, y, z).
  void hold(double x, double y, double z);
  // One sample to the delegate now, outside the update interval (dropped when not finite).
  void inject(double x, double y, double z);

  // No delegate, the interval and the source back to the platform's.
  void resetForTesting();

 private:
  Accelerometer();
  void schedule();
  void tick();
  void deliver(const Acceleration& sample);

  std::weak_ptr<AccelerometerDelegate> delegate_;
  std::shared_ptr<AccelerationSource> source_;
  double interval_ = kDefaultUpdateInterval;
  foundation::CallHandle pending_;
};

// The IIO reading of the sysfs folder `dir`, in the platform's g and signs (see above); a
// failure when a file is missing or unreadable.
foundation::Result<Acceleration> readIioAccelerometer(const std::string& dir);

}  // namespace media
