/*
 * Works out where the application keeps its files, finds bundle resources, reports free space and
 * claims the home for one process. Explicit settings live in one mutex-guarded struct and win over
 * the environment, which is read afresh on each lookup that falls through to it. The paths for
 * documents, library, tmp and the lock file all build on rootPath(). That call takes the settings
 * mutex, which is not recursive, so callers here must not hold it at that moment.
 */
#include "platform/foundation/AppHome.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace foundation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstanceLockFile = ".instance.lock";

struct Settings {
  std::mutex mutex;
  std::optional<std::string> root;
  std::optional<std::string> resources;
  std::optional<std::uint64_t> freeSpace;
  // Lock files held by this process, by path, with their descriptors (never closed).
  std::map<std::string, int> instanceLocks;
};

Settings& settings() {
  static auto* s = new Settings;  // lives for the run; used from any thread until exit
  return *s;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset, so the next fallback applies.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string userHome() {
  if (auto home = environment("HOME")) return *home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // getpwuid_r returns 0 even when the user has no entry, so the found pointer is tested as well.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/tmp";
}

std::string defaultRoot() {
  if (auto home = environment("KAPP_HOME")) return *home;
  // XDG says a relative value is to be ignored.
  if (auto data = environment("XDG_DATA_HOME"); data && data->front() == '/') return *data + "/quibcam";
  return userHome() + "/.local/share/quibcam";
}

// Strips every trailing slash but keeps a lone one: "/data/app//" becomes "/data/app", while "/"
// stays "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ensureFolder(std::string path) {
  std::error_code ignored;
  fs::create_directories(path, ignored);  // a failure shows at the first file operation inside
  return path;
}

bool isSafeResourceName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  const fs::path path{std::string(name)};
  // Compares whole path components, so "a/../b" is refused while "a..b" passes.
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

std::optional<std::string> AppHome::setRoot(std::optional<std::string> path) {
  std::lock_guard lock(settings().mutex);
  if (path) path = withoutTrailingSlash(std::move(*path));
  return std::exchange(settings().root, std::move(path));
}

std::optional<std::string> AppHome::setResources(std::optional<std::string> path) {
  std::lock_guard lock(settings().mutex);
  if (path) path = withoutTrailingSlash(std::move(*path));
  return std::exchange(settings().resources, std::move(path));
}

// The mutex covers only the choice of root; the folder is created after it is released, so slow
// disk work does not hold up other callers.
std::string AppHome::rootPath() {
  std::string root;
  {
    std::lock_guard lock(settings().mutex);
    root = settings().root ? *settings().root : withoutTrailingSlash(defaultRoot());
  }
  return ensureFolder(std::move(root));
}

std::string AppHome::documentsPath() { return ensureFolder(rootPath() + "/Documents"); }

std::string AppHome::libraryPath() { return ensureFolder(rootPath() + "/Library"); }

std::string AppHome::tmpPath() { return ensureFolder(rootPath() + "/tmp"); }

std::string AppHome::resourcesPath() {
  std::lock_guard lock(settings().mutex);
  if (settings().resources) return *settings().resources;
  if (auto env = environment("KAPP_RESOURCES")) return withoutTrailingSlash(*env);
  return KAPP_DEFAULT_RESOURCES;
}

std::optional<std::string> AppHome::pathForResource(std::string_view name, std::string_view type) {
  if (!isSafeResourceName(name) || type.find('/') != std::string_view::npos) return std::nullopt;
  std::string file(name);
  // The dot is added only with a type: "icon" and "png" give "icon.png", "icon" and "" give
  // "icon".
  if (!type.empty()) file += "." + std::string(type);
  const fs::path root = resourcesPath();
  if (pathExists(root / file)) return (root / file).string();
  std::error_code error;
  std::vector<fs::path> folders;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop simply ends
  // and the search goes on with the folders found so far.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    if (it->is_directory(kindError)) folders.push_back(it->path());
  }
  // Directory iteration has no defined order, so sorting decides which folder wins when two hold
  // the same file.
  std::sort(folders.begin(), folders.end());
  for (const auto& folder : folders) {
    if (pathExists(folder / file)) return (folder / file).string();
  }
  return std::nullopt;
}

std::uint64_t AppHome::freeSpaceBytes() {
  {
    // The lock must end with this block, since rootPath() below takes the same mutex and would
    // deadlock.
    std::lock_guard lock(settings().mutex);
    if (settings().freeSpace) return *settings().freeSpace;
  }
  struct statvfs info {};
  if (statvfs(rootPath().c_str(), &info) != 0) return 0;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Both are widened first so the product is computed in 64 bits.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::optional<std::uint64_t> AppHome::setFreeSpaceOverride(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(settings().mutex);
  return std::exchange(settings().freeSpace, bytes);
}

std::string AppHome::instanceLockPath() { return rootPath() + "/" + kInstanceLockFile; }

Status AppHome::acquireInstanceLock() {
  // Resolved before the mutex is taken, because rootPath() locks it too; this also creates the
  // root that the lock file goes in.
  const std::string root = rootPath();
  const std::string path = root + "/" + kInstanceLockFile;
  std::lock_guard lock(settings().mutex);
  // flock treats a second open of the same file as a separate holder, even within one process, so
  // without this test a repeated call would be refused as another instance.
  if (settings().instanceLocks.count(path)) return Status::success();
  // O_CREAT without O_TRUNC: an existing lock file is opened as it is, never rewritten.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Status::failure(fmt::format("Cannot open the lock file of the home {}: {}", root, std::strerror(errno)));
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first because close() may overwrite errno, which both messages below depend on.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return Status::failure(
          fmt::format("Another instance of the application is using the home {}. Quit it first, or start this one "
                      "with another home (KAPP_HOME).",
                      root));
    }
    return Status::failure(fmt::format("Cannot lock the home {}: {}", root, std::strerror(error)));
  }
  // The descriptor is kept open on purpose: closing it would release the lock.
  settings().instanceLocks.emplace(path, fd);
  return Status::success();
}

}  // namespace foundation
