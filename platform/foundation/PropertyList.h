#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation {

// Property lists in their XML and binary forms, read and written through libplist.
//
// Reading accepts either form (told apart by the binary header). Writing replaces the file
// atomically, so a reader sees the old list or the new one and a failed write leaves the old
// file untouched. Nothing here throws: every failure comes back as a Result or Status that says
// what failed.
//
// Two limits of the format: a null value has no plist form (writing one fails and names where it
// is), and the XML form keeps dates to whole seconds (the binary form keeps the fraction).
//
// A list nested deeper than kMaxDepth is refused both ways. On reading, the bytes are measured
// before libplist sees them (its parser and its free recurse once per level, so a hostile file
// would end the process on the stack): XML by one linear scan of the markup, binary by a walk of
// the object table that also bounds how many values its shared references stand for.
class PropertyList {
 public:
  // Plists larger than this are refused on reading; ours are a few kilobytes.
  static constexpr std::size_t kMaxFileBytes = 64u << 20;
  // Containers nested below the root; no list of ours comes near it.
  static constexpr int kMaxDepth = 512;
  // Values a binary list may stand for once its shared references are expanded.
  static constexpr std::uint64_t kMaxBinaryValues = 1u << 20;

  static Result<Value> read(std::string_view bytes);
  static Result<Value> readFile(const std::string& path);

  static Result<std::string> toXml(const Value& value);
  static Result<std::string> toBinary(const Value& value);

  // Atomic writes; `mode` is the new file's permission bits.
  static Status writeXml(const std::string& path, const Value& value, unsigned mode = 0644);
  static Status writeBinary(const std::string& path, const Value& value, unsigned mode = 0644);
};

// The file helpers beneath every reader and writer of data files.
//
// writeFileAtomically writes a temporary file in the same folder, flushes it to the disk and
// renames it over `path`; on any failure the temporary file is removed and the old file stays.
Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);
// The whole content of a regular file of at most `maxBytes` bytes.
Result<std::string> readFileContents(const std::string& path, std::size_t maxBytes = PropertyList::kMaxFileBytes);

}  // namespace foundation
