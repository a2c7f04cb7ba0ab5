#pragma once

// Property lists nested as deep as a test asks, written by hand (the writers refuse them).

#include <cstdint>
#include <string>
#include <vector>

namespace plisttest {

// A binary list of arrays only: object i holds references to the objects listed for it.
inline std::string binaryArrays(const std::vector<std::vector<std::uint64_t>>& arrays) {
  auto bigEndian = [](std::string& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  constexpr int kRefBytes = 3, kOffsetBytes = 4;
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& refs : arrays) {
    offsets.push_back(out.size());
    if (refs.size() < 15) {
      out += static_cast<char>(0xA0 | refs.size());
    } else {
      out += static_cast<char>(0xAF);
      out += static_cast<char>(0x12);  // a 4-byte count follows
      bigEndian(out, refs.size(), 4);
    }
    for (std::uint64_t ref : refs) bigEndian(out, ref, kRefBytes);
  }
  const std::uint64_t table = out.size();
  for (std::uint64_t offset : offsets) bigEndian(out, offset, kOffsetBytes);
  out += std::string(6, '\0');
  out += static_cast<char>(kOffsetBytes);
  out += static_cast<char>(kRefBytes);
  bigEndian(out, arrays.size(), 8);
  bigEndian(out, 0, 8);  // the root is object 0
  bigEndian(out, table, 8);
  return out;
}

// `levels` arrays, each holding the next (`width` times over); the last one is empty.
inline std::string binaryNesting(int levels, int width = 1) {
  std::vector<std::vector<std::uint64_t>> arrays(static_cast<std::size_t>(levels));
  for (int i = 0; i + 1 < levels; ++i)
    arrays[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(width), i + 1);
  return binaryArrays(arrays);
}

inline std::string xmlNesting(int levels, const std::string& open = "<array>", const std::string& close = "</array>") {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
  for (int i = 0; i < levels; ++i) xml += open;
  for (int i = 0; i < levels; ++i) xml += close;
  return xml + "</plist>";
}

}  // namespace plisttest
