#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation {

// JSON text <-> Value, through nlohmann-json.
//
// Objects keep their key order both ways. JSON has no data or date kinds: data is written as its
// Base64 text and a date as its seconds since the reference date (2001-01-01 UTC); reading gives
// them back as a string and a number. A real that is not finite is written as null. Parsing never
// throws: malformed text, or nesting deeper than kMaxDepth, is a failure that says where.
class Json {
 public:
  static constexpr int kMaxDepth = 512;

  static Result<Value> parse(std::string_view text);
  // Compact with indent < 0, else pretty-printed with that many blanks per level. Text that is
  // not valid UTF-8 comes out with replacement characters rather than failing.
  static std::string write(const Value& value, int indent = -1);

  static nlohmann::ordered_json toJson(const Value& value);
  static Value fromJson(const nlohmann::ordered_json& json);
  static Value fromJson(const nlohmann::json& json);
};

// Standard Base64 with padding and without line breaks.
std::string base64Encode(const Value::Bytes& bytes);

}  // namespace foundation
