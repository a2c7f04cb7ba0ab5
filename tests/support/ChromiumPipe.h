#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace testsupport {

// Headless Chromium driven over its DevTools pipe: commands go as NUL-terminated JSON on the
// browser's fd 3, replies and events come back on its fd 4. One page (target) per object.
class ChromiumPipe {
 public:
  // The browser binary, or nullopt when none is installed.
  static std::optional<std::string> browserPath();

  ChromiumPipe() = default;
  ~ChromiumPipe();
  ChromiumPipe(const ChromiumPipe&) = delete;
  ChromiumPipe& operator=(const ChromiumPipe&) = delete;

  // Starts the browser with a profile in `profileFolder` and opens one blank page of the size
  // given. False (with the reason in lastError()) when anything fails.
  bool start(const std::string& profileFolder, int width = 1024, int height = 768);

  // A command to the page's session; its "result", or nullopt on an error reply or after the wait.
  std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                                     std::chrono::milliseconds wait = std::chrono::seconds(20));
  // Evaluates a script in the page, awaiting a promise it returns; the value, or nullopt.
  std::optional<nlohmann::json> evaluate(const std::string& expression);
  // Evaluates `expression` every 100 ms until it gives true, for at most `wait`.
  bool waitFor(const std::string& expression, std::chrono::milliseconds wait = std::chrono::seconds(20));
  bool navigate(const std::string& url);
  // The page as PNG, written to `path`.
  bool screenshot(const std::string& path);

  const std::string& lastError() const { return error_; }

 private:
  std::optional<nlohmann::json> send(const std::string& method, nlohmann::json params, bool toSession,
                                     std::chrono::milliseconds wait);
  std::optional<nlohmann::json> readMessage(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string sessionId_;
  std::string pending_;
  std::string error_;
};

}  // namespace testsupport
