/*
 * Starts a headless Chromium on a pair of pipes and exchanges NUL-terminated JSON messages with
 * it, one command at a time. start() spawns the browser, creates a page and attaches to it; the
 * session id it gets back is then added to the page commands. Scripts, navigation and screenshots
 * go through call() to send(), which writes a command and reads messages until the reply with its
 * id turns up. Bytes read beyond one message wait in a buffer for the next read.
 */
#include "support/ChromiumPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Gathers six bits per character and emits a byte whenever eight are there. For "TWFu", T (19) and
// W (22) make 1238 in 12 bits; shifted right by 4 that is 77, 'M', and the 4 bits left over begin
// the next byte. Characters outside the alphabet, such as '=' padding, are passed over.
std::string decodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    const auto at = alphabet.find(c);
    if (at == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> ChromiumPipe::browserPath() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

ChromiumPipe::~ChromiumPipe() {
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Up to 50 waits of 100 ms give the browser about five seconds to end by itself.
    for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(100000);
    // If the loop has already reaped the browser, waitpid gives -1 here, not 0, and no second kill
    // is sent.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
}

bool ChromiumPipe::start(const std::string& profileFolder, int width, int height) {
  const auto browser = browserPath();
  if (!browser) {
    error_ = "no browser installed";
    return false;
  }
  int commands[2];
  int replies[2];
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
    error_ = "no pipes";
    return false;
  }
  std::filesystem::create_directories(profileFolder);
  std::vector<std::string> args = {*browser,
                                   "--headless=new",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profileFolder,
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-gpu",
                                   "--disable-extensions",
                                   "--mute-audio",
                                   "--autoplay-policy=no-user-gesture-required",
                                   "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser reads commands on 3 and writes replies on 4. The copies made here survive the
  // exec, while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  const int rc = posix_spawn(&pid_, browser->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(devnull);
  ::close(commands[0]);
  ::close(replies[1]);
  // Stored before the result is checked, so that the destructor closes both ends even when the
  // spawn failed.
  toBrowser_ = commands[1];
  fromBrowser_ = replies[0];
  if (rc != 0) {
    // Keeps the destructor from signalling or waiting for a process that was never started.
    pid_ = -1;
    error_ = "cannot start the browser";
    return false;
  }
  // These two commands go to the browser itself, as there is no page session yet.
  auto target = send("Target.createTarget", {{"url", "about:blank"}}, false, std::chrono::seconds(30));
  if (!target || !target->contains("targetId")) {
    error_ = "no page";
    return false;
  }
  // With "flatten" the page's messages travel on this same pipe, told apart by a top-level
  // "sessionId".
  auto attached = send("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}}, false,
                       std::chrono::seconds(20));
  if (!attached || !attached->contains("sessionId")) {
    error_ = "cannot attach to the page";
    return false;
  }
  sessionId_ = (*attached)["sessionId"].get<std::string>();
  call("Page.enable");
  call("Runtime.enable");
  // Fixes the page's viewport at the size asked for, with one image pixel per CSS pixel.
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  return true;
}

std::optional<nlohmann::json> ChromiumPipe::call(const std::string& method, nlohmann::json params,
                                                 std::chrono::milliseconds wait) {
  return send(method, std::move(params), true, wait);
}

std::optional<nlohmann::json> ChromiumPipe::send(const std::string& method, nlohmann::json params, bool toSession,
                                                 std::chrono::milliseconds wait) {
  if (toBrowser_ < 0) return std::nullopt;
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (toSession && !sessionId_.empty()) message["sessionId"] = sessionId_;
  std::string text = message.dump();
  text.push_back('\0');
  // A pipe may take only part of a long message, so the rest is written in further rounds.
  for (size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::write(toBrowser_, text.data() + sent, text.size() - sent);
    if (n <= 0) return std::nullopt;
    sent += static_cast<size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // One deadline covers all the messages read here, so a stream of events cannot prolong the wait.
  // A late reply to an earlier command has an older id and is dropped too.
  while (auto reply = readMessage(deadline)) {
    if (!reply->contains("id") || (*reply)["id"] != id) continue;  // an event, or another reply
    if (reply->contains("error")) {
      error_ = (*reply)["error"].dump();
      return std::nullopt;
    }
    return reply->value("result", nlohmann::json::object());
  }
  error_ = "no reply to " + method;
  return std::nullopt;
}

std::optional<nlohmann::json> ChromiumPipe::readMessage(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Buffered messages come first, before the deadline is looked at. One read may bring several
    // messages or a part of one: "A\0B" yields A and leaves "B" until its NUL arrives.
    const auto end = pending_.find('\0');
    if (end != std::string::npos) {
      const std::string text = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Parsing without exceptions: malformed text is discarded and the next message tried.
      auto parsed = nlohmann::json::parse(text, nullptr, false);
      if (parsed.is_discarded()) continue;
      return parsed;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fromBrowser_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<nlohmann::json> ChromiumPipe::evaluate(const std::string& expression) {
  auto result = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!result || result->contains("exceptionDetails") || !result->contains("result")) return std::nullopt;
  // A script giving undefined has no "value" in its reply and comes back as JSON null, unlike
  // nullopt, which stands for a failure.
  return (*result)["result"].value("value", nlohmann::json());
}

bool ChromiumPipe::waitFor(const std::string& expression, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = evaluate(expression);
    // Only a real boolean true counts, not a truthy value such as 1. A failed evaluation is simply
    // tried again.
    if (value && value->is_boolean() && value->get<bool>()) return true;
    ::usleep(100000);
  }
  return false;
}

bool ChromiumPipe::navigate(const std::string& url) {
  if (!call("Page.navigate", {{"url", url}})) return false;
  return waitFor("document.readyState === 'complete' && location.href === " + nlohmann::json(url).dump());
}

bool ChromiumPipe::screenshot(const std::string& path) {
  auto shot = call("Page.captureScreenshot", {{"format", "png"}});
  // The image arrives as base64 text inside the JSON reply.
  if (!shot || !shot->contains("data")) return false;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << decodeBase64((*shot)["data"].get<std::string>());
  return static_cast<bool>(out);
}

}  // namespace testsupport
