/*
 * Turns JSON text into a Value and back, with nlohmann-json doing the reading and the printing.
 * Parsing feeds the library's events to a builder that tracks the open containers and keeps the
 * message of a failure, which Json::parse hands on in its Result. Writing takes two steps: a
 * recursive walk makes an ordered_json tree, then the library prints it. Trees already in memory
 * come in through a second recursive walk, shared by both of the library's object types.
 */
#include "platform/foundation/Json.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace foundation {

namespace {

using ordered_json = nlohmann::ordered_json;

// Builds the Value straight from the parser's events, so that a failure carries the parser's own
// message and position and nothing is ever thrown.
class ValueBuilder final : public nlohmann::json_sax<ordered_json> {
 public:
  bool null() override { return add(Value()); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t i) override { return add(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) override {
    // The parser reports non-negative integers here, and integers are stored as int64.
    // 9223372036854775807 stays an integer; 9223372036854775808 is one too large and becomes a
    // real, which can lose low digits at this size.
    if (u > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return add(Value(static_cast<double>(u)));
    }
    return add(Value(static_cast<std::int64_t>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return add(Value(static_cast<double>(d))); }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  bool binary(binary_t&) override {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(Value::dictionary()); }
  bool key(string_t& k) override {
    // One slot is enough for nested objects: a container is added to its parent, which uses up the
    // key, before keys of its own arrive.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // Returning false ends the parse; sax_parse then gives false to Json::parse, which reads the
    // message from error().
    error_ = fmt::format("not valid JSON at byte {}: {}", position, ex.what());
    return false;
  }

  Value& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Dictionary keys wait in key_ until their value arrives; containers nest on stack_.
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().isArray()) {
      stack_.back().push(std::move(v));
    } else {
      stack_.back().set(std::move(key_), std::move(v));
      key_.clear();
    }
    return true;
  }
  bool open(Value container) {
    // Counts the containers already open, so the 512th level is accepted and the 513th ends the
    // parse, even when it is empty.
    if (static_cast<int>(stack_.size()) >= Json::kMaxDepth) {
      error_ = fmt::format("JSON nested deeper than {} levels", Json::kMaxDepth);
      return false;
    }
    add(container);
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    if (!stack_.empty()) stack_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value> stack_;
  std::string key_;
  std::string error_;
};

// A template because nlohmann::json and ordered_json are distinct types. The plain one iterates
// its objects in sorted key order, so that is the order in which keys reach the Value.
template <class J>
Value fromAnyJson(const J& json, int depth) {
  using t = nlohmann::detail::value_t;
  // No failure can be reported from here, so what lies too deep turns into null. The root is depth
  // 0: an element at depth 512 is kept, one at 513 is lost. This also bounds the recursion.
  if (depth > Json::kMaxDepth) return Value();
  switch (json.type()) {
    case t::boolean:
      return Value(json.template get<bool>());
    case t::number_integer:
      return Value(json.template get<std::int64_t>());
    case t::number_unsigned: {
      const auto u = json.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<double>(u));
      }
      return Value(static_cast<std::int64_t>(u));
    }
    case t::number_float:
      return Value(json.template get<double>());
    case t::string:
      return Value(json.template get_ref<const std::string&>());
    case t::array: {
      Value out = Value::array();
      for (const auto& element : json) out.push(fromAnyJson(element, depth + 1));
      return out;
    }
    case t::object: {
      Value out = Value::dictionary();
      for (auto it = json.begin(); it != json.end(); ++it) out.set(it.key(), fromAnyJson(it.value(), depth + 1));
      return out;
    }
    case t::binary:
      return Value(Value::Bytes(json.get_binary().begin(), json.get_binary().end()));
    // Null and the library's discarded marker both end here.
    default:
      return Value();
  }
}

ordered_json toJsonAt(const Value& value, int depth) {
  using Kind = Value::Kind;
  // Same limit as in fromAnyJson: an element too deep becomes null and its siblings are still
  // converted.
  if (depth > Json::kMaxDepth) return nullptr;
  switch (value.kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return value.boolValue();
    case Kind::Integer:
      return value.integerValue();
    case Kind::Real:
      // NaN and infinities stay in the tree as they are; they turn into null only when dump()
      // prints them.
      return value.doubleValue();
    case Kind::String:
      return value.asString();
    case Kind::Data:
      return base64Encode(value.asData());
    case Kind::Date:
      return value.dateValue()->timeIntervalSinceReferenceDate();
    case Kind::Array: {
      ordered_json out = ordered_json::array();
      for (const auto& element : *value.asArray()) out.push_back(toJsonAt(element, depth + 1));
      return out;
    }
    case Kind::Dictionary: {
      ordered_json out = ordered_json::object();
      for (const auto& [key, element] : *value.asDictionary()) out[key] = toJsonAt(element, depth + 1);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Result<Value> Json::parse(std::string_view text) {
  ValueBuilder builder;
  bool ok = false;
  try {
    // The last argument asks for strict parsing: text left after the first complete value, as in
    // "1 2", is an error.
    ok = ordered_json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    // Only allocation failures can get here; keep them inside the boundary all the same.
    return Result<Value>::failure(fmt::format("JSON parse failed: {}", e.what()));
  }
  if (!ok) return Result<Value>::failure(builder.error().empty() ? "not valid JSON" : builder.error());
  return std::move(builder.root());
}

std::string Json::write(const Value& value, int indent) {
  try {
    // With its default handler dump() throws on invalid UTF-8; replace puts U+FFFD there instead.
    // The false leaves non-ASCII text unescaped.
    return toJson(value).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

nlohmann::ordered_json Json::toJson(const Value& value) { return toJsonAt(value, 0); }

Value Json::fromJson(const nlohmann::ordered_json& json) { return fromAnyJson(json, 0); }

Value Json::fromJson(const nlohmann::json& json) { return fromAnyJson(json, 0); }

// Three bytes form a 24-bit number that is cut into four 6-bit indexes into kAlphabet: 77, 97, 110
// give 19, 22, 5, 46, written "TWFu".
std::string base64Encode(const Value::Bytes& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The sum is on the left because size() - 2 would wrap round for an unsigned size below 2.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left: its 8 bits fill two characters, the second completed with zero bits, so 255
  // gives "/w==".
  if (i + 1 == bytes.size()) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace foundation
