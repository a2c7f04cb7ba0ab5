/*
 * Holds one value of a property-list kind in a variant and converts it leniently: a getter that
 * doesn't fit the kind gives 0, false, an empty result or null. Text conversions go through the
 * parsing helpers, and description() builds its output with the recursive describe(). Arrays and
 * dictionaries sit behind shared_ptr, so push() and set() edit the held container, and copy()
 * rebuilds the tree to separate it. Dictionary keeps its entries in insertion order beside an
 * index from key to position, and the two must change together.
 */
#include "platform/foundation/Value.h"

#include <fmt/format.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace foundation {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipBlanks(std::string_view s, std::size_t i = 0) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

// The leading decimal integer of a text (after blanks and a sign), saturating; 0 without one.
std::int64_t leadingInteger(std::string_view s) {
  // Parsing stops at the first character that doesn't fit, so "12abc" gives 12, and "abc" or a
  // lone "-" gives 0.
  std::size_t i = skipBlanks(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulate towards the sign so that INT64_MIN is reachable without overflow.
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < s.size() && isDigit(s[i]); ++i) {
    const int digit = s[i] - '0';
    if (negative) {
      // Tested before multiplying, because signed overflow is undefined. From -922337203685477580,
      // digit 8 is accepted and reaches INT64_MIN, while digit 9 raises the bound to
      // -922337203685477579 and saturates.
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      // The mirrored test: from 922337203685477580, digit 7 gives exactly INT64_MAX and digit 8
      // saturates.
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

// Made once and kept, so that strtod_l reads '.' as the decimal point whatever locale the program
// has set. newlocale can fail, hence the null check in leadingReal().
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The leading decimal number of a text: blanks, sign, digits, a point, digits and an exponent.
// Hexadecimal, "inf" and "nan" are not numbers here; a text without digits reads as 0.
double leadingReal(std::string_view s) {
  const std::size_t start = skipBlanks(s);
  std::size_t i = start;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts the digits on both sides of the point, so ".5" and "5." are numbers while "." is not.
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent is scanned with a separate index and accepted only if a digit follows: "2e5" is
    // taken whole, while "2e+" leaves i before the 'e' and reads as 2.
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  // Passing only the scanned span keeps strtod from reading more than the rules above allow:
  // "0x10" is cut to "0". The copy also supplies the terminator that a string_view may lack.
  const std::string text(s.substr(start, i - start));
  const locale_t locale = cLocale();
  if (locale == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, locale);
}

// Truncates towards zero, so -2.7 gives -2. NaN and out-of-range values are handled first because
// casting them is undefined.
std::int64_t saturatingInteger(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Decides by the first character after blanks, a sign and zeros: "yes", "True" and "007" are true,
// while "no", "000" and "0.5" are false, the last because the scan stops at the point.
bool leadingBool(std::string_view s) {
  std::size_t i = skipBlanks(s);
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return fmt::format("{}", d);
}

// Strings inside a container description are quoted unless they are a plain word.
bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (const char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '.' ||
                       c == '$' || c == '/' || c == ':' || c == '-';
    if (!plain) return true;
  }
  return false;
}

// Escapes quotes, backslashes and newlines. Other bytes that force the quotes, such as tabs or
// non-ASCII text, are copied unchanged.
std::string quoted(const std::string& s) {
  if (!needsQuotes(s)) return s;
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

// Writes two hex digits a byte in groups of four bytes: the bytes 1 to 5 give "<01020304 05>".
std::string dataDescription(const Value::Bytes& bytes) {
  std::string out = "<";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += fmt::format("{:02x}", bytes[i]);
  }
  out += '>';
  return out;
}

// Appends to one string through the whole recursion. The caller has already placed the cursor
// where the value begins, so only inner lines and the closing bracket are indented here. nested is
// false just for the outermost value, which leaves a string or date there unquoted.
void describe(const Value& v, int depth, bool nested, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
  const std::string inner(static_cast<std::size_t>(depth + 1) * 4, ' ');
  if (const auto* array = v.asArray()) {
    out += "(\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      out += inner;
      describe((*array)[i], depth + 1, true, out);
      out += i + 1 < array->size() ? ",\n" : "\n";
    }
    out += indent + ")";
  } else if (const auto* dictionary = v.asDictionary()) {
    out += "{\n";
    for (const auto& [key, value] : *dictionary) {
      out += inner + quoted(key) + " = ";
      describe(value, depth + 1, true, out);
      out += ";\n";
    }
    out += indent + "}";
  } else if (v.isString()) {
    out += nested ? quoted(v.asString()) : v.asString();
  } else if (v.isNull()) {
    out += "(null)";
  } else if (v.isDate() && nested) {
    out += quoted(v.stringValue());
  } else {
    // Containers must have been handled before this point: for them stringValue() calls
    // description(), which would come back here without end.
    out += v.stringValue();
  }
}

// Static, so that asString() can return a reference that outlives the call when there is no
// string.
const std::string& emptyString() {
  static const std::string kEmpty;
  return kEmpty;
}

const Value::Bytes& emptyBytes() {
  static const Value::Bytes kEmpty;
  return kEmpty;
}

}  // namespace

Value::Value(const char* s) {
  if (s) v_ = std::string(s);
}

Value::Value(Array elements) : v_(std::make_shared<Array>(std::move(elements))) {}

Value::Value(Dictionary entries) : v_(std::make_shared<Dictionary>(std::move(entries))) {}

// Shares the caller's array instead of copying its elements. A null pointer is dropped, since
// operator== dereferences the pointer of an array value.
Value::Value(std::shared_ptr<Array> array) {
  if (array) v_ = std::move(array);
}

Value::Value(std::shared_ptr<Dictionary> dictionary) {
  if (dictionary) v_ = std::move(dictionary);
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    v_ = std::move(other.v_);
    // A moved-from variant keeps its alternative, so a container would be left with a null pointer
    // inside. The reset turns the source into a null value.
    other.v_ = std::monostate{};
  }
  return *this;
}

Value Value::array() { return Value(std::make_shared<Array>()); }

Value Value::dictionary() { return Value(std::make_shared<Dictionary>()); }

Value Value::data(const void* bytes, std::size_t length) {
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  // A null pointer gives empty data whatever the length says.
  return Value(Bytes(begin, begin + (begin ? length : 0)));
}

// Real 2.9 and the string "2.9 s" both give 2: one is truncated, the other parsed up to the point.
std::int64_t Value::integerValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(v_) ? 1 : 0;
    case Kind::Integer:
      return std::get<std::int64_t>(v_);
    case Kind::Real:
      return saturatingInteger(std::get<double>(v_));
    case Kind::String:
      return leadingInteger(std::get<std::string>(v_));
    default:
      return 0;
  }
}

// Clamps instead of wrapping: with a 32-bit int, 3000000000 gives 2147483647.
int Value::intValue() const {
  const std::int64_t i = integerValue();
  if (i > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (i < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(i);
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    case Kind::Integer:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Real:
      return std::get<double>(v_);
    case Kind::String:
      return leadingReal(std::get<std::string>(v_));
    default:
      return 0.0;
  }
}

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(v_);
    case Kind::Integer:
      return std::get<std::int64_t>(v_) != 0;
    case Kind::Real:
      // Real 0.5 is true here, although the string "0.5" is false by the rule of leadingBool().
      return std::get<double>(v_) != 0.0;
    case Kind::String:
      return leadingBool(std::get<std::string>(v_));
    default:
      return false;
  }
}

std::string Value::stringValue() const {
  switch (kind()) {
    case Kind::Null:
      // Null gives empty text here, whereas description() writes "(null)".
      return std::string();
    case Kind::Bool:
      return std::get<bool>(v_) ? "1" : "0";
    case Kind::Integer:
      return fmt::format("{}", std::get<std::int64_t>(v_));
    case Kind::Real:
      return realText(std::get<double>(v_));
    case Kind::String:
      return std::get<std::string>(v_);
    case Kind::Data:
      return dataDescription(std::get<Bytes>(v_));
    case Kind::Date:
      return std::get<Date>(v_).description();
    default:
      return description();
  }
}

std::string Value::description() const {
  std::string out;
  describe(*this, 0, false, out);
  return out;
}

// The reference points into this value when it holds a string, so it must not be kept past an
// assignment or the value's end.
const std::string& Value::asString() const {
  const auto* s = std::get_if<std::string>(&v_);
  return s ? *s : emptyString();
}

const Value::Bytes& Value::asData() const {
  const auto* b = std::get_if<Bytes>(&v_);
  return b ? *b : emptyBytes();
}

std::optional<Date> Value::dateValue() const {
  if (const auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}

// The pointer doesn't extend the array's life; arrayPtr() shares ownership for callers that need
// to keep it.
Value::Array* Value::asArray() {
  const auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
  return p ? p->get() : nullptr;
}

const Value::Array* Value::asArray() const {
  const auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
  return p ? p->get() : nullptr;
}

Value::Dictionary* Value::asDictionary() {
  const auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
  return p ? p->get() : nullptr;
}

const Value::Dictionary* Value::asDictionary() const {
  const auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
  return p ? p->get() : nullptr;
}

std::shared_ptr<Value::Array> Value::arrayPtr() const {
  const auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
  return p ? *p : nullptr;
}

std::shared_ptr<Value::Dictionary> Value::dictionaryPtr() const {
  const auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
  return p ? *p : nullptr;
}

std::size_t Value::size() const {
  if (const auto* a = asArray()) return a->size();
  if (const auto* d = asDictionary()) return d->size();
  return 0;
}

// An index past the end and a value that is no array both give null, which looks the same as a
// stored null.
Value Value::at(std::size_t index) const {
  const auto* a = asArray();
  return a && index < a->size() ? (*a)[index] : Value();
}

// Does nothing on other kinds: a null value doesn't become an array, so start from Value::array().
void Value::push(Value element) {
  if (auto* a = asArray()) a->push_back(std::move(element));
}

void Value::removeAt(std::size_t index) {
  auto* a = asArray();
  if (a && index < a->size()) a->erase(a->begin() + static_cast<std::ptrdiff_t>(index));
}

Value Value::get(std::string_view key) const {
  const auto* d = asDictionary();
  return d ? d->get(key) : Value();
}

bool Value::has(std::string_view key) const {
  const auto* d = asDictionary();
  return d && d->has(key);
}

void Value::set(std::string key, Value value) {
  if (auto* d = asDictionary()) d->set(std::move(key), std::move(value));
}

void Value::remove(std::string_view key) {
  if (auto* d = asDictionary()) d->remove(key);
}

// Recurses through containers, so no array or dictionary in the result is shared with the
// original. Dictionary order survives because the entries are set in turn.
Value Value::copy() const {
  if (const auto* a = asArray()) {
    Array out;
    out.reserve(a->size());
    for (const auto& element : *a) out.push_back(element.copy());
    return Value(std::move(out));
  }
  if (const auto* d = asDictionary()) {
    Dictionary out;
    for (const auto& [key, value] : *d) out.set(key, value.copy());
    return Value(std::move(out));
  }
  return *this;
}

bool operator==(const Value& a, const Value& b) {
  using Kind = Value::Kind;
  const Kind ka = a.kind();
  const Kind kb = b.kind();
  // Bool is left out of the numeric kinds: true and 1 are unequal, while Integer 1 and Real 1.0
  // are equal.
  const bool numericA = ka == Kind::Integer || ka == Kind::Real;
  const bool numericB = kb == Kind::Integer || kb == Kind::Real;
  if (numericA && numericB) {
    // Compared without going through double, where 9007199254740992 and 9007199254740993 would
    // become the same number.
    if (ka == Kind::Integer && kb == Kind::Integer) return a.integerValue() == b.integerValue();
    return a.doubleValue() == b.doubleValue();
  }
  if (ka != kb) return false;
  switch (ka) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.boolValue() == b.boolValue();
    case Kind::String:
      return a.asString() == b.asString();
    case Kind::Data:
      return a.asData() == b.asData();
    case Kind::Date:
      return *a.dateValue() == *b.dateValue();
    case Kind::Array: {
      const auto* x = a.asArray();
      const auto* y = b.asArray();
      // Two values sharing one array are equal without a walk through it, even if it holds a NaN,
      // which is unequal to itself.
      return x == y || *x == *y;
    }
    case Kind::Dictionary: {
      const auto* x = a.asDictionary();
      const auto* y = b.asDictionary();
      return x == y || *x == *y;
    }
    default:
      return false;
  }
}

// --- Dictionary ---------------------------------------------------------------------------------

Value::Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  // Going through set() means a repeated key keeps its first position and takes its last value.
  for (const auto& [key, value] : entries) set(key, value);
}

std::vector<std::string> Value::Dictionary::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.first);
  return out;
}

// The pointer leads into entries_, so don't keep it across a set() or remove(), which may move
// entries.
Value* Value::Dictionary::find(std::string_view key) {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const Value* Value::Dictionary::find(std::string_view key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

Value Value::Dictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : Value();
}

void Value::Dictionary::set(std::string key, Value value) {
  // Replacing a value keeps the key's position, so index_ needs no change.
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // The size before appending is the new entry's position. The key is copied here and moved only
  // on the next line, as both containers need it.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

bool Value::Dictionary::remove(std::string_view key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return false;
  // Read before the erase below invalidates the iterator.
  const std::size_t position = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  // Later entries have moved down by one, so their slots must follow: removing position 1 of a, b,
  // c takes c from 2 to 1. Each removal therefore visits the whole index.
  for (auto& [name, slot] : index_) {
    if (slot > position) --slot;
  }
  return true;
}

void Value::Dictionary::clear() {
  entries_.clear();
  index_.clear();
}

// Insertion order doesn't count. Keys are unique on both sides, so with equal sizes it is enough
// to find each of a's entries in b.
bool operator==(const Value::Dictionary& a, const Value::Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value* other = b.find(key);
    if (!other || !(*other == value)) return false;
  }
  return true;
}

}  // namespace foundation
