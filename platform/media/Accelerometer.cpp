/*
 * Delivers acceleration samples to a weakly held delegate from an exchangeable source. Setting a
 * delegate schedules one call on the main run loop; each tick asks the source for a reading,
 * passes it on if it is finite, and schedules the next tick while the delegate lives. Sources
 * share one interface and may answer with no reading, which skips the sample but not the following
 * ticks. A setting string picks the source: a level device, none, a timed script or a sysfs
 * folder. There is no locking, so calls belong on the main thread.
 */
#include "platform/media/Accelerometer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SharedObject.h"
#include "platform/media/DeviceOrientation.h"

namespace media {

namespace {

constexpr double kStandardGravity = 9.80665;  // m/s^2 in one g
constexpr const char* kUpdateCall = "accelerometerUpdate";
// A script line counts as come within this much of its time, so that steps of 0.1 s reach it
// despite rounding.
constexpr double kScriptTolerance = 1e-9;

double clockNow() { return foundation::Clock::current()->now(); }

// The timestamp is not checked, only the three axes.
bool isFinite(const Acceleration& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Gravity straight along the axis the held orientation points at the ground.
class SyntheticSource final : public AccelerationSource {
 public:
  std::optional<Acceleration> reading(double now) override {
    Acceleration a{.timestamp = now};
    // The orientation is asked at each reading, so turning the device shows in the next sample
    // without making a new source.
    switch (DeviceOrientation::current()) {
      case kDeviceOrientationPortrait:
        a.y = -1;
        break;
      case kDeviceOrientationPortraitUpsideDown:
        a.y = 1;
        break;
      case kDeviceOrientationLandscapeLeft:
        a.x = -1;
        break;
      case kDeviceOrientationLandscapeRight:
        a.x = 1;
        break;
      case kDeviceOrientationFaceDown:
        a.z = 1;
        break;
      default:  // face up, or not known: lying on its back
        a.z = -1;
        break;
    }
    return a;
  }
};

class FixedSource final : public AccelerationSource {
 public:
  FixedSource(double x, double y, double z) : x_(x), y_(y), z_(z) {}
  std::optional<Acceleration> reading(double now) override { return Acceleration{now, x_, y_, z_}; }

 private:
  double x_, y_, z_;
};

class NoSource final : public AccelerationSource {
 public:
  std::optional<Acceleration> reading(double) override { return std::nullopt; }
};

// Lines "t x y z", t in seconds since the source was made; blank lines and lines from "#" on
// are skipped.
class ScriptSource final : public AccelerationSource {
 public:
  struct Step {
    double t;
    double x, y, z;
  };
  // Script time 0 is the moment of construction, after the file has been parsed.
  explicit ScriptSource(std::vector<Step> steps) : steps_(std::move(steps)), start_(clockNow()) {}

  std::optional<Acceleration> reading(double now) override {
    const Step* current = nullptr;
    // Steps are sorted by time, so the last match is the one in force. With steps at 0 and 0.5, a
    // start of 100 and now at 100.6, the elapsed 0.6 selects the step at 0.5. Past the last step
    // its reading simply holds.
    for (const Step& step : steps_)
      if (step.t <= now - start_ + kScriptTolerance) current = &step;
    if (!current) return std::nullopt;
    return Acceleration{now, current->x, current->y, current->z};
  }

  // Reads the whole script up front. One malformed line fails the whole file, with its line number
  // in the message, rather than being skipped.
  static foundation::Result<std::vector<Step>> parse(const std::string& path) {
    std::ifstream in(path);
    if (!in) return foundation::Result<std::vector<Step>>::failure("cannot read \"" + path + "\"");
    std::vector<Step> steps;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // Cut before parsing, so a comment may follow the numbers on a line; a line holding just a
      // comment becomes blank.
      if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream fields(line);
      Step step{};
      std::string rest;
      if (!(fields >> step.t)) {
        // A line without a leading number passes only if nothing but blanks is left; the "\r" lets
        // files with Windows line ends through. Other text falls to the failure below.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      } else if (fields >> step.x >> step.y >> step.z && !(fields >> rest) && std::isfinite(step.t) &&
                 isFinite({0, step.x, step.y, step.z})) {
        steps.push_back(step);
        continue;
      }
      return foundation::Result<std::vector<Step>>::failure(path + ":" + std::to_string(number) + ": not \"t x y z\"");
    }
    // Lines may come in any order in the file. The sort is stable, so of two lines with the same
    // time the later one in the file wins in reading().
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.t < b.t; });
    return steps;
  }

 private:
  std::vector<Step> steps_;
  double start_;
};

class IioSource final : public AccelerationSource {
 public:
  explicit IioSource(std::string dir) : dir_(std::move(dir)) {}

  std::optional<Acceleration> reading(double now) override {
    auto read = readIioAccelerometer(dir_);
    if (!read) {
      if (!failed_) FOUNDATION_LOG("accelerometer: %s", read.error().c_str());
      failed_ = true;
      return std::nullopt;
    }
    failed_ = false;
    Acceleration a = read.take();
    // readIioAccelerometer() leaves the time at 0; the caller's clock time is filled in here.
    a.timestamp = now;
    return a;
  }

 private:
  std::string dir_;
  bool failed_ = false;  // logged once until a reading works again
};

std::optional<std::string> readText(const std::string& path) {
  // A file that cannot be opened gives nullopt, an empty one an empty string; the mount matrix
  // lookup relies on the difference.
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A number that fills the file (blanks around it allowed).
std::optional<double> readNumber(const std::string& path) {
  const auto text = readText(path);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  double value = 0;
  std::string rest;
  // The second read must fail: "12" with a line end is a number, "12 3" is not.
  if (!(in >> value) || (in >> rest) || !std::isfinite(value)) return std::nullopt;
  return value;
}

using Matrix = std::array<std::array<double, 3>, 3>;

// "a, b, c; d, e, f; g, h, i", rows first.
std::optional<Matrix> parseMatrix(std::string text) {
  // Commas and semicolons both become blanks, so only the count and order of the nine numbers
  // matter, not which separator stands where.
  for (char& c : text)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream in(text);
  Matrix m{};
  for (auto& row : m)
    for (double& value : row)
      if (!(in >> value) || !std::isfinite(value)) return std::nullopt;
  std::string rest;
  if (in >> rest) return std::nullopt;
  return m;
}

}  // namespace

foundation::Result<Acceleration> readIioAccelerometer(const std::string& dir) {
  using R = foundation::Result<Acceleration>;
  const auto file = [&dir](const std::string& name) { return dir + "/" + name; };
  // A value of the axis's own attribute, else the one shared by the three axes.
  const auto attribute = [&](const char* axis, const char* what) {
    // The axis's own file wins over the shared one, for example in_accel_x_scale over
    // in_accel_scale.
    auto own = readNumber(file(std::string("in_accel_") + axis + "_" + what));
    return own ? own : readNumber(file(std::string("in_accel_") + what));
  };
  std::array<double, 3> sensor{};
  const char* axes[] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    const auto raw = readNumber(file(std::string("in_accel_") + axes[i] + "_raw"));
    if (!raw) return R::failure("no readable in_accel_" + std::string(axes[i]) + "_raw in \"" + dir + "\"");
    const auto scale = attribute(axes[i], "scale");
    if (!scale) return R::failure("no readable scale of the " + std::string(axes[i]) + " axis in \"" + dir + "\"");
    // The offset is in raw units, so it is added before scaling: raw 1000, offset 24 and scale
    // 0.01 give 10.24 m/s^2. A missing offset counts as 0, whereas a missing scale is a failure.
    sensor[i] = (*raw + attribute(axes[i], "offset").value_or(0)) * *scale;
  }
  // Without a matrix file the sensor's axes are taken as the device's own.
  Matrix mount{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (const char* name : {"in_accel_mount_matrix", "mount_matrix", "in_mount_matrix"}) {
    const auto text = readText(file(name));
    if (!text) continue;
    const auto parsed = parseMatrix(*text);
    // The first file that opens decides. If its text is no matrix the reading fails, instead of
    // trying the next name or falling back to the identity.
    if (!parsed) return R::failure(std::string("unreadable ") + name + " in \"" + dir + "\"");
    mount = *parsed;
    break;
  }
  std::array<double, 3> device{};
  for (int i = 0; i < 3; ++i) device[i] = mount[i][0] * sensor[0] + mount[i][1] * sensor[1] + mount[i][2] * sensor[2];
  // Negated because IIO reports gravity as pointing up: 9.80665 on z, lying face up, becomes -1.
  return Acceleration{0, -device[0] / kStandardGravity, -device[1] / kStandardGravity, -device[2] / kStandardGravity};
}

Accelerometer::Accelerometer() {
  const char* env = std::getenv("KAPP_ACCELEROMETER");
  // A failed configure() leaves source_ as it was, here still null, so the fallback has to be set
  // explicitly.
  if (!configure(env ? env : "")) {
    FOUNDATION_LOG("accelerometer: setting \"%s\" not understood; level as the device is held", env ? env : "");
    source_ = std::make_shared<SyntheticSource>();
  }
}

std::shared_ptr<Accelerometer> Accelerometer::sharedAccelerometer() {
  // The constructor is private, so std::make_shared could not call it; the lambda, written inside
  // a member, can.
  return foundation::sharedObject<Accelerometer>([] { return std::shared_ptr<Accelerometer>(new Accelerometer()); });
}

foundation::Result<std::shared_ptr<AccelerationSource>> Accelerometer::makeSource(std::string_view setting) {
  using R = foundation::Result<std::shared_ptr<AccelerationSource>>;
  const std::string s(setting);
  if (s.empty() || s == "synthetic") return R(std::make_shared<SyntheticSource>());
  if (s == "none") return R(std::make_shared<NoSource>());
  // 7 is the length of "script:", and a bare prefix without a file name is refused. The script is
  // parsed here, so a bad file fails at configuration and not at the first sample.
  if (s.rfind("script:", 0) == 0 && s.size() > 7) {
    auto steps = ScriptSource::parse(s.substr(7));
    if (!steps) return R::failure(steps.error());
    return R(std::make_shared<ScriptSource>(steps.take()));
  }
  if (s.rfind("iio:", 0) == 0 && s.size() > 4) return R(std::make_shared<IioSource>(s.substr(4)));
  return R::failure("unknown accelerometer \"" + s + "\"");
}

foundation::Status Accelerometer::configure(std::string_view setting) {
  auto source = makeSource(setting);
  // An unknown setting returns before source_ is touched, so the current source keeps working.
  if (!source) return foundation::Status::failure(source.error());
  source_ = source.take();
  return foundation::Status::success();
}

void Accelerometer::setSource(std::shared_ptr<AccelerationSource> source) {
  // A null source becomes one that gives no readings.
  source_ = source ? std::move(source) : std::make_shared<NoSource>();
}

void Accelerometer::hold(double x, double y, double z) { source_ = std::make_shared<FixedSource>(x, y, z); }

void Accelerometer::setDelegate(std::weak_ptr<AccelerometerDelegate> delegate) {
  delegate_ = std::move(delegate);
  // True for an empty pointer as well as for a delegate already destroyed; either way the waiting
  // tick is cancelled.
  if (delegate_.expired()) {
    foundation::RunLoop::main().cancel(pending_);
    pending_ = {};
    return;
  }
  schedule();
}

void Accelerometer::setUpdateInterval(double seconds) {
  // Zero, negative, infinite and NaN values fall back to the default. A tick already scheduled
  // keeps its time; the new interval counts from the next one.
  interval_ = seconds > 0 && std::isfinite(seconds) ? seconds : kDefaultUpdateInterval;
}

void Accelerometer::schedule() {
  // A pending update keeps its time, so that setting the delegate again does not hold samples back.
  if (foundation::RunLoop::main().isPending(pending_)) return;
  pending_ = foundation::RunLoop::main().after(
      interval_, [this] { tick(); }, this, kUpdateCall);
}

void Accelerometer::tick() {
  // This call has fired, so its handle is dropped before the delegate runs. If the delegate calls
  // setDelegate() from its callback, that may schedule the next tick, and schedule() below then
  // adds no second one.
  pending_ = {};
  if (delegate_.expired()) return;
  if (source_)
    if (const auto sample = source_->reading(clockNow())) deliver(*sample);
  // Checked again because the callback may have removed or destroyed the delegate. Ticks go on
  // even when the source had no reading, as a script may start later.
  if (!delegate_.expired()) schedule();
}

void Accelerometer::inject(double x, double y, double z) { deliver({clockNow(), x, y, z}); }

void Accelerometer::deliver(const Acceleration& sample) {
  if (!isFinite(sample)) return;
  // The locked pointer keeps the delegate alive until its callback returns.
  if (const auto delegate = delegate_.lock()) delegate->accelerometerDidAccelerate(*this, sample);
}

void Accelerometer::resetForTesting() {
  // Clearing the delegate also cancels the pending tick, so no sample from before the reset
  // arrives later. The environment variable is then read afresh.
  setDelegate({});
  interval_ = kDefaultUpdateInterval;
  const char* env = std::getenv("KAPP_ACCELEROMETER");
  if (!configure(env ? env : "")) source_ = std::make_shared<SyntheticSource>();
}

}  // namespace media
