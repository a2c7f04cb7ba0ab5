#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Curve tables as they travel between the editor, the filter files, the temperature table and the
// lookup-texture builder: a dictionary of three gamma strings, one per channel. A gamma string
// is one 256-entry table as text, "0,1,2,...,255": entry i is the output for the input value i.
namespace curvetable {

inline constexpr char kGammaR[] = "gamma_r";
inline constexpr char kGammaG[] = "gamma_g";
inline constexpr char kGammaB[] = "gamma_b";
inline constexpr std::size_t kEntries = 256;

using Table = std::array<std::uint8_t, kEntries>;

// Entry i = i.
Table identity();

// Splits at "," and reads each piece as the platform reads a number's text (a leading integer,
// 0 for anything else); the low 8 bits of each value are kept and entries after the 256th are
// ignored. Strings come from files the program does not control, so a short one never leaves
// bytes undefined: the entries it lacks keep the identity. An empty text has no entries at all.
Table decode(std::string_view gammaString);
// The 256 values in decimal joined by "," with no spaces and no trailing separator.
std::string encode(const Table& table);
std::string identityString();

// The channel's table from a curve table dictionary; a missing channel (or a value that is not a
// string) reads as the identity.
Table channel(const foundation::Value& curveTable, const char* key);

// A new dictionary {"gamma_r": r, "gamma_g": g, "gamma_b": b}.
foundation::Value make(std::string r, std::string g, std::string b);
foundation::Value make(const Table& r, const Table& g, const Table& b);
foundation::Value identityTable();

}  // namespace curvetable
