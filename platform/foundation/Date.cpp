#include "platform/foundation/Date.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace foundation {

namespace {

std::atomic<Date::NowSource> g_nowSource{nullptr};

double systemUnixSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Date::setNowSource(NowSource source) { g_nowSource.store(source, std::memory_order_release); }

Date Date::now() {
  NowSource source = g_nowSource.load(std::memory_order_acquire);
  return fromUnix(source ? source() : systemUnixSeconds());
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
