/*
 * Takes URLs handed back by another process over a Unix socket and offers them to waiting web
 * views. registerScheme() writes a desktop entry naming the opener program, asks the MIME tool to
 * make it the default, starts listening and records the scheme. The thread in serve() reads one
 * URL per connection and posts it to the main run loop, where deliver() offers it to the views.
 * sendURL() is the sending end and finds the socket through the same socketPath(). mutex_ guards
 * the schemes and the waiting views.
 */
#include "platform/ui/URLSchemeHandoff.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/WebView.h"

extern char** environ;

namespace ui {

namespace {

constexpr const char* kAppFolder = "quibcam";
// How long a connected opener may take to write its URL.
constexpr int kReadTimeoutMilliseconds = 2000;

std::mutex& spawnerMutex() {
  // Allocated once and never freed, so a call made while static objects are being destroyed still
  // finds it.
  static auto* mutex = new std::mutex();
  return *mutex;
}

URLSchemeHandoff::Spawner& spawnerSlot() {
  static auto* spawner = new URLSchemeHandoff::Spawner();
  return *spawner;
}

// A desktop entry's Exec argument: quoted, with the characters the quoting rules reserve
// escaped, then the backslashes doubled once more for the entry's string value.
std::string execArgument(const std::string& path) {
  // The path /opt/a$b becomes "/opt/a\$b" after the first pass and "/opt/a\\$b" after the second.
  std::string quoted = "\"";
  for (char ch : path) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  quoted += '"';
  std::string out;
  for (char ch : quoted) {
    if (ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

bool validScheme(const std::string& scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  // The loop looks at the first character again, so an upper-case initial is refused too. The
  // narrow alphabet keeps slashes, semicolons and line breaks out of the file name and entry that
  // registerScheme() builds from the scheme.
  for (char ch : scheme)
    if (!std::islower(static_cast<unsigned char>(ch)) && !std::isdigit(static_cast<unsigned char>(ch)) && ch != '+' &&
        ch != '-' && ch != '.')
      return false;
  return true;
}

bool makeFolders(const std::string& path) {
  // Starts at 1 to skip the leading slash, then creates each prefix in turn: /a/b makes /a and
  // then /a/b. A prefix that already exists counts as made.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool sameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // The kernel supplies these credentials, not the peer. A failed or short answer counts as
  // another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) return false;
  return peer.uid == ::geteuid();
}

// The URL a connection writes: everything up to its end, or nullopt when it is too long, too
// slow or not text on one line.
std::optional<std::string> readURL(int fd) {
  std::string url;
  char buffer[1024];
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, kReadTimeoutMilliseconds) <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    url.append(buffer, static_cast<size_t>(n));
    // The extra byte leaves room for the newline removed below, and the exact limit is tested
    // after that. Testing inside the loop keeps an endless writer from growing the string without
    // bound.
    if (url.size() > URLSchemeHandoff::kMaxURLBytes + 1) return std::nullopt;
  }
  if (!url.empty() && url.back() == '\n') url.pop_back();
  if (url.empty() || url.size() > URLSchemeHandoff::kMaxURLBytes) return std::nullopt;
  // Unsigned matters: where char is signed, bytes from 0x80 up would be negative and fail the test
  // for control characters.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return url;
}

}  // namespace

bool spawnDetached(const std::vector<std::string>& argv) {
  URLSchemeHandoff::Spawner spawner;
  {
    // The spawner is copied under the lock and called after its release, so it may call
    // setSpawner() itself without a deadlock.
    std::lock_guard<std::mutex> lock(spawnerMutex());
    spawner = spawnerSlot();
  }
  if (spawner) return spawner(argv);
  if (argv.empty()) return false;
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  // The pointers refer into args, which must stay unchanged until the spawn call returns; the list
  // ends with a null, as argv requires.
  for (auto& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, pointers.data(), environ); error != 0) {
    FOUNDATION_LOG("cannot start %s: %s", args[0].c_str(), std::strerror(error));
    return false;
  }
  // An ended child stays a zombie until someone waits for it, and this thread does so without
  // holding up the caller. The exit status is dropped, so true means started, not succeeded.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

URLSchemeHandoff& URLSchemeHandoff::shared() {
  static auto* handoff = new URLSchemeHandoff();  // lives for the run, like its thread
  return *handoff;
}

URLSchemeHandoff::~URLSchemeHandoff() { stop(); }

// An empty spawner restores the real process start, since spawnDetached() tests for one.
void URLSchemeHandoff::setSpawner(Spawner spawner) {
  std::lock_guard<std::mutex> lock(spawnerMutex());
  spawnerSlot() = std::move(spawner);
}

std::optional<std::string> URLSchemeHandoff::runtimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  const std::string folder = std::string(runtime) + "/" + kAppFolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  // mkdir also passes when the name already exists, so its kind and owner are checked here. lstat
  // does not follow a symbolic link, so a link under this name is refused.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
  // A folder that already existed keeps its old mode, so access for group and others is taken away
  // here.
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

std::optional<std::string> URLSchemeHandoff::socketPath() {
  auto folder = runtimeFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + kSocketName;
}

bool URLSchemeHandoff::registerScheme(const std::string& scheme, const std::string& openerProgram) {
  if (!validScheme(scheme) || openerProgram.empty() || openerProgram[0] != '/') return false;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::string data;
  // A relative or empty value is ignored in favour of the default folder under HOME.
  if (dataHome && dataHome[0] == '/') {
    data = dataHome;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    data = std::string(home) + "/.local/share";
  } else {
    return false;
  }
  const std::string folder = data + "/applications";
  const std::string entryName = std::string(kAppFolder) + "-" + scheme + ".desktop";
  if (!makeFolders(folder)) return false;
  const std::string entry = folder + "/" + entryName;
  // Written beside the entry and renamed over it, so a reader finds either the old entry or the
  // complete new one. The inner block closes the stream before the rename.
  const std::string temporary = entry + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Quib Movie App sign-in\n"
        << "NoDisplay=true\n"
        << "Exec=" << execArgument(openerProgram) << " %u\n"
        << "MimeType=x-scheme-handler/" << scheme << ";\n";
    if (!out.flush()) return false;
  }
  if (::rename(temporary.c_str(), entry.c_str()) != 0) return false;
  // Failing to start the tool is only logged, and the registration carries on.
  if (!spawnDetached({kMimeTool, "default", entryName, "x-scheme-handler/" + scheme}))
    FOUNDATION_LOG("URL scheme %s: %s is missing; the browser will not hand back", scheme.c_str(), kMimeTool);
  // Runs before mutex_ is taken, because listen() locks it too and a std::mutex cannot be locked
  // twice by one thread. The scheme is recorded only once listening has succeeded.
  if (!listen()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  schemes_.insert(scheme);
  return true;
}

bool URLSchemeHandoff::isRegistered(const std::string& scheme) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return schemes_.count(scheme) > 0;
}

bool URLSchemeHandoff::listen() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A joinable thread doubles as the sign that listening has begun, so registering a second scheme
  // reuses the socket.
  if (thread_.joinable()) return true;
  const auto path = socketPath();
  if (!path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy includes the terminating zero, so a path exactly as long as the array is refused as
  // well.
  if (path->size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  ::unlink(path->c_str());  // left by an earlier run; the folder is this user's alone
  // bind fails if the name exists, hence the unlink before it. The mode is narrowed before
  // listen(), so no connection is accepted under a wider one. The pipe comes last, which leaves
  // only the listener to close on failure.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path->c_str(), 0600) != 0 || ::listen(listener, 8) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(listener);
    return false;
  }
  socketPath_ = *path;
  const int wake = wakePipe_[0];
  thread_ = std::thread([this, listener, wake] { serve(listener, wake); });
  return true;
}

void URLSchemeHandoff::serve(int listener, int wake) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tested before the listener, so a stop request wins over a connection that is also waiting.
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::optional<std::string> url;
    // Connections are served one at a time, and nothing is read from a peer running as another
    // user.
    if (sameUser(connection)) url = readURL(connection);
    ::close(connection);
    // Moves the work to the main run loop with its own copy of the URL. The task holds a bare
    // pointer to this object, which shared() never destroys.
    if (url) foundation::RunLoop::main().post([this, url = *url] { deliver(url); });
  }
  ::close(listener);
}

void URLSchemeHandoff::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared even when no thread runs, so a URL already posted to the main loop finds no scheme
    // and deliver() drops it.
    schemes_.clear();
    if (!thread_.joinable()) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &byte, 1);
    // Moving the thread out makes a second stop() return early, and joining without the lock keeps
    // isRegistered() and deliver() from waiting on a read in progress.
    thread = std::move(thread_);
  }
  thread.join();
  // The pipe is closed only after the join, because serve() polls its read end until it leaves the
  // loop.
  std::lock_guard<std::mutex> lock(mutex_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  wakePipe_[0] = wakePipe_[1] = -1;
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  socketPath_.clear();
}

bool URLSchemeHandoff::sendURL(const std::string& url) {
  if (url.empty() || url.size() > kMaxURLBytes) return false;
  const auto path = socketPath();
  if (!path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path->size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  for (size_t written = 0; sent && written < url.size();) {
    // A send may take only part of the data, so the loop resumes at written. MSG_NOSIGNAL turns a
    // receiver that hung up into an error instead of a SIGPIPE. Closing the socket afterwards
    // marks the end of the URL for readURL().
    const ssize_t n = ::send(fd, url.data() + written, url.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    sent = n > 0;
    if (sent) written += static_cast<size_t>(n);
  }
  ::close(fd);
  return sent;
}

void URLSchemeHandoff::addWaitingView(const std::shared_ptr<WebView>& view) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops views that are gone and an earlier entry for this one, so a view added twice is still
  // offered a URL once.
  std::erase_if(waiting_, [&](const std::weak_ptr<WebView>& weak) {
    auto held = weak.lock();
    return !held || held == view;
  });
  waiting_.push_back(view);
}

int URLSchemeHandoff::deliver(const std::string& url) {
  const auto parts = net::parseURL(url);
  // Strong references are collected under the lock and used after its release: the views stay
  // alive during the offer and may call addWaitingView() without a deadlock.
  std::vector<std::shared_ptr<WebView>> views;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parts || !schemes_.count(parts->scheme)) return 0;
    for (const auto& weak : waiting_)
      if (auto view = weak.lock()) views.push_back(view);
  }
  int offered = 0;
  // The offer does not stop at the first view that accepts; the result counts those that did.
  for (const auto& view : views) offered += view->offerReturnedURL(url) ? 1 : 0;
  return offered;
}

}  // namespace ui
