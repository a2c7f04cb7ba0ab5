/*
 * Keeps a dictionary of settings in memory and writes it to a property list on request. Setters
 * put a cleaned deep copy into values_ and raise generation_; synchronize() turns a snapshot into
 * XML, writes it and records which generation the file holds, so equal counters mean nothing to
 * write. mutex_ guards the values and counters, while writeMutex_ spans a whole write and is taken
 * first. The process-wide store sits behind a lock of its own.
 */
#include "platform/foundation/UserDefaults.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

constexpr unsigned kFileMode = 0600;

struct Shared {
  std::mutex mutex;
  std::shared_ptr<UserDefaults> instance;
};

Shared& shared() {
  static auto* s = new Shared;  // never destroyed: flushAll() may run from atexit
  return *s;
}

// A deep copy without nulls, which have no place in a property list.
Value storable(const Value& value) {
  // Dropping nulls closes the gap in an array, so [1, null, 2] is stored as [1, 2] and later
  // elements change index.
  if (const auto* array = value.asArray()) {
    Value out = Value::array();
    for (const auto& element : *array) {
      if (!element.isNull()) out.push(storable(element));
    }
    return out;
  }
  if (const auto* dictionary = value.asDictionary()) {
    Value out = Value::dictionary();
    for (const auto& [key, element] : *dictionary) {
      if (!element.isNull()) out.set(key, storable(element));
    }
    return out;
  }
  return value;
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool pathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) {
    // A function-level static registers the exit handler once, even if resetStandardForTesting()
    // makes this branch run again.
    static const bool registered = [] {
      std::atexit([] { flushAll(); });
      return true;
    }();
    (void)registered;
    s.instance = std::make_shared<UserDefaults>(AppHome::libraryPath() + "/Preferences/defaults.plist");
  }
  return s.instance;
}

Status UserDefaults::flushAll() {
  std::shared_ptr<UserDefaults> instance;
  {
    std::lock_guard lock(shared().mutex);
    // Only the pointer is taken under the lock. The write happens after it is released, and the
    // copied pointer keeps the store alive if it is reset meanwhile.
    instance = shared().instance;
  }
  return instance ? instance->synchronize() : Status::success();
}

void UserDefaults::resetStandardForTesting() {
  std::lock_guard lock(shared().mutex);
  shared().instance.reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

void UserDefaults::load() {
  if (!pathExists(path_)) return;
  auto read = PropertyList::readFile(path_);
  if (read && read->isDictionary()) {
    // Both counters are still 0 after loading, so an untouched store is not written back.
    values_ = read.take();
    return;
  }
  // Keep the damaged file for inspection under a name no earlier damaged file has.
  for (int n = 1; n < 1000; ++n) {
    std::string aside = path_ + ".corrupt";
    if (n > 1) aside += fmt::format("-{}", n);
    if (pathExists(aside)) continue;
    // movedAside_ is set only if the rename worked. Either way the search ends at the first free
    // name.
    if (std::rename(path_.c_str(), aside.c_str()) == 0) movedAside_ = aside;
    break;
  }
}

std::optional<std::string> UserDefaults::movedAsidePath() const {
  std::lock_guard lock(mutex_);
  return movedAside_;
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // Containers are held through shared_ptr, so the deep copy has to be finished before the lock is
  // released.
  return values_.get(key).copy();
}

bool UserDefaults::hasObject(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.has(key);
}

long UserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return static_cast<long>(values_.get(key).integerValue());
}

bool UserDefaults::boolForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key).boolValue();
}

float UserDefaults::floatForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key).floatValue();
}

double UserDefaults::doubleForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key).doubleValue();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value v = values_.get(key);
  if (v.isString() || v.isNumber()) return v.stringValue();
  return std::nullopt;
}

Value UserDefaults::arrayForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value v = values_.get(key);
  return v.isArray() ? v.copy() : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value v = values_.get(key);
  return v.isDictionary() ? v.copy() : Value();
}

void UserDefaults::setObject(std::string_view key, const Value& value) {
  if (value.isNull()) {
    // Called before mutex_ is taken, because removeObject() locks it and the mutex is not
    // recursive.
    removeObject(key);
    return;
  }
  // The copy is made outside the lock, so a large container does not hold up other threads.
  Value stored = storable(value);
  std::lock_guard lock(mutex_);
  values_.set(std::string(key), std::move(stored));
  ++generation_;
}

void UserDefaults::removeObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Removing a missing key leaves generation_ alone and so causes no write. Setting an equal
  // value, by contrast, still counts as a change.
  if (!values_.has(key)) return;
  values_.remove(key);
  ++generation_;
}

Value UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_.copy();
}

bool UserDefaults::hasUnsavedChanges() const {
  std::lock_guard lock(mutex_);
  return generation_ != savedGeneration_;
}

Status UserDefaults::synchronize() {
  std::lock_guard writing(writeMutex_);
  std::string bytes;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (generation_ == savedGeneration_) return Status::success();
    auto xml = PropertyList::toXml(values_);
    if (!xml) return Status::failure(fmt::format("{}: {}", path_, xml.error()));
    bytes = xml.take();
    // Remembers which change count the bytes represent, since setters may run again once mutex_ is
    // released.
    generation = generation_;
  }
  // Only the file's own folder is made: a home that has gone stays gone.
  ::mkdir(folderOf(path_).c_str(), 0700);
  Status status = writeFileAtomically(path_, bytes, kFileMode);
  if (status) {
    std::lock_guard lock(mutex_);
    // Stores the snapshot's count, not the current one: if a setter moved generation_ from 5 to 6
    // during the write, 5 is recorded and the store still reports unsaved changes.
    savedGeneration_ = generation;
  }
  return status;
}

}  // namespace foundation
