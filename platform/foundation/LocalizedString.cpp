/*
 * Looks up interface texts in a JSON table cached for the process. Each lookup stats the file,
 * compares the result with the stamp of the cached table and loads again only on a difference; the
 * key is then looked up in a shared snapshot, outside the lock.
 */
#include "platform/foundation/LocalizedString.h"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

constexpr const char* kTableName = "Localizable.strings.json";

// Which file the loaded table came from, so a new resources folder or an edited file is seen.
struct Stamp {
  std::string path;
  bool exists = false;
  long long size = 0;
  std::timespec modified{};

  bool operator==(const Stamp& o) const {
    return path == o.path && exists == o.exists && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Stamp stampOf(const std::string& path) {
  Stamp stamp;
  stamp.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    stamp.exists = true;
    stamp.size = static_cast<long long>(info.st_size);
    stamp.modified = info.st_mtim;
  }
  return stamp;
}

struct Table {
  std::mutex mutex;
  std::optional<Stamp> stamp;
  std::shared_ptr<const Value> texts;
};

Table& table() {
  static auto* t = new Table;
  return *t;
}

std::shared_ptr<const Value> currentTexts() {
  // Taken before the file is read: an edit that lands in between leaves the older stamp stored, so
  // the next lookup sees a difference and reloads.
  const Stamp stamp = stampOf(AppHome::resourcesPath() + "/" + kTableName);
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (!t.stamp || !(*t.stamp == stamp)) {
    Value texts;
    if (stamp.exists) {
      if (auto bytes = readFileContents(stamp.path)) {
        if (auto parsed = Json::parse(*bytes); parsed && parsed->isDictionary()) texts = parsed.take();
      }
    }
    // Stored after a failed read or parse too, so a broken file is not parsed again until its
    // stamp changes. Snapshots already handed out keep their old table alive.
    t.texts = std::make_shared<const Value>(std::move(texts));
    t.stamp = stamp;
  }
  return t.texts;
}

}  // namespace

std::string localizedString(std::string_view key) {
  const auto texts = currentTexts();
  const Value text = texts->get(key);
  return text.isString() ? text.asString() : std::string(key);
}

}  // namespace foundation
