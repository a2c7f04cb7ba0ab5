#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// The application's diagnostics sink.
//
// Formats are printf-style, because that is how the system's own log calls are written
// ("Failed to link program: %d"). The compiler checks every call against its arguments, and the
// text is built with vsnprintf into a buffer that grows as needed, so a long message is never cut
// or overrun.
//
// By default lines go nowhere (the shipped configuration writes no diagnostics). Setting the
// environment variable KAPP_LOG=stderr routes them to standard error; tests record them with a
// LogCapture. Never pass a key, token or passphrase as an argument.

namespace foundation {

enum class LogRoute { None, Stderr };

// The route starts as the environment says (read on first use) and can be changed at run time.
LogRoute logRoute();
void setLogRoute(LogRoute route);

void log(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void vlog(const char* file, int line, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

struct LogLine {
  std::string file;  // as passed, usually __FILE__
  int line = 0;
  std::string message;  // formatted, without a trailing newline
};

// Records every line logged on any thread while it is alive, whatever the route. Captures may
// nest; each records all lines made during its life.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> messages() const;
  // True when some recorded message contains `text`.
  bool contains(const std::string& text) const;
  void clear();

 private:
  friend void vlog(const char*, int, const char*, va_list);
  std::vector<LogLine> lines_;  // guarded by the capture registry's mutex
};

}  // namespace foundation

// Logs with the caller's file and line.
#define FOUNDATION_LOG(...) ::foundation::log(__FILE__, __LINE__, __VA_ARGS__)
