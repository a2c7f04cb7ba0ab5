/*
 * Packs printf-style variadic arguments into a va_list and forwards them to foundation::vlog with
 * the caller's position.
 */
#include "KNSGlobalLog.h"

#include <cstdarg>

#include "platform/foundation/Log.h"

void KNSGlobalLog::logFile(const char* file, int lineNumber, const char* format, ...) {
  va_list args;
  va_start(args, format);
  foundation::vlog(file, lineNumber, format, args);
  va_end(args);
}

// vlog receives nothing that tells this entry from logFile.
void KNSGlobalLog::logNetFile(const char* file, int lineNumber, const char* format, ...) {
  va_list args;
  va_start(args, format);
  foundation::vlog(file, lineNumber, format, args);
  va_end(args);
}
