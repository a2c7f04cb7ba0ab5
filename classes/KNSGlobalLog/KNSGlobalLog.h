#pragma once

// The diagnostics entries of the whole system. Callers pass their source file and line with a
// printf-style format. The shipped configuration writes nothing; the platform's log setting
// (KAPP_LOG) can route the lines somewhere while developing. Never pass a key, token or
// passphrase as an argument.
class KNSGlobalLog {
 public:
  static void logFile(const char* file, int lineNumber, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The entry of the service client hub.
  static void logNetFile(const char* file, int lineNumber, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
};

#define KLOG(...) KNSGlobalLog::logFile(__FILE__, __LINE__, __VA_ARGS__)
#define KNETLOG(...) KNSGlobalLog::logNetFile(__FILE__, __LINE__, __VA_ARGS__)
