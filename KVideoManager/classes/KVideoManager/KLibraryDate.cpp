/*
 * Formats a date as local-time text in whole seconds.
 */
#include "KLibraryDate.h"

#include <cmath>
#include <ctime>

#include "platform/foundation/StringFormat.h"

std::string libraryDateText(foundation::Date date) {
  // Rounds down before 1970 too: -0.5 becomes -1, where a plain cast would give 0.
  const double unix = std::floor(date.toUnix());
  const std::time_t seconds = static_cast<std::time_t>(unix);
  std::tm local{};
  if (!std::isfinite(unix) || !localtime_r(&seconds, &local)) return {};
  return foundation::stringWithFormat("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}
