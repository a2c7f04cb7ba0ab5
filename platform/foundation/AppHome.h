#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation {

// The application's home on the file system: a root folder holding "Documents", "Library" and
// "tmp", and beside it the read-only resources folder (the bundle).
//
// The root is, in order: the path given to setRoot(), the environment variable KAPP_HOME,
// $XDG_DATA_HOME/quibcam, ~/.local/share/quibcam. The resources are: the path given to
// setResources(), KAPP_RESOURCES, the folder built in at compile time. A folder is created when
// its path is first asked for (and again if it has gone since). Every call is thread-safe.
class AppHome {
 public:
  // Both return the explicit setting they replace; nullopt goes back to the environment.
  static std::optional<std::string> setRoot(std::optional<std::string> path);
  static std::optional<std::string> setResources(std::optional<std::string> path);

  static std::string rootPath();
  static std::string documentsPath();
  static std::string libraryPath();
  static std::string tmpPath();
  static std::string resourcesPath();

  // The bundle file "name.type" ("name" alone when type is empty): first in the resources
  // folder, then in its subfolders (one level, in name order). Names that climb out of the
  // resources ("..") or are absolute are never found.
  static std::optional<std::string> pathForResource(std::string_view name, std::string_view type);

  // Bytes free for the application on the home's file system; 0 when it can't be read, so a
  // caller that needs room refuses rather than writes blind. Tests set a fixed figure.
  static std::uint64_t freeSpaceBytes();
  static std::optional<std::uint64_t> setFreeSpaceOverride(std::optional<std::uint64_t> bytes);

  // One application per home: takes an advisory lock (flock) on the lock file in the root and
  // holds it for the rest of the process, its descriptor closed on exec. Call it before anything
  // else touches the home: only the root and the lock file are made, and only when missing. A
  // home that another process holds is refused with a message that names it; nothing else in
  // it is touched. Once held, later calls for the same root succeed at once.
  static Status acquireInstanceLock();
  // The lock file of the current root.
  static std::string instanceLockPath();
};

}  // namespace foundation
