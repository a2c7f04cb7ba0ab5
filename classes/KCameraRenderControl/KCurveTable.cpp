/*
 * Turns 256-entry byte tables into comma-separated text and back, and packs three such texts into
 * one dictionary. Reading runs from channel() through decode(), which begins with identity() so
 * that absent entries map to themselves; writing runs from encode() into make().
 */
#include "KCurveTable.h"

#include <utility>

namespace curvetable {

Table identity() {
  Table t{};
  for (std::size_t i = 0; i < kEntries; ++i) t[i] = static_cast<std::uint8_t>(i);
  return t;
}

Table decode(std::string_view text) {
  Table t = identity();
  if (text.empty()) return t;
  std::size_t start = 0;
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? text.size() - start : comma - start);
    // Value reads a number's text exactly as every other plist number is read.
    t[i] = static_cast<std::uint8_t>(static_cast<unsigned>(foundation::Value(piece).intValue()) & 0xffu);
    // The last piece is already stored here, so "10,20" sets entries 0 and 1 and leaves 2 to 255
    // as the identity.
    if (comma == std::string_view::npos) break;
    // After a trailing comma this equals text.size(), which substr() still accepts as an empty
    // piece.
    start = comma + 1;
  }
  return t;
}

std::string encode(const Table& table) {
  std::string text;
  // Three digits and a comma is the longest entry, so 1024 bytes avoid regrowth.
  text.reserve(kEntries * 4);
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (i) text += ',';
    text += std::to_string(table[i]);
  }
  return text;
}

std::string identityString() { return encode(identity()); }

Table channel(const foundation::Value& curveTable, const char* key) {
  const foundation::Value v = curveTable.get(key);
  if (!v.isString()) return identity();
  return decode(v.asString());
}

foundation::Value make(std::string r, std::string g, std::string b) {
  foundation::Value d = foundation::Value::dictionary();
  d.set(kGammaR, std::move(r));
  d.set(kGammaG, std::move(g));
  d.set(kGammaB, std::move(b));
  return d;
}

foundation::Value make(const Table& r, const Table& g, const Table& b) { return make(encode(r), encode(g), encode(b)); }

foundation::Value identityTable() {
  const std::string s = identityString();
  return make(s, s, s);
}

}  // namespace curvetable
