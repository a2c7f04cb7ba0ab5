#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace foundation {

namespace {

// Deeper nesting than this is refused both ways: no plist of ours comes near it, and it keeps a
// hostile file (or a container that holds itself) from exhausting the stack.
constexpr int kMaxDepth = 512;

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::string errnoText(int error) { return std::strerror(error); }

std::string childPath(const std::string& parent, std::string_view child) {
  return parent.empty() ? std::string(child) : parent + "/" + std::string(child);
}

// --- Value -> plist ---------------------------------------------------------------------------

Result<PlistPtr> toNode(const Value& value, const std::string& where, int depth) {
  using Kind = Value::Kind;
  auto fail = [&](std::string_view why) {
    return Result<PlistPtr>::failure(fmt::format("{} at {}", why, where.empty() ? std::string("the root") : where));
  };
  if (depth > kMaxDepth) return fail("nesting too deep");
  switch (value.kind()) {
    case Kind::Null:
      return fail("a null value has no property-list form");
    case Kind::Bool:
      return PlistPtr(plist_new_bool(value.boolValue() ? 1 : 0));
    case Kind::Integer:
      return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(value.integerValue())));
    case Kind::Real:
      return PlistPtr(plist_new_real(value.doubleValue()));
    case Kind::String: {
      const std::string& s = value.asString();
      if (s.find('\0') != std::string::npos) return fail("a string holds a NUL character");
      return PlistPtr(plist_new_string(s.c_str()));
    }
    case Kind::Data: {
      const auto& bytes = value.asData();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Kind::Date: {
      const double seconds = value.dateValue()->timeIntervalSinceReferenceDate();
      const double whole = std::floor(seconds);
      if (!std::isfinite(seconds) || whole < std::numeric_limits<std::int32_t>::min() ||
          whole > std::numeric_limits<std::int32_t>::max()) {
        return fail("a date outside the years 1933 to 2069");
      }
      auto micro = static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6));
      auto sec = static_cast<std::int32_t>(whole);
      if (micro >= 1000000) {
        if (sec == std::numeric_limits<std::int32_t>::max()) return fail("a date outside the years 1933 to 2069");
        ++sec;
        micro -= 1000000;
      }
      return PlistPtr(plist_new_date(sec, micro));
    }
    case Kind::Array: {
      PlistPtr node(plist_new_array());
      const auto& elements = *value.asArray();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        auto child = toNode(elements[i], childPath(where, std::to_string(i)), depth + 1);
        if (!child) return child;
        plist_array_append_item(node.get(), child.take().release());
      }
      return node;
    }
    case Kind::Dictionary: {
      PlistPtr node(plist_new_dict());
      for (const auto& [key, element] : *value.asDictionary()) {
        const std::string path = childPath(where, key);
        if (key.find('\0') != std::string::npos) {
          return Result<PlistPtr>::failure(fmt::format("a key holds a NUL character at {}", path));
        }
        auto child = toNode(element, path, depth + 1);
        if (!child) return child;
        plist_dict_set_item(node.get(), key.c_str(), child.take().release());
      }
      return node;
    }
  }
  return fail("an unknown value");
}

// --- plist -> Value ---------------------------------------------------------------------------

Result<Value> fromNode(plist_t node, int depth) {
  if (depth > kMaxDepth) return Result<Value>::failure("nesting too deep");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // The binary and XML forms store signed 64-bit integers; libplist hands them over unsigned.
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
      std::uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return Value(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return Value::data(bytes, bytes ? length : 0);
    }
    case PLIST_DATE: {
      std::int32_t sec = 0;
      std::int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(Date(static_cast<double>(sec) + static_cast<double>(usec) / 1e6));
    }
    case PLIST_ARRAY: {
      Value out = Value::array();
      const std::uint32_t count = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < count; ++i) {
        auto child = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!child) return child;
        out.push(child.take());
      }
      return out;
    }
    case PLIST_DICT: {
      Value out = Value::dictionary();
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      if (!iter) return out;
      std::string error;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        if (item) {
          auto child = fromNode(item, depth + 1);
          if (child) {
            out.set(key ? key : "", child.take());
          } else {
            error = child.error();
          }
        }
        std::free(key);
        if (!item || !error.empty()) break;
      }
      std::free(iter);
      if (!error.empty()) return Result<Value>::failure(error);
      return out;
    }
    default:
      return Result<Value>::failure("an element of unknown type");
  }
}

Status writePlist(const std::string& path, const Value& value, unsigned mode, bool binary) {
  auto bytes = binary ? PropertyList::toBinary(value) : PropertyList::toXml(value);
  if (!bytes) return Status::failure(fmt::format("{}: {}", path, bytes.error()));
  return writeFileAtomically(path, *bytes, mode);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<Value> PropertyList::read(std::string_view bytes) {
  if (bytes.empty()) return Result<Value>::failure("an empty file is not a property list");
  if (bytes.size() > kMaxFileBytes) return Result<Value>::failure("the property list is too large");
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (!root) return Result<Value>::failure("not a property list (neither XML nor binary)");
  PlistPtr owner(root);
  auto value = fromNode(root, 0);
  if (!value) return Result<Value>::failure("damaged property list: " + value.error());
  return value;
}

Result<Value> PropertyList::readFile(const std::string& path) {
  auto bytes = readFileContents(path);
  if (!bytes) return Result<Value>::failure(bytes.error());
  auto value = read(*bytes);
  if (!value) return Result<Value>::failure(fmt::format("{}: {}", path, value.error()));
  return value;
}

Result<std::string> PropertyList::toXml(const Value& value) {
  auto node = toNode(value, "", 0);
  if (!node) return Result<std::string>::failure(node.error());
  char* text = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node->get(), &text, &length);
  if (!text) return Result<std::string>::failure("the XML writer failed");
  std::string out(text, length);
  plist_to_xml_free(text);
  return out;
}

Result<std::string> PropertyList::toBinary(const Value& value) {
  auto node = toNode(value, "", 0);
  if (!node) return Result<std::string>::failure(node.error());
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node->get(), &bytes, &length);
  if (!bytes) return Result<std::string>::failure("the binary writer failed");
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  return out;
}

Status PropertyList::writeXml(const std::string& path, const Value& value, unsigned mode) {
  return writePlist(path, value, mode, false);
}

Status PropertyList::writeBinary(const std::string& path, const Value& value, unsigned mode) {
  return writePlist(path, value, mode, true);
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  if (path.empty() || path.back() == '/') return Status::failure(fmt::format("'{}' is not a file path", path));
  const std::string folder = folderOf(path);
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string temp = folder + "/." + name + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return Status::failure(fmt::format("{}: cannot create a temporary file in {}: {}", path, folder, errnoText(errno)));
  }
  int error = 0;
  const char* step = nullptr;
  if (!writeAll(fd, bytes, error)) {
    step = "write";
  } else if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    error = errno, step = "set the mode of";
  } else if (::fsync(fd) != 0) {
    error = errno, step = "flush";
  }
  if (::close(fd) != 0 && !step) error = errno, step = "close";
  if (!step && ::rename(temp.c_str(), path.c_str()) != 0) error = errno, step = "rename";
  if (step) {
    ::unlink(temp.c_str());
    return Status::failure(fmt::format("{}: cannot {} the file: {}", path, step, errnoText(error)));
  }
  // Make the rename itself durable; a folder that can't be flushed doesn't undo the write.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return Status::success();
}

Result<std::string> readFileContents(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::failure(fmt::format("{}: {}", path, errnoText(errno)));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Result<std::string>::failure(fmt::format("{}: not a regular file", path));
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return Result<std::string>::failure(fmt::format("{}: larger than {} bytes", path, maxBytes));
  }
  std::string out;
  out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Result<std::string>::failure(fmt::format("{}: {}", path, errnoText(error)));
    }
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  ::close(fd);
  return out;
}

}  // namespace foundation
