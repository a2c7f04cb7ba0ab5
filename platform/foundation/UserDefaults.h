#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation {

// The user-defaults store: settings and small state by key, kept in a property list.
//
// The shared store lives in "Library/Preferences/defaults.plist" of the application home and is
// read once when it is made. When changes reach the disk, as one simple rule: a set or remove
// changes memory only; synchronize() writes the file (atomically, mode 0600, since it holds
// tokens), and flushAll() does the same for the shared store. flushAll() runs at normal process
// exit, and the application calls it when it leaves the foreground, so only a crash can lose
// changes made after the last synchronize().
//
// A file that can't be read as a dictionary is moved aside to "defaults.plist.corrupt" (or
// ".corrupt-2" and so on, never over an earlier one) and the store starts empty.
//
// Stored values are deep copies both ways: changing a container after setObject(), or one that
// objectForKey() returned, never changes the store behind its back. Nulls can't be stored:
// setObject(key, null) removes the key, and nulls inside containers are dropped.
// All methods are thread-safe.
class UserDefaults {
 public:
  // The shared store of the current home, made on first use.
  static std::shared_ptr<UserDefaults> standard();
  // Writes the shared store if it has unsaved changes.
  static Status flushAll();
  // Drops the shared store without writing it, so the next standard() reads the file of the
  // home that is current then.
  static void resetStandardForTesting();

  // A store over the given file, read now.
  explicit UserDefaults(std::string path);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& path() const { return path_; }
  // Where a damaged file was moved when this store was read, if it was.
  std::optional<std::string> movedAsidePath() const;

  Value objectForKey(std::string_view key) const;
  bool hasObject(std::string_view key) const;
  // Like the typed getters of the platform: numbers and numeric strings read as numbers, missing
  // keys as 0 / false.
  long integerForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  float floatForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  // A string, or a number's text form; nullopt for a missing key or another kind.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // The array or dictionary stored there, or null.
  Value arrayForKey(std::string_view key) const;
  Value dictionaryForKey(std::string_view key) const;

  void setObject(std::string_view key, const Value& value);
  void setInteger(std::string_view key, long value) { setObject(key, Value(value)); }
  void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
  void setFloat(std::string_view key, float value) { setObject(key, Value(value)); }
  void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
  void setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }
  void removeObject(std::string_view key);

  // A deep copy of everything stored.
  Value dictionaryRepresentation() const;
  bool hasUnsavedChanges() const;

  // Writes the file when there are unsaved changes; on failure they stay unsaved.
  Status synchronize();

 private:
  void load();

  const std::string path_;
  mutable std::mutex mutex_;
  std::mutex writeMutex_;  // orders writes so that an older snapshot never lands last
  Value values_ = Value::dictionary();
  std::uint64_t generation_ = 0;       // counts changes
  std::uint64_t savedGeneration_ = 0;  // the change count the file holds
  std::optional<std::string> movedAside_;
};

}  // namespace foundation
