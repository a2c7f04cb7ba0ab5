/*
 * Does the arithmetic, rounding and ordering of rational times. Sums and differences first bring
 * both operands to one timescale through commonTimescale and convertScale, and rescale does the
 * rounding there. Comparison skips that step and cross-multiplies, so it never rounds.
 */
#include "platform/media/MediaTime.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace media {

namespace {

__extension__ typedef __int128 Int128;  // exact products of 64-bit values

// a * b / c rounded to nearest (halves away from zero), through a 128-bit product.
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) {
  // Callers pass a positive c. Adding half before the truncating division rounds: 1/3 s in halves
  // is (1 * 2 + 1) / 3 = 1. For negative products half is subtracted, so -1/2 s in whole seconds
  // gives (-1 - 1) / 2 = -1.
  Int128 product = static_cast<Int128>(a) * b;
  Int128 half = c / 2;
  Int128 q = product >= 0 ? (product + half) / c : (product - half) / c;
  // A result beyond 64 bits sticks at the nearest limit instead of wrapping.
  if (q > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (q < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
  // Two positive 32-bit values have a multiple below 2^62, so this cannot overflow. Timescales 24
  // and 30 give 120, and 1/24 + 1/30 becomes 5/120 + 4/120 = 9/120.
  const std::int64_t lcm = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
  if (lcm <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(lcm);
  return a > b ? a : b;
}

}  // namespace

MediaTime MediaTime::withSeconds(double seconds, std::int32_t timescale) {
  if (timescale <= 0 || !std::isfinite(seconds)) return invalid();
  const double ticks = std::round(seconds * timescale);
  // Just under 2^63, about 9.22e18, so the cast below stays defined; a product that overflowed to
  // infinity is caught here too.
  if (std::fabs(ticks) >= 9.2e18) return invalid();
  return MediaTime(static_cast<std::int64_t>(ticks), timescale);
}

double MediaTime::seconds() const {
  return valid_ ? static_cast<double>(value_) / static_cast<double>(timescale_) : 0.0;
}

MediaTime MediaTime::convertScale(std::int32_t timescale) const {
  if (!valid_ || timescale <= 0) return invalid();
  if (timescale == timescale_) return *this;
  return MediaTime(rescale(value_, timescale, timescale_), timescale);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
  if (!a.valid_ || !b.valid_) return MediaTime::invalid();
  const std::int32_t scale = commonTimescale(a.timescale_, b.timescale_);
  return MediaTime(a.convertScale(scale).value_ + b.convertScale(scale).value_, scale);
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
  if (!a.valid_ || !b.valid_) return MediaTime::invalid();
  const std::int32_t scale = commonTimescale(a.timescale_, b.timescale_);
  return MediaTime(a.convertScale(scale).value_ - b.convertScale(scale).value_, scale);
}

MediaTime operator*(const MediaTime& a, std::int64_t factor) {
  if (!a.valid_) return MediaTime::invalid();
  return MediaTime(a.value_ * factor, a.timescale_);
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
  // False orders before true, which puts an invalid time below a valid one and makes two invalid
  // times equal.
  if (!a.valid_ || !b.valid_) return a.valid_ <=> b.valid_;
  // Cross-multiplied in 128 bits: exact for any pair.
  const Int128 left = static_cast<Int128>(a.value_) * b.timescale_;
  const Int128 right = static_cast<Int128>(b.value_) * a.timescale_;
  if (left < right) return std::strong_ordering::less;
  if (left > right) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

// The fraction is printed as stored, not reduced, so equal times can read differently.
std::string MediaTime::description() const {
  return valid_ ? fmt::format("{}/{}", value_, timescale_) : std::string("invalid");
}

}  // namespace media
