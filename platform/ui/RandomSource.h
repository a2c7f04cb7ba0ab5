#pragma once

#include <cstdint>
#include <functional>

// Uniform 32-bit random numbers for the interface's effects, from a source that tests replace
// with a sequence of their own. Thread-safe.

namespace ui {

using RandomSource = std::function<std::uint32_t()>;

// The next number of the current source.
std::uint32_t random32();

// Makes `source` the current one (nullptr: the system's, seeded from the system's entropy) and
// returns the one it replaces (nullptr when that was the system's).
RandomSource setRandomSource(RandomSource source);

}  // namespace ui
