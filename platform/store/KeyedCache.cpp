/*
 * Keeps cached bytes in one file per key and holds the index of keys and expiry dates in memory,
 * loaded from disk on first use. Public operations that touch the index take mutex_ and then call
 * the helpers ending in Locked, which expect it to be held and don't take it themselves. Reads go
 * from the index to the entry's file; stores write the file first and the index after it. Changes
 * to the index are written back as a whole.
 */
#include "platform/store/KeyedCache.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Crypto.h"

namespace store {

namespace fs = std::filesystem;
using foundation::Date;
using foundation::Value;

// Compares the folder on each call, so a changed library path replaces the instance. Callers that
// still hold the old one keep it alive and go on using the old folder.
std::shared_ptr<KeyedCache> KeyedCache::shared() {
  static std::mutex mutex;
  static std::shared_ptr<KeyedCache> cache;
  const std::string folder = foundation::AppHome::libraryPath() + "/Caches/KeyedCache";
  std::lock_guard<std::mutex> lock(mutex);
  if (!cache || cache->folder() != folder) cache = std::make_shared<KeyedCache>(folder);
  return cache;
}

KeyedCache::KeyedCache(std::string folder) : folder_(std::move(folder)) {}

std::string KeyedCache::fileNameForKey(std::string_view key) { return security::sha256Hex(key); }

// loaded_ is set before the read, so a missing or damaged index is tried once and not again at
// each call. It is const because lookups load lazily too, which is why index_ and loaded_ are
// mutable.
void KeyedCache::loadIndexLocked() const {
  if (loaded_) return;
  loaded_ = true;
  index_.clear();
  auto read = foundation::PropertyList::readFile(folder_ + "/" + kIndexFileName);
  if (!read || !read.value().isDictionary()) return;  // none yet, or damaged: start empty
  for (const auto& [key, entry] : *read.value().asDictionary()) {
    const Value file = entry.get("file");
    const std::optional<Date> expires = entry.get("expires").dateValue();
    // Only names this cache makes: a damaged index must not point outside the folder.
    if (!file.isString() || file.asString() != fileNameForKey(key) || !expires) continue;
    index_[key] = Entry{file.asString(), *expires};
  }
}

bool KeyedCache::saveIndexLocked() const {
  Value list = Value::dictionary();
  for (const auto& [key, entry] : index_) {
    Value item = Value::dictionary();
    item.set("file", entry.file);
    item.set("expires", entry.expires);
    list.set(key, std::move(item));
  }
  std::error_code ec;
  // The error code is ignored here because a folder that can't be made shows up as a failed write
  // on the next line.
  fs::create_directories(folder_, ec);
  return static_cast<bool>(foundation::PropertyList::writeBinary(folder_ + "/" + kIndexFileName, list));
}

// Removes expired files and their index entries, in memory only; writeLocked saves the index once
// after adding its own entry. erase returns the next iterator, so the loop must not advance in
// that branch.
void KeyedCache::dropExpiredLocked() {
  const Date now = Date::now();
  for (auto it = index_.begin(); it != index_.end();) {
    if (it->second.expires <= now) {
      std::error_code ec;
      fs::remove(folder_ + "/" + it->second.file, ec);
      it = index_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<std::string> KeyedCache::readLocked(std::string_view key) const {
  loadIndexLocked();
  auto it = index_.find(key);
  // An expiry equal to now already counts as expired, as in dropExpiredLocked. The expired entry
  // is just hidden here; its file stays until a later store or removal.
  if (it == index_.end() || it->second.expires <= Date::now()) return std::nullopt;
  auto bytes = foundation::readFileContents(folder_ + "/" + it->second.file);
  if (!bytes) return std::nullopt;
  return std::move(bytes.value());
}

bool KeyedCache::writeLocked(std::string_view key, std::string_view bytes, std::optional<double> timeoutInterval) {
  loadIndexLocked();
  dropExpiredLocked();
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const std::string file = fileNameForKey(key);
  const std::string name(key);
  // The file is written before the index names it, so the saved index doesn't gain an entry whose
  // bytes were never stored. On failure the key's earlier entry is dropped as well.
  if (!foundation::writeFileAtomically(folder_ + "/" + file, bytes, 0600)) {
    removeLocked(name);
    return false;
  }
  // Without an interval, an entry stored at time T expires at T + 86400 seconds. A zero or
  // negative interval makes it expired at once.
  index_[name] = Entry{file, Date::now().addingTimeInterval(timeoutInterval.value_or(kDefaultTimeoutInterval))};
  return saveIndexLocked();
}

void KeyedCache::removeLocked(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  std::error_code ec;
  fs::remove(folder_ + "/" + it->second.file, ec);
  index_.erase(it);
  saveIndexLocked();
}

bool KeyedCache::hasKey(std::string_view key) const { return expiryForKey(key).has_value(); }

std::optional<Date> KeyedCache::expiryForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIndexLocked();
  auto it = index_.find(key);
  if (it == index_.end() || it->second.expires <= Date::now()) return std::nullopt;
  return it->second.expires;
}

std::optional<std::vector<std::uint8_t>> KeyedCache::dataForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto bytes = readLocked(key);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::optional<std::string> KeyedCache::stringForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readLocked(key);
}

std::optional<Value> KeyedCache::plistForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto bytes = readLocked(key);
  if (!bytes) return std::nullopt;
  auto plist = foundation::PropertyList::read(*bytes);
  if (!plist) return std::nullopt;
  return std::move(plist.value());
}

bool KeyedCache::setData(std::string_view key, const std::vector<std::uint8_t>& bytes,
                         std::optional<double> timeoutInterval) {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLocked(key, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), timeoutInterval);
}

bool KeyedCache::setString(std::string_view key, std::string_view text, std::optional<double> timeoutInterval) {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLocked(key, text, timeoutInterval);
}

bool KeyedCache::setPlist(std::string_view key, const Value& plist, std::optional<double> timeoutInterval) {
  // Converted before the lock is taken, which keeps that work out of the critical section. A value
  // that can't be converted returns false with the cache untouched.
  auto bytes = foundation::PropertyList::toBinary(plist);
  if (!bytes) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLocked(key, bytes.value(), timeoutInterval);
}

void KeyedCache::removeKey(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // removeLocked looks just at index_, so without this load a key stored by an earlier run would
  // not be found.
  loadIndexLocked();
  removeLocked(std::string(key));
}

void KeyedCache::setTimeoutInterval(std::string_view key, double timeoutInterval) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIndexLocked();
  auto it = index_.find(key);
  // An expired entry is not revived, even though its file may still be on disk.
  if (it == index_.end() || it->second.expires <= Date::now()) return;
  it->second.expires = Date::now().addingTimeInterval(timeoutInterval);
  saveIndexLocked();
}

void KeyedCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIndexLocked();
  std::error_code ec;
  // Deletes the files the index names, not the folder, so other files in it stay. The empty index
  // is then saved so that the removed keys don't come back at the next load.
  for (const auto& [key, entry] : index_) fs::remove(folder_ + "/" + entry.file, ec);
  index_.clear();
  saveIndexLocked();
}

}  // namespace store
