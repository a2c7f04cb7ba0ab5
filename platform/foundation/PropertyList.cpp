/*
 * Converts values to and from XML and binary property lists through libplist, and moves whole
 * files to and from disk. Reading checks the size, measures the nesting on the raw bytes, lets
 * libplist parse them, and then turns its tree into a Value. Writing goes the other way: a
 * libplist tree is built from the Value, serialized in memory, and only then put in place of the
 * file. Each stage stops at its first failure and returns it as text, so a value that can't be
 * converted never touches the file on disk.
 */
#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace foundation {

namespace {

// Deeper nesting than this is refused both ways: no plist of ours comes near it, and it keeps a
// hostile file (or a container that holds itself) from exhausting the stack.
constexpr int kMaxDepth = PropertyList::kMaxDepth;

// Freeing a node frees everything below it, so one owner at the root is enough. A child must be
// released from its own PlistPtr once a parent has taken it, or it would be freed twice.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::string errnoText(int error) { return std::strerror(error); }

// Builds the place named in conversion errors. Array positions count as path parts, so the second
// element under "items" is "items/1".
std::string childPath(const std::string& parent, std::string_view child) {
  return parent.empty() ? std::string(child) : parent + "/" + std::string(child);
}

// --- Value -> plist ---------------------------------------------------------------------------

Result<PlistPtr> toNode(const Value& value, const std::string& where, int depth) {
  using Kind = Value::Kind;
  auto fail = [&](std::string_view why) {
    return Result<PlistPtr>::failure(fmt::format("{} at {}", why, where.empty() ? std::string("the root") : where));
  };
  // Scalars count as a level here too: an empty container at kMaxDepth passes, but anything inside
  // it is refused.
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
      // libplist takes a C string, which would end at the first NUL and silently lose the rest.
      if (s.find('\0') != std::string::npos) return fail("a string holds a NUL character");
      return PlistPtr(plist_new_string(s.c_str()));
    }
    case Kind::Data: {
      const auto& bytes = value.asData();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Kind::Date: {
      const double seconds = value.dateValue()->timeIntervalSinceReferenceDate();
      // Rounding down keeps the microseconds from being negative: -0.25 becomes second -1 plus
      // 750000 microseconds, which fromNode adds up to -0.25 again. The range is tested before the
      // casts because converting a double that doesn't fit an integer is undefined.
      const double whole = std::floor(seconds);
      if (!std::isfinite(seconds) || whole < std::numeric_limits<std::int32_t>::min() ||
          whole > std::numeric_limits<std::int32_t>::max()) {
        return fail("a date outside the years 1933 to 2069");
      }
      auto micro = static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6));
      auto sec = static_cast<std::int32_t>(whole);
      // Rounding can fill a whole second: a fraction of 0.9999997 gives 1000000 microseconds,
      // which is carried over as one second and 0. At the largest second there is no room for the
      // carry, so the date is refused.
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
        // Returning here destroys the PlistPtr for the array, which frees the elements already
        // added to it.
        if (!child) return child;
        plist_array_append_item(node.get(), child.take().release());
      }
      return node;
    }
    case Kind::Dictionary: {
      PlistPtr node(plist_new_dict());
      for (const auto& [key, element] : *value.asDictionary()) {
        const std::string path = childPath(where, key);
        // Keys are passed as C strings as well. Cut at the NUL, two different keys could become
        // the same one, and the later would replace the earlier.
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
    // A UID becomes a plain integer. Value has no separate kind for it in toNode, so writing the
    // result back gives an integer, not a UID.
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
      // The length is passed along so that the text is not measured again, and a null pointer
      // becomes an empty string because std::string can't be built from null.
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
      // Errors are noted here rather than returned from inside the loop, so that the current key
      // and the iterator, both allocated by libplist, are freed on every way out.
      std::string error;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        // The key is a copy to be freed below, while the item still belongs to the dictionary. A
        // null item marks the end.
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

// --- Nesting measured before parsing -----------------------------------------------------------
//
// libplist builds and frees its tree recursively, one stack frame per level, so the depth has to
// be known before the bytes reach it. The containers are depth 0 (the root) to kMaxDepth, as in
// fromNode.

constexpr std::string_view kBinaryMagic = "bplist00";

// substr shortens itself to what is there, so input of fewer than eight bytes simply compares
// unequal and is treated as XML.
bool isBinary(std::string_view bytes) { return bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic; }

Status tooDeep() {
  return Status::failure(fmt::format("the property list is nested deeper than {} levels", kMaxDepth));
}

// One pass over the markup, counting the <array> and <dict> elements open. Text between tags
// holds no '<' (it is escaped), and comments and CDATA sections are skipped the way libplist skips
// them. Any other markup runs to its first '>'; it is read as libplist reads it only when nothing
// inside could make libplist end it elsewhere (a '<', an odd number of quotes, which libplist
// steps over in pairs, or a DOCTYPE with an internal subset), so such markup is refused: no
// tag can hide from the count, and no stray closing tag can lower it.
Status checkXmlNesting(std::string_view xml) {
  auto damaged = [](std::string_view why) { return Status::failure(fmt::format("damaged property list: {}", why)); };
  constexpr auto npos = std::string_view::npos;
  int open = 0;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != npos) {
    const std::string_view rest = xml.substr(at);
    // Comments and CDATA are recognized before ordinary tags because they may hold '<' and '>'
    // freely: "<!-- <dict> -->" must add nothing to the count. The search starts past the opening
    // mark so that "<!-->" does not close itself.
    if (rest.starts_with("<!--")) {
      const std::size_t end = xml.find("-->", at + 4);
      if (end == npos) return damaged("a comment does not end");
      at = end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = xml.find("]]>", at + 9);
      if (end == npos) return damaged("a CDATA section does not end");
      at = end + 3;
      continue;
    }
    const std::size_t end = xml.find('>', at + 1);
    if (end == npos) return damaged("a tag does not end");
    const std::string_view markup = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    if (markup.find('<') != npos || std::count(markup.begin(), markup.end(), '"') % 2 != 0) {
      return damaged("markup that can be read more than one way");
    }
    if (markup.starts_with('?')) {
      // The size test catches "<?>", whose single '?' would otherwise serve as both the start and
      // the end.
      if (markup.size() < 2 || !markup.ends_with('?')) return damaged("a processing instruction does not end with ?>");
      continue;
    }
    if (markup.starts_with('!')) {
      if (!markup.starts_with("!DOCTYPE") || markup.find('[') != npos) return damaged("unexpected <! markup");
      continue;
    }
    // An element: its name runs to the first blank, and a '/' just before the '>' makes it empty.
    const bool closing = markup.starts_with('/');
    const bool empty = markup.ends_with('/');
    std::string_view name = markup.substr(closing ? 1 : 0);
    name = name.substr(0, name.find_first_of(" \t\r\n"));
    // "<dict/>" leaves the name "dict/", which loses its slash here; in "<dict />" the blank has
    // already ended the name.
    if (empty && name.ends_with('/')) name.remove_suffix(1);
    if (name != "array" && name != "dict") continue;
    if (closing) {
      if (empty) return damaged("a closing tag marked empty");
      if (open > 0) --open;
    } else if (!empty) {
      // Before the increment, open is the depth of this container, with the root at 0, so one at
      // exactly kMaxDepth is accepted. Elements marked empty are not counted, and fromNode still
      // refuses one that lies too deep.
      if (open > kMaxDepth) return tooDeep();
      ++open;
    }
  }
  return Status::success();
}

// The object table of a binary list, walked from the root object with an explicit stack. Each
// object is measured once (its height and how many values it stands for, shared references
// counted every time they are used, as libplist copies them), so the walk is linear in the
// references. Anything the walk can't follow is refused; libplist would refuse it too.
Status checkBinaryNesting(std::string_view bytes) {
  auto damaged = [](std::string_view why) {
    return Status::failure(fmt::format("damaged binary property list: {}", why));
  };
  constexpr std::size_t kTrailerBytes = 32;
  // Also keeps the subtraction below from wrapping round on short input.
  if (bytes.size() < kBinaryMagic.size() + kTrailerBytes) return damaged("too short");
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t trailer = bytes.size() - kTrailerBytes;
  // Reads width bytes with the most significant first: 01 02 gives 258. It checks no bounds, so
  // callers must have shown that the bytes exist, and a width over 8 would push out the leading
  // ones.
  auto bigEndian = [&](std::uint64_t at, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | data[at + i];
    return v;
  };
  const unsigned offsetBytes = data[trailer + 6];
  const unsigned refBytes = data[trailer + 7];
  const std::uint64_t objects = bigEndian(trailer + 8, 8);
  const std::uint64_t rootObject = bigEndian(trailer + 16, 8);
  const std::uint64_t table = bigEndian(trailer + 24, 8);
  if (offsetBytes < 1 || offsetBytes > 8 || refBytes < 1 || refBytes > 8) return damaged("bad sizes in the trailer");
  // The order matters: table is known to be at most trailer before the two are subtracted.
  // Dividing the room avoids a product that could overflow: with the table at 80, the trailer at
  // 100 and two-byte offsets, at most 10 objects fit.
  if (table < kBinaryMagic.size() || table > trailer || objects == 0 || rootObject >= objects ||
      objects > (trailer - table) / offsetBytes) {
    return damaged("bad object table");
  }
  // Tested before the table of measurements is allocated, since its size comes straight from the
  // file.
  if (objects > PropertyList::kMaxBinaryValues) return Status::failure("the property list holds too many values");

  // Where an object's references lie; `container` is false for every other kind of value.
  struct Refs {
    bool container = false;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
  };
  // Finds an object through the offset table and reads its marker byte: the high four bits are the
  // kind, the low four the count. D2 is a dictionary of two pairs, so four references. A count of
  // F means an integer object follows with the real one: AF 10 14 is an array of 20 whose
  // references start three bytes after the marker. Returns false when something would lie outside
  // the object area.
  auto refsOf = [&](std::uint64_t object, Refs& refs) {
    const std::uint64_t at = bigEndian(table + object * offsetBytes, offsetBytes);
    if (at < kBinaryMagic.size() || at >= table) return false;
    const unsigned kind = data[at] >> 4;
    refs = Refs{};
    if (kind < 0xA || kind > 0xD) return true;  // arrays, sets and dictionaries hold references
    std::uint64_t count = data[at] & 0xF;
    std::uint64_t pos = at + 1;
    if (count == 0xF) {
      if (pos >= table || (data[pos] >> 4) != 0x1 || (data[pos] & 0xF) > 3) return false;
      const unsigned width = 1u << (data[pos] & 0xF);
      if (pos + 1 + width > table) return false;
      count = bigEndian(pos + 1, width);
      pos += 1 + width;
    }
    if (kind == 0xD) {
      if (count > std::numeric_limits<std::uint64_t>::max() / 2) return false;
      count *= 2;  // keys, then values
    }
    // Compares by division for the same reason as above; once this holds, every reference can be
    // read without a further bounds check.
    if (count > (table - pos) / refBytes) return false;
    refs = Refs{true, pos, count};
    return true;
  };

  // An object met again while kOnPath is its own ancestor, which is a cycle; one that is kMeasured
  // is merely shared, and its stored figures are reused.
  enum : std::uint8_t { kNew, kOnPath, kMeasured };
  struct Measure {
    std::uint8_t state = kNew;
    std::uint32_t height = 0;  // containers on the longest way down, itself included
    std::uint32_t values = 0;  // itself and everything below, at most kMaxBinaryValues
  };
  std::vector<Measure> measured(objects);
  // A container being measured, with its running totals. The value count starts at 1 for the
  // container itself and is 64 bits wide, so adding a child's 32-bit count can't wrap before the
  // limit is tested.
  struct Frame {
    std::uint64_t object;
    Refs refs;
    std::uint64_t next = 0;
    std::uint32_t height = 0;
    std::uint64_t values = 1;
  };
  std::vector<Frame> path;

  // Starts measuring `object`, or adds what is known of it to the frame on top; false: refused.
  Status refused = Status::success();
  // A container comes through here twice: first it is pushed for its children to be walked, and
  // after it has been popped the second call adds its finished figures to its parent.
  auto visit = [&](std::uint64_t object) {
    Measure& m = measured[object];
    if (m.state == kOnPath) {
      refused = damaged("a container holds itself");
      return false;
    }
    if (m.state == kNew) {
      Refs refs;
      if (!refsOf(object, refs)) {
        refused = damaged("an object lies outside the object table");
        return false;
      }
      if (refs.container) {
        // The path holds the containers above this one, so its size is the depth this one would
        // have.
        if (path.size() > static_cast<std::size_t>(kMaxDepth)) {
          refused = tooDeep();
          return false;
        }
        m.state = kOnPath;
        path.push_back(Frame{object, refs});
        return true;
      }
      m = Measure{kMeasured, 0, 1};
    }
    if (!path.empty()) {
      Frame& parent = path.back();
      parent.height = std::max(parent.height, m.height);
      parent.values += m.values;
      // Sharing lets a small file stand for a huge tree: when each array holds the same next array
      // twice, 30 such levels stand for over a billion values. The stored counts show this without
      // walking the copies.
      if (parent.values > PropertyList::kMaxBinaryValues) {
        refused = Status::failure("the property list stands for too many values");
        return false;
      }
    }
    return true;
  };

  if (!visit(rootObject)) return refused;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next < frame.refs.count) {
      const std::uint64_t child = bigEndian(frame.refs.first + frame.next * refBytes, refBytes);
      // Advanced before visit, which may push onto path and leave frame dangling. The next turn of
      // the loop fetches the top frame afresh.
      ++frame.next;
      if (child >= objects) return damaged("a reference to no object");
      if (!visit(child)) return refused;
      continue;
    }
    const std::uint64_t done = frame.object;
    measured[done] = Measure{kMeasured, frame.height + 1, static_cast<std::uint32_t>(frame.values)};
    path.pop_back();
    // The path length alone is not enough: a shared container first measured near the root is not
    // walked again when it is used further down. Its stored height still counts in the containers
    // above it, and the excess shows here.
    if (measured[done].height > static_cast<std::uint32_t>(kMaxDepth) + 1) return tooDeep();
    if (!visit(done)) return refused;
  }
  return Status::success();
}

// Converts completely before any file is created, so a value that can't be written leaves the old
// file as it was.
Status writePlist(const std::string& path, const Value& value, unsigned mode, bool binary) {
  auto bytes = binary ? PropertyList::toBinary(value) : PropertyList::toXml(value);
  if (!bytes) return Status::failure(fmt::format("{}: {}", path, bytes.error()));
  return writeFileAtomically(path, *bytes, mode);
}

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A write may take only part of the bytes, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. error is set only when false is returned.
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
  const bool binary = isBinary(bytes);
  Status measured = binary ? checkBinaryNesting(bytes) : checkXmlNesting(bytes);
  if (!measured) return Result<Value>::failure(measured.error());
  plist_t root = nullptr;
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (binary) {
    plist_from_bin(bytes.data(), length, &root);
  } else {
    plist_from_xml(bytes.data(), length, &root);
  }
  if (!root) return Result<Value>::failure("not a property list (neither XML nor binary)");
  // From here the tree is freed on every return, including a failed conversion.
  PlistPtr owner(root);
  auto value = fromNode(root, 0);
  if (!value) return Result<Value>::failure("damaged property list: " + value.error());
  return value;
}

Result<Value> PropertyList::readFile(const std::string& path) {
  auto bytes = readFileContents(path);
  if (!bytes) return Result<Value>::failure(bytes.error());
  auto value = read(*bytes);
  // Only parse errors get the path added; those from readFileContents already carry it.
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
  // Copied by length into a string of our own, because the buffer is libplist's and has to go back
  // through its matching free function.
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
  // Binary output may hold zero bytes, so the length, not a terminator, says where it ends.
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

// Writes a temporary file beside the target and renames it over the target, so that a reader sees
// either the old contents or the new, never a part. Being in the same folder keeps both on one
// filesystem, which rename needs. The target is replaced, not rewritten: its former mode is not
// kept, and a symbolic link at that path gives way to a regular file.
Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  if (path.empty() || path.back() == '/') return Status::failure(fmt::format("'{}' is not a file path", path));
  const std::string folder = folderOf(path);
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string temp = folder + "/." + name + ".tmp-XXXXXX";
  // mkstemp replaces the six X's in place, so temp then holds the real name for the rename or the
  // unlink.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return Status::failure(fmt::format("{}: cannot create a temporary file in {}: {}", path, folder, errnoText(errno)));
  }
  int error = 0;
  // Names the first step that failed, and null means all is well so far. Later steps are then
  // skipped, except the close, which always runs but does not overwrite an earlier error. The
  // flush must precede the rename, or a crash could leave the final name on incomplete data.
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
  // Asks about the open descriptor rather than the path, so the answer concerns the very file that
  // is read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Result<std::string>::failure(fmt::format("{}: not a regular file", path));
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return Result<std::string>::failure(fmt::format("{}: larger than {} bytes", path, maxBytes));
  }
  std::string out;
  // The size is fixed here: bytes appended later are not read, and an empty file gives an empty
  // string.
  out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      return Result<std::string>::failure(fmt::format("{}: {}", path, errnoText(error)));
    }
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes left by resize when the file ended early.
  out.resize(done);
  ::close(fd);
  return out;
}

}  // namespace foundation
