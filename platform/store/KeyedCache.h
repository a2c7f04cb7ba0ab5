#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

// A disk cache of entries under text keys, each with an expiry date: bytes, texts or property
// lists kept as files in a folder of their own, named by the SHA-256 digest of their key, with an
// index (a property list) of the keys, their files and their expiry dates.
//
// An entry counts while foundation::Date::now() is before its expiry; an expired one reads as
// absent and goes at the next store or removal. Writes are atomic (a reader sees the old entry
// or the new one), so a crash leaves no half-written entry; an index that can't be read (gone,
// damaged) starts the cache empty. Every operation is thread-safe.

namespace store {

class KeyedCache {
 public:
  // How long an entry stays when its store gives no interval: one day.
  static constexpr double kDefaultTimeoutInterval = 86400.0;
  // The index file in the cache's folder.
  static constexpr const char* kIndexFileName = "index.plist";

  // The application's cache: the folder "KeyedCache" in Library/Caches of the current home. A
  // new home (tests) gets a new instance.
  static std::shared_ptr<KeyedCache> shared();

  // A cache in `folder` (made when first written).
  explicit KeyedCache(std::string folder);
  KeyedCache(const KeyedCache&) = delete;
  KeyedCache& operator=(const KeyedCache&) = delete;

  const std::string& folder() const { return folder_; }
  double defaultTimeoutInterval() const { return kDefaultTimeoutInterval; }

  // Whether an unexpired entry is stored under the key.
  bool hasKey(std::string_view key) const;
  // The entry's bytes; none when absent, expired or unreadable.
  std::optional<std::vector<std::uint8_t>> dataForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<foundation::Value> plistForKey(std::string_view key) const;

  // Stores the entry, expiring `timeoutInterval` seconds from now (the default interval when
  // none is given), in place of what the key held. False when it could not be written (the
  // key's earlier entry is then gone too, never left half-replaced).
  bool setData(std::string_view key, const std::vector<std::uint8_t>& bytes,
               std::optional<double> timeoutInterval = std::nullopt);
  bool setString(std::string_view key, std::string_view text, std::optional<double> timeoutInterval = std::nullopt);
  // A property list (anything PropertyList can write).
  bool setPlist(std::string_view key, const foundation::Value& plist,
                std::optional<double> timeoutInterval = std::nullopt);

  void removeKey(std::string_view key);
  // Makes the entry expire `timeoutInterval` seconds from now; nothing when it is absent or
  // expired.
  void setTimeoutInterval(std::string_view key, double timeoutInterval);
  // The entry's expiry date, when there is an unexpired entry.
  std::optional<foundation::Date> expiryForKey(std::string_view key) const;
  // Removes every entry.
  void clear();

  // The file name of a key's entry.
  static std::string fileNameForKey(std::string_view key);

 private:
  struct Entry {
    std::string file;
    foundation::Date expires;
  };
  void loadIndexLocked() const;
  bool saveIndexLocked() const;
  std::optional<std::string> readLocked(std::string_view key) const;
  bool writeLocked(std::string_view key, std::string_view bytes, std::optional<double> timeoutInterval);
  void removeLocked(const std::string& key);
  void dropExpiredLocked();

  std::string folder_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::map<std::string, Entry, std::less<>> index_;
};

}  // namespace store
