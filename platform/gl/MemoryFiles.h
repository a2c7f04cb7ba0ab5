#pragma once

#include <cstddef>
#include <string>

namespace gl {

// An in-memory file registry: texts compiled into the program are registered by name at start-up
// and opened by exact name later. Registration never copies unless asked: the registry points at
// constant data that lives for the whole process.
class MemoryFiles {
 public:
  // Registers (or replaces) a file. With copy set the registry keeps its own copy of the bytes.
  static void registerFile(const std::string& name, const char* data, size_t length, bool copy = false);
  // Removes a registration (tests use it to register texts of their own and clean up).
  static void unregisterFile(const std::string& name);
};

// A file opened by name. Only registered files are found; names compare exactly, case included.
class ResourceFile {
 public:
  explicit ResourceFile(const std::string& name);
  ~ResourceFile() = default;
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  bool isMemoryFile() const { return data_ != nullptr; }
  // The text, followed by a zero byte; nullptr when the file was not found.
  const char* dataPtr() const { return data_; }
  size_t size() const { return size_; }
  void close() {
    data_ = nullptr;
    size_ = 0;
  }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace gl
