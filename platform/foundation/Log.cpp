/*
 * Formats log lines and hands them to stderr, to the live LogCapture objects, or to both. log()
 * wraps vlog(), which first checks the route and the number of captures, so that an unheard line
 * costs no formatting. One registry mutex guards both the list of captures and the lines stored in
 * each, so a capture can be read while other threads log.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace foundation {
namespace {

LogRoute routeFromEnvironment() {
  const char* value = std::getenv("KAPP_LOG");
  return (value != nullptr && std::strcmp(value, "stderr") == 0) ? LogRoute::Stderr : LogRoute::None;
}

std::atomic<LogRoute>& routeSlot() {
  // The environment is read once, at the first use; later changes come only through setLogRoute().
  static std::atomic<LogRoute> route{routeFromEnvironment()};
  return route;
}

// Leaked on purpose: threads may still log while static objects are being destroyed at exit.
struct CaptureRegistry {
  std::mutex mutex;
  std::vector<LogCapture*> captures;
  // Follows the size of the list, so vlog() can test for listeners without taking the mutex.
  std::atomic<int> count{0};
};

CaptureRegistry& registry() {
  static auto* instance = new CaptureRegistry;
  return *instance;
}

std::string format(const char* fmt, va_list args) {
  char small[512];
  va_list copy;
  // vsnprintf uses up the list it is given, and args is needed again for a text that does not fit.
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (length < 0) return std::string("(unformattable log line: ") + fmt + ")";
  // The length excludes the terminator: 511 characters fit in the buffer, 512 take the second pass
  // with a string of 513.
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

LogRoute logRoute() { return routeSlot().load(); }

void setLogRoute(LogRoute route) { routeSlot().store(route); }

void log(const char* file, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vlog(file, line, fmt, args);
  va_end(args);
}

void vlog(const char* file, int line, const char* fmt, va_list args) {
  const bool toStderr = logRoute() == LogRoute::Stderr;
  CaptureRegistry& captures = registry();
  if (!toStderr && captures.count.load() == 0) return;  // the usual case: nothing is listening

  std::string message = format(fmt != nullptr ? fmt : "(null)", args);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  if (file == nullptr) file = "";

  if (toStderr) {
    static std::mutex stderrMutex;  // whole lines, never interleaved
    std::lock_guard guard(stderrMutex);
    std::fprintf(stderr, "%s:%d: %s\n", baseName(file), line, message.c_str());
  }
  std::lock_guard guard(captures.mutex);
  // A capture cannot go away during this loop, since its destructor needs the same mutex. It
  // stores the path as given, while stderr shows only the file name.
  for (LogCapture* capture : captures.captures) capture->lines_.push_back({file, line, message});
}

LogCapture::LogCapture() {
  CaptureRegistry& captures = registry();
  std::lock_guard guard(captures.mutex);
  captures.captures.push_back(this);
  captures.count.fetch_add(1);
}

LogCapture::~LogCapture() {
  CaptureRegistry& captures = registry();
  std::lock_guard guard(captures.mutex);
  std::erase(captures.captures, this);
  captures.count.fetch_sub(1);
}

// Returns a copy, so the caller can walk it without the lock while new lines arrive.
std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard guard(registry().mutex);
  return lines_;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard guard(registry().mutex);
  std::vector<std::string> result;
  result.reserve(lines_.size());
  for (const LogLine& entry : lines_) result.push_back(entry.message);
  return result;
}

bool LogCapture::contains(const std::string& text) const {
  std::lock_guard guard(registry().mutex);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const LogLine& entry) { return entry.message.find(text) != std::string::npos; });
}

void LogCapture::clear() {
  std::lock_guard guard(registry().mutex);
  lines_.clear();
}

}  // namespace foundation
