#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The way back from the user's browser: a URL scheme of the application's own, registered with
// the desktop, whose URLs reach the web view that handed a sign-in to the browser.
//
// registerScheme writes a hidden desktop entry into $XDG_DATA_HOME/applications (default
// ~/.local/share) that names the scheme's MIME type and runs the opener program (quib-open-url)
// with the URL, makes it the scheme's default with xdg-mime, and listens on a Unix socket in the
// private runtime folder. The opener connects there and writes one URL (at most kMaxURLBytes);
// a peer of another user is refused before anything is read. URLs of a registered scheme go, on
// the main run loop, to every web view that waits for its browser (WebView::offerReturnedURL).
// Programs are started with posix_spawn, each argument an argv entry of its own, never a shell.

namespace ui {

class WebView;

// The desktop's opener of files and URLs, looked up on PATH.
inline constexpr const char* kBrowserOpener = "xdg-open";
inline constexpr const char* kMimeTool = "xdg-mime";

// Starts argv[0] (looked up on PATH) with the rest as its arguments and reaps it on a thread of
// its own; false when it could not be started. Tests replace it (setSpawner).
bool spawnDetached(const std::vector<std::string>& argv);

class URLSchemeHandoff {
 public:
  static constexpr size_t kMaxURLBytes = 8 * 1024;
  static constexpr const char* kSocketName = "open-url.sock";

  static URLSchemeHandoff& shared();

  // $XDG_RUNTIME_DIR/quibcam, made 0700 if missing; nullopt when there is no runtime folder, or
  // the folder is not a directory of this user's that only this user can enter.
  static std::optional<std::string> runtimeFolder();
  static std::optional<std::string> socketPath();

  // Registers `scheme` ("r382share") with `openerProgram` (an absolute path) as its handler and
  // starts listening; false when the entry could not be written or the socket not opened.
  bool registerScheme(const std::string& scheme, const std::string& openerProgram);
  bool isRegistered(const std::string& scheme) const;
  // Stops listening and forgets the schemes (tests; the desktop entry stays).
  void stop();

  // The opener's side: writes `url` to the socket of the application; false when nobody listens.
  static bool sendURL(const std::string& url);

  // For WebView: a view that now waits for its browser.
  void addWaitingView(const std::shared_ptr<WebView>& view);
  // A URL that arrived, on the main run loop: offered to the waiting views when its scheme is
  // registered. Returns how many views it was offered to.
  int deliver(const std::string& url);

  // Replaces the program starter (xdg-open, xdg-mime), for tests; none: spawnDetached's own.
  using Spawner = std::function<bool(const std::vector<std::string>& argv)>;
  static void setSpawner(Spawner spawner);

  ~URLSchemeHandoff();

 private:
  URLSchemeHandoff() = default;
  bool listen();
  void serve(int listener, int wake);

  mutable std::mutex mutex_;
  std::set<std::string> schemes_;
  std::vector<std::weak_ptr<WebView>> waiting_;
  std::thread thread_;
  int wakePipe_[2] = {-1, -1};
  std::string socketPath_;
};

}  // namespace ui
