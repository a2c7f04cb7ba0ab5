#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace foundation {

// One property-list value: what plists, JSON payloads and the user defaults hold.
//
// Arrays and dictionaries are held by shared pointer: copying a Value copies the reference, so
// several owners see and change one container in place. copy() makes an independent deep copy.
// Numbers read as the platform's number objects do: intValue() of a real truncates, and a
// string that starts with a number reads as that number ("0.5", " 12abc"), anything else as 0.
class Value {
 public:
  enum class Kind { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  class Dictionary;
  using Array = std::vector<Value>;
  using Bytes = std::vector<std::uint8_t>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T i) : v_(static_cast<std::int64_t>(i)) {}
  template <std::floating_point T>
  Value(T d) : v_(static_cast<double>(d)) {}
  Value(const char* s);
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes bytes) : v_(std::move(bytes)) {}
  Value(Date date) : v_(date) {}
  // A new container holding the given elements (copied by reference, see above).
  Value(Array elements);
  Value(Dictionary entries);
  // Shares the given container; a null pointer gives a null value.
  Value(std::shared_ptr<Array> array);
  Value(std::shared_ptr<Dictionary> dictionary);

  Value(const Value&) = default;
  Value& operator=(const Value&) = default;
  // A moved-from value is null, never a container without storage.
  Value(Value&& other) noexcept : v_(std::move(other.v_)) { other.v_ = std::monostate{}; }
  Value& operator=(Value&& other) noexcept;
  ~Value() = default;

  // Fresh empty containers.
  static Value array();
  static Value dictionary();
  static Value data(const void* bytes, std::size_t length);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isReal() const { return kind() == Kind::Real; }
  // A number object: integer, real or bool.
  bool isNumber() const { return isInteger() || isReal() || isBool(); }
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }

  // Numbers, bools and numeric strings; every other kind gives 0 / false. Out-of-range values
  // saturate at the limits of the type (a real NaN gives 0).
  int intValue() const;
  std::int64_t integerValue() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }
  double doubleValue() const;
  // Numbers: not zero. Strings as the platform reads them: after blanks, a sign and leading
  // zeros, "Y", "y", "T", "t" or a digit 1-9 mean true ("YES", "true", "1", "007").
  bool boolValue() const;
  // The text form: a string itself, a number in decimal ("12", "0.5", "3"), a bool "1" or "0",
  // null as "", anything else its description().
  std::string stringValue() const;
  // The value as the platform describes objects: containers in the old-style plist text form,
  // data as "<0a0b0c0d 0e>", dates as "2001-01-01 00:00:00 +0000", null as "(null)".
  std::string description() const;

  // The stored string, or an empty one for other kinds.
  const std::string& asString() const;
  // The stored bytes, or empty bytes for other kinds.
  const Bytes& asData() const;
  std::optional<Date> dateValue() const;

  // The container itself, or nullptr for other kinds. Changing it changes every owner's view.
  Array* asArray();
  const Array* asArray() const;
  Dictionary* asDictionary();
  const Dictionary* asDictionary() const;
  std::shared_ptr<Array> arrayPtr() const;
  std::shared_ptr<Dictionary> dictionaryPtr() const;

  // Elements of an array or entries of a dictionary; 0 for other kinds.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Array access. at() is null out of range or on a non-array; push() and removeAt() do nothing
  // on a non-array (and removeAt out of range does nothing).
  Value at(std::size_t index) const;
  void push(Value element);
  void removeAt(std::size_t index);

  // Dictionary access. get() is null for a missing key or a non-dictionary; set() and remove()
  // do nothing on a non-dictionary.
  Value get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string key, Value value);
  void remove(std::string_view key);

  // A deep copy: no container is shared with this value.
  Value copy() const;

  // Deep equality; integers and reals compare by their numeric value, dictionaries ignore order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, std::shared_ptr<Array>,
               std::shared_ptr<Dictionary>>
      v_;
};

// A string-keyed map that keeps its keys in insertion order (replacing a value keeps the key's
// place), so that JSON bodies and form fields come out in the order they were built.
class Value::Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<std::string> keys() const;

  // The stored value (changeable in place), or nullptr.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  Value get(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, Value value);
  bool remove(std::string_view key);
  void clear();

  // Same keys with equal values, in any order.
  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// The outcome of reading or converting something: a value, or the reason why there is none.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  static Result failure(std::string error) {
    Result r;
    r.error_ = std::move(error);
    return r;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; on a failure an empty T, never undefined behaviour.
  const T& value() const { return ok() ? *value_ : empty(); }
  // Moves the value out (an empty T on a failure).
  T take() { return ok() ? std::move(*value_) : T{}; }
  T valueOr(T fallback) const { return ok() ? *value_ : std::move(fallback); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  static const T& empty() {
    static const T kEmpty{};
    return kEmpty;
  }
  std::optional<T> value_;
  std::string error_;
};

// The outcome of an operation that yields nothing but may fail.
class Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string error) {
    Status s;
    s.error_ = error.empty() ? std::string("failed") : std::move(error);
    return s;
  }
  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

}  // namespace foundation
