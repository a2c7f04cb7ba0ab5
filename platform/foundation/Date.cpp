#include "platform/foundation/Date.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <ctime>

#include "platform/foundation/Clock.h"

namespace foundation {

namespace {

std::atomic<Date::NowSource> g_nowSource{nullptr};

}  // namespace

void Date::setNowSource(NowSource source) { g_nowSource.store(source, std::memory_order_release); }

Date Date::now() {
  NowSource source = g_nowSource.load(std::memory_order_acquire);
  return source ? fromUnix(source()) : Clock::current()->date();
}

std::string Date::description() const {
  double unix = std::floor(toUnix());
  // time_t covers every date a plist can hold; a non-finite or absurd value prints as the epoch.
  if (!std::isfinite(unix) || std::fabs(unix) > 1e15) unix = 0.0;
  const auto seconds = static_cast<std::time_t>(unix);
  std::tm parts{};
  if (!gmtime_r(&seconds, &parts)) return "1970-01-01 00:00:00 +0000";
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} +0000", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace foundation
