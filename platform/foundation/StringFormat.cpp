/*
 * Formats text printf-style from typed arguments and checks strings for valid UTF-8. Formatter
 * copies plain text and parses each directive, then converts the chosen argument to a fixed C type
 * and hands snprintf a format rebuilt to suit that type. Values and '*' widths or precisions
 * without a position draw on one running argument index, so their order matters. A directive that
 * cannot be honoured is copied to the output as written.
 */
#include "platform/foundation/StringFormat.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace foundation {

namespace {

// Larger widths or precisions are taken for a mistake and left as written.
constexpr long kMaxWidth = 4096;
// These letters end a directive, and skipRest() stops at them too. A letter not listed, such as n,
// is refused.
constexpr char kConversions[] = "diouxXcfFeEgGaAs@p";

// None cuts integers to 32 bits, Short to 16 and Char to 8; Long leaves all 64.
enum class Length { None, Char, Short, Long };

// An absent width or precision differs from 0: "%.0f" asks for no decimals, while "%f" gets the
// default.
struct Directive {
  std::string flags;
  std::optional<long> width;
  std::optional<long> precision;
  Length length = Length::None;
  char conversion = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at `i`; nullopt (with `i` unchanged) when there is none or it is too big.
std::optional<long> readNumber(std::string_view s, std::size_t& i) {
  std::size_t j = i;
  long n = 0;
  while (j < s.size() && isDigit(s[j])) {
    n = n * 10 + (s[j] - '0');
    // Checked after each digit, so n stays far below overflow however long the digits run.
    if (n > 1000000) return std::nullopt;
    ++j;
  }
  if (j == i) return std::nullopt;
  i = j;
  return n;
}

class Formatter {
 public:
  Formatter(std::string_view format, std::initializer_list<FormatArg> args)
      : format_(format), args_(args.begin(), args.end()) {}

  std::string run() {
    std::size_t i = 0;
    while (i < format_.size()) {
      const char c = format_[i];
      if (c != '%') {
        out_ += c;
        ++i;
        continue;
      }
      if (i + 1 < format_.size() && format_[i + 1] == '%') {
        out_ += '%';
        i += 2;
        continue;
      }
      const std::size_t start = i;
      // conversion() has moved i past what it refused, so exactly that stretch is copied. With the
      // single argument 7, "%d %d" gives "7 %d".
      if (!conversion(i)) out_.append(format_.substr(start, i - start));
    }
    // Empties the member, so a Formatter is good for one run.
    return std::move(out_);
  }

 private:
  // Formats the conversion at `i` (a '%') and moves `i` past it; false leaves it to be copied.
  bool conversion(std::size_t& i) {
    ++i;
    Directive directive;
    std::optional<std::size_t> position;
    {
      std::size_t j = i;
      // Digits are a position only when '$' follows: "%2$s" gives index 1. Otherwise i stays put
      // and the same digits are read again as flags and width.
      if (auto n = readNumber(format_, j); n && j < format_.size() && format_[j] == '$') {
        if (*n == 0) return skipRest(i);
        position = static_cast<std::size_t>(*n - 1);
        i = j + 1;
      }
    }
    // A leading 0 is taken here, so "%05d" has the flag 0 and the width 5.
    while (i < format_.size() && std::string_view("-+ #0").find(format_[i]) != std::string_view::npos) {
      directive.flags += format_[i++];
    }
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      const auto w = starArgument(i);
      if (!w) return skipRest(i);
      if (*w < 0) {
        // As in C, a negative '*' width means left-aligned: -8 becomes the flag '-' and width 8.
        directive.flags += '-';
        directive.width = -*w;
      } else {
        directive.width = *w;
      }
    } else {
      directive.width = readNumber(format_, i);
    }
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      if (i < format_.size() && format_[i] == '*') {
        ++i;
        const auto p = starArgument(i);
        if (!p) return skipRest(i);
        if (*p >= 0) directive.precision = *p;  // a negative precision counts as none
      } else {
        // A point without digits means precision 0.
        directive.precision = readNumber(format_, i).value_or(0);
      }
    }
    if ((directive.width && *directive.width > kMaxWidth) ||
        (directive.precision && *directive.precision > kMaxWidth)) {
      return skipRest(i);
    }
    readLength(i, directive);
    if (i >= format_.size()) return false;
    // The letter is consumed before the checks, so a refused directive is copied with it.
    directive.conversion = format_[i++];
    if (std::string_view(kConversions).find(directive.conversion) == std::string_view::npos) return false;
    // A positioned argument does not advance the running index.
    const FormatArg* arg = position ? argumentAt(*position) : nextArgument();
    if (!arg) return false;
    return emit(directive, *arg);
  }

  // Moves past the conversion letter of a directive that is refused before its end.
  bool skipRest(std::size_t& i) {
    // Stops before a '%', which may begin a directive of its own: in "%5000 %d" the first part is
    // copied and "%d" is still formatted.
    while (i < format_.size() && std::string_view(kConversions).find(format_[i]) == std::string_view::npos &&
           format_[i] != '%') {
      ++i;
    }
    if (i < format_.size() && format_[i] != '%') ++i;
    return false;
  }

  // "l" and "ll" mean the same here, because integers are held as 64 bits.
  void readLength(std::size_t& i, Directive& directive) {
    auto at = [&](char c) { return i < format_.size() && format_[i] == c; };
    if (at('h')) {
      ++i;
      directive.length = Length::Short;
      if (at('h')) ++i, directive.length = Length::Char;
    } else if (at('l')) {
      ++i;
      directive.length = Length::Long;
      if (at('l')) ++i;
    } else if (at('q') || at('L') || at('z') || at('t') || at('j')) {
      ++i;
      directive.length = Length::Long;
    }
  }

  // The argument of a '*' (optionally "*3$"): it must be an integer.
  std::optional<long> starArgument(std::size_t& i) {
    const FormatArg* arg = nullptr;
    std::size_t j = i;
    if (auto n = readNumber(format_, j); n && *n > 0 && j < format_.size() && format_[j] == '$') {
      arg = argumentAt(static_cast<std::size_t>(*n - 1));
      i = j + 1;
    } else {
      arg = nextArgument();
    }
    if (!arg) return std::nullopt;
    // Narrowed to int, the type C expects for '*'. Arguments stored as neither integer type are
    // refused.
    if (const auto* s = std::get_if<std::int64_t>(&arg->storage())) return static_cast<long>(static_cast<int>(*s));
    if (const auto* u = std::get_if<std::uint64_t>(&arg->storage())) return static_cast<long>(static_cast<int>(*u));
    return std::nullopt;
  }

  // Moves on even after the last argument; argumentAt() then answers nullptr and the directive is
  // left as written.
  const FormatArg* nextArgument() { return argumentAt(next_++); }
  const FormatArg* argumentAt(std::size_t index) const { return index < args_.size() ? &args_[index] : nullptr; }

  // A double or a string gives nullopt, so "%d" with 1.5 stays "%d" in the output. An unsigned
  // value above the signed range keeps its bits and turns negative.
  static std::optional<std::int64_t> integerOf(const FormatArg& arg) {
    const auto& v = arg.storage();
    if (const auto* s = std::get_if<std::int64_t>(&v)) return *s;
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*u);
    if (const auto* value = std::get_if<Value>(&v); value && value->isNumber()) return value->integerValue();
    return std::nullopt;
  }

  // Integers are accepted too: "%f" with 3 prints 3.000000.
  static std::optional<double> realOf(const FormatArg& arg) {
    const auto& v = arg.storage();
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::int64_t>(&v)) return static_cast<double>(*s);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
    if (const auto* value = std::get_if<Value>(&v); value && value->isNumber()) return value->doubleValue();
    return std::nullopt;
  }

  static std::string textOf(const FormatArg& arg) {
    const auto& v = arg.storage();
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return Value(*i).stringValue();
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return std::to_string(*u);
    if (const auto* d = std::get_if<double>(&v)) return Value(*d).stringValue();
    if (const auto* value = std::get_if<Value>(&v)) return value->description();
    char buffer[32];
    // std::get throws if the storage holds another type, so a type added to FormatArg needs its
    // own branch above.
    std::snprintf(buffer, sizeof buffer, "%p", std::get<const void*>(v));
    return buffer;
  }

  // Keeps just the flags the caller lists for the conversion. The length written in the format is
  // dropped, and tail supplies the one that matches the value passed: "%-8hd" becomes "%-8lld".
  static std::string printfFormat(const Directive& directive, std::string_view flags, std::string_view tail) {
    std::string s = "%";
    for (const char f : directive.flags) {
      if (flags.find(f) != std::string_view::npos) s += f;
    }
    if (directive.width) s += std::to_string(*directive.width);
    if (directive.precision) s += "." + std::to_string(*directive.precision);
    s += tail;
    return s;
  }

  // The printf formats built here are fixed by the code and matched to the argument's C type.
  template <class T>
  void print(const std::string& directive, T value) {
    // The first call only measures. The extra byte in the buffer is for the terminating zero,
    // which is not appended.
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0) return;
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::snprintf(buffer.data(), buffer.size(), directive.c_str(), value);
    out_.append(buffer.data(), static_cast<std::size_t>(n));
  }

  // Each case returns false before anything is written, so the caller can still copy the directive
  // unchanged.
  bool emit(const Directive& directive, const FormatArg& arg) {
    const char c = directive.conversion;
    switch (c) {
      case 'd':
      case 'i': {
        const auto i = integerOf(arg);
        if (!i) return false;
        long long v = *i;
        // Wraps as a C int would: 4294967295 prints as -1 with "%d" but in full with "%ld". With
        // "%hhd", 200 becomes -56.
        if (directive.length == Length::None) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(*i));
        if (directive.length == Length::Short) v = static_cast<std::int16_t>(static_cast<std::uint16_t>(*i));
        if (directive.length == Length::Char) v = static_cast<std::int8_t>(static_cast<std::uint8_t>(*i));
        print(printfFormat(directive, "-+ 0", "lld"), v);
        return true;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const auto i = integerOf(arg);
        if (!i) return false;
        auto v = static_cast<unsigned long long>(static_cast<std::uint64_t>(*i));
        // Without a length, -1 prints as ffffffff with "%x"; with "%lx" it has sixteen digits.
        if (directive.length == Length::None) v = static_cast<std::uint32_t>(v);
        if (directive.length == Length::Short) v = static_cast<std::uint16_t>(v);
        if (directive.length == Length::Char) v = static_cast<std::uint8_t>(v);
        print(printfFormat(directive, "-#0", std::string("ll") + c), v);
        return true;
      }
      case 'c': {
        const auto i = integerOf(arg);
        if (!i) return false;
        // Only the low byte counts, so 321 prints as A (65). A 0 puts a zero byte in the output.
        print(printfFormat(directive, "-", "c"), static_cast<int>(static_cast<unsigned char>(*i)));
        return true;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const auto d = realOf(arg);
        if (!d) return false;
        print(printfFormat(directive, "-+ #0", std::string(1, c)), *d);
        return true;
      }
      case 's':
      case '@': {
        const std::string text = textOf(arg);
        // Appending directly keeps zero bytes inside the text. The snprintf path ends at the first
        // one and counts width and precision in bytes.
        if (!directive.width && !directive.precision) {
          out_ += text;
        } else {
          print(printfFormat(directive, "-", "s"), text.c_str());
        }
        return true;
      }
      case 'p': {
        const auto* p = std::get_if<const void*>(&arg.storage());
        if (!p) return false;
        print(printfFormat(directive, "-", "p"), *p);
        return true;
      }
      default:
        return false;
    }
  }

  std::string_view format_;
  std::vector<FormatArg> args_;
  std::size_t next_ = 0;
  std::string out_;
};

}  // namespace

std::string formatWithArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  return Formatter(format, args).run();
}

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
    // fails here.
    if (i + static_cast<size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects codes written longer than needed (C0 80 decodes to 0, below 0x80), values above the
    // Unicode range, and surrogates such as ED A0 80, which decodes to 0xD800.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

}  // namespace foundation
