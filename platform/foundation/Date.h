#pragma once

#include <compare>
#include <string>

namespace foundation {

// A point in time as the property-list world counts it: seconds since the reference date,
// 2001-01-01 00:00:00 UTC. Plain value; the platform's dates carry no time zone.
class Date {
 public:
  // Unix seconds of the reference date.
  static constexpr double kReferenceUnixSeconds = 978307200.0;

  // now() reads the date of the process clock (Clock::current(), the clock the main run loop
  // turns on): the system's date on a real clock, and on a virtual clock that clock's time
  // counted from its date epoch, so moving virtual time moves the dates by as much. A source
  // set here, as Unix seconds, is read instead (a test that pins the date); nullptr goes back
  // to the clock.
  using NowSource = double (*)();
  static void setNowSource(NowSource source);

  constexpr Date() = default;
  constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

  static Date now();
  static constexpr Date fromUnix(double unixSeconds) { return Date(unixSeconds - kReferenceUnixSeconds); }
  static constexpr Date fromReference(double seconds) { return Date(seconds); }

  constexpr double toUnix() const { return seconds_ + kReferenceUnixSeconds; }
  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  // Seconds from `other` to this date (positive when this date is later).
  constexpr double timeIntervalSinceDate(const Date& other) const { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  // "2001-01-01 00:00:00 +0000": the date's text form, always in UTC, whole seconds.
  std::string description() const;

  constexpr auto operator<=>(const Date&) const = default;

 private:
  double seconds_ = 0.0;
};

}  // namespace foundation
