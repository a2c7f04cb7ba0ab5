#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Value.h"

namespace foundation {

// One argument of stringWithFormat, kept with its type so that a conversion can check it.
class FormatArg {
 public:
  template <std::signed_integral T>
  FormatArg(T i) : v_(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) FormatArg(T u) : v_(static_cast<std::uint64_t>(u)) {}
  FormatArg(bool b) : v_(static_cast<std::int64_t>(b ? 1 : 0)) {}
  template <std::floating_point T>
  FormatArg(T d) : v_(static_cast<double>(d)) {}
  FormatArg(const char* s) : v_(s ? std::string(s) : std::string("(null)")) {}
  FormatArg(std::string_view s) : v_(std::string(s)) {}
  FormatArg(const std::string& s) : v_(s) {}
  FormatArg(const Value& v) : v_(v) {}
  FormatArg(const void* p) : v_(p) {}
  FormatArg(std::nullptr_t) : v_(std::string("(null)")) {}

  const auto& storage() const { return v_; }

 private:
  std::variant<std::int64_t, std::uint64_t, double, std::string, Value, const void*> v_;
};

// printf-style formatting as the system's texts use it: "%d.MOV", "movie_%u.jpg", "%.1f%%",
// "http://%@", "%@,%d".
//
// Conversions: d i u o x X c (integers), f F e E g G a A (reals), s and @ (text: a string, or any
// argument's text form; a Value gives its description), p, and %%. Flags, width, precision, '*'
// and positional "%2$@" work as in printf. Length modifiers keep their meaning: "%u" and "%d" take
// 32 bits of the argument, "%lu", "%lld", "%zu" and "%qd" take 64.
//
// It never reads past its arguments: a conversion without a matching argument, of a kind that does
// not fit it (a string for "%d"), or that it does not know ("%n") is copied into the result as
// written. Extra arguments are ignored.
std::string formatWithArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
  return formatWithArgs(format, {FormatArg(args)...});
}

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF, no cut sequence at the end.
bool isValidUtf8(std::string_view text);

}  // namespace foundation
