#pragma once

#include <compare>
#include <cstdint>
#include <string>

// Media time: a rational number of seconds, value / timescale, as sample timestamps and frame
// durations carry it. Exact for the rates that matter (1/600 s divides every common video frame
// rate; audio counts samples at its own rate), so sums of frame durations never drift.
//
// An invalid time (default-constructed, or the result of arithmetic on an invalid time) stands
// for "no time": it compares equal only to another invalid time and below every valid one.

namespace media {

class MediaTime {
 public:
  constexpr MediaTime() = default;
  // A timescale of 0 or less gives an invalid time.
  constexpr MediaTime(std::int64_t value, std::int32_t timescale)
      : value_(value), timescale_(timescale > 0 ? timescale : 0), valid_(timescale > 0) {}

  static constexpr MediaTime invalid() { return MediaTime(); }
  static constexpr MediaTime zero() { return MediaTime(0, 1); }
  // `seconds` rounded to the nearest tick of `timescale`; NaN, infinities and out-of-range
  // values give an invalid time.
  static MediaTime withSeconds(double seconds, std::int32_t timescale);

  constexpr bool isValid() const { return valid_; }
  constexpr std::int64_t value() const { return value_; }
  constexpr std::int32_t timescale() const { return timescale_; }
  // 0 for an invalid time.
  double seconds() const;

  // The same instant in another timescale, rounded to the nearest tick (halves away from 0).
  MediaTime convertScale(std::int32_t timescale) const;

  // Sums and differences are exact in the least common multiple of the two timescales when it
  // fits in 32 bits, else in the larger timescale (rounded). Invalid in, invalid out.
  friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
  friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
  MediaTime& operator+=(const MediaTime& other) { return *this = *this + other; }
  MediaTime& operator-=(const MediaTime& other) { return *this = *this - other; }
  // Multiplies the value; the timescale stays.
  friend MediaTime operator*(const MediaTime& a, std::int64_t factor);

  // Compares the instants exactly, whatever the timescales.
  friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
  friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

  // "40/600" or "invalid", for logs and test messages.
  std::string description() const;

 private:
  std::int64_t value_ = 0;
  std::int32_t timescale_ = 0;
  bool valid_ = false;
};

}  // namespace media
