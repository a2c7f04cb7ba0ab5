#include "platform/gl/MemoryFiles.h"

#include <map>
#include <memory>
#include <mutex>

namespace gl {

namespace {

struct Entry {
  const char* data = nullptr;
  size_t length = 0;
  std::shared_ptr<std::string> owned;  // set only for copied registrations
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry> entries;
};

// Function-local so that registrations made during static initialisation of other files find
// the registry already constructed.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

void MemoryFiles::registerFile(const std::string& name, const char* data, size_t length, bool copy) {
  Entry entry;
  if (copy) {
    entry.owned = std::make_shared<std::string>(data, length);  // std::string keeps a trailing zero
    entry.data = entry.owned->c_str();
  } else {
    entry.data = data;
  }
  entry.length = length;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries[name] = std::move(entry);
}

void MemoryFiles::unregisterFile(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries.erase(name);
}

ResourceFile::ResourceFile(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(name);
  if (it == r.entries.end()) return;
  data_ = it->second.data;
  size_ = it->second.length;
}

}  // namespace gl
