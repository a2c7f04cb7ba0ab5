/*
 * Decides what an attribute can hold and how held values compare, both in memory and in SQL text.
 * A value first passes convertForAttribute(); compareValues() and matches() then rely on both
 * sides having the attribute's kind and do not check it again. matches() and sqlComparison()
 * answer the same operators, one by computing and the other by SQL, so they must change together
 * or a record could match in memory and not in the file.
 */
#include "platform/store/ValueRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace store::detail {

using foundation::Result;
using foundation::Value;

namespace {

Result<Value> refuse(AttributeType type, const Value& value) {
  return Result<Value>::failure(
      fmt::format("a {} attribute can't hold {}", attributeTypeName(type), value.description()));
}

bool isNumberKind(const Value& value) { return value.isInteger() || value.isReal() || value.isBool(); }

// NaN has no place in SQLite (binding it stores no value), so it is no value here too.
Value real(double d) { return std::isnan(d) ? Value() : Value(d); }

}  // namespace

// Null fits every type. A case that finds no fitting kind breaks out of the switch and ends in the
// refusal at the bottom.
Result<Value> convertForAttribute(AttributeType type, const Value& value) {
  if (value.isNull()) return Value();
  switch (type) {
    case AttributeType::String:
      if (value.isString()) return value;
      break;
    case AttributeType::Integer:
      if (value.isInteger()) return value;
      if (value.isBool()) return Value(static_cast<std::int64_t>(value.boolValue() ? 1 : 0));
      // Infinity and NaN have no integer form, so they are refused here rather than stored as no
      // value.
      if (value.isReal() && std::isfinite(value.doubleValue())) return Value(value.integerValue());
      break;
    case AttributeType::Float:
      // The trip through float drops the extra digits at once, so 0.1 is held as about
      // 0.100000001490116 and compares equal to what is later read from the file.
      if (isNumberKind(value)) return real(static_cast<double>(static_cast<float>(value.doubleValue())));
      break;
    case AttributeType::Double:
      if (isNumberKind(value)) return real(value.doubleValue());
      break;
    case AttributeType::Bool:
      if (isNumberKind(value)) return Value(value.boolValue());
      break;
    case AttributeType::Date:
      if (value.isDate()) {
        if (std::isnan(value.dateValue()->timeIntervalSinceReferenceDate())) return Value();
        return value;
      }
      break;
    case AttributeType::Binary:
      if (value.isData()) return value;
      break;
  }
  return refuse(type, value);
}

// Nulls must be handled by the caller, as matches() does, because the accessors below are used
// without a check.
int compareValues(AttributeType type, const Value& a, const Value& b) {
  auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (type) {
    case AttributeType::String: {
      const int c = a.asString().compare(b.asString());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case AttributeType::Integer:
    case AttributeType::Bool:
      return order(a.integerValue(), b.integerValue());
    case AttributeType::Float:
    case AttributeType::Double:
      return order(a.doubleValue(), b.doubleValue());
    case AttributeType::Date:
      return order(a.dateValue().value_or(foundation::Date()), b.dateValue().value_or(foundation::Date()));
    case AttributeType::Binary: {
      const auto& x = a.asData();
      const auto& y = b.asData();
      const std::size_t common = std::min(x.size(), y.size());
      // The shared prefix decides first, then the length: {1,2} against {1,2,0} ties over two
      // bytes and gives -1 because 2 < 3. With no common bytes memcmp is skipped, since an empty
      // buffer's pointer may be null.
      const int c = common ? std::memcmp(x.data(), y.data(), common) : 0;
      if (c != 0) return c < 0 ? -1 : 1;
      return order(x.size(), y.size());
    }
  }
  return 0;
}

bool matches(AttributeType type, const Value& stored, Predicate::Op op, const Value& operand) {
  using Op = Predicate::Op;
  if (op == Op::Equal || op == Op::NotEqual) {
    bool equal;
    if (stored.isNull() || operand.isNull()) {
      // Two nulls are equal and a null differs from a value, so NotEqual finds records without a
      // value too.
      equal = stored.isNull() && operand.isNull();
    } else {
      equal = compareValues(type, stored, operand) == 0;
    }
    return op == Op::Equal ? equal : !equal;
  }
  // Ordering and Contains have no answer for a missing value, so such a record does not match,
  // just as SQL's NULL result keeps a row out.
  if (stored.isNull() || operand.isNull()) return false;
  switch (op) {
    case Op::Less:
      return compareValues(type, stored, operand) < 0;
    case Op::LessOrEqual:
      return compareValues(type, stored, operand) <= 0;
    case Op::Greater:
      return compareValues(type, stored, operand) > 0;
    case Op::GreaterOrEqual:
      return compareValues(type, stored, operand) >= 0;
    case Op::Contains:
      // An empty operand is found at position 0, so it matches every stored string.
      return stored.asString().find(operand.asString()) != std::string::npos;
    default:
      return false;
  }
}

const char* sqlComparison(Predicate::Op op) {
  using Op = Predicate::Op;
  switch (op) {
    case Op::Equal:
      // IS treats NULL as an ordinary operand, while "=" would yield NULL and lose the rows where
      // both sides have no value.
      return "IS ?";
    case Op::NotEqual:
      return "IS NOT ?";
    case Op::Less:
      return "< ?";
    case Op::LessOrEqual:
      return "<= ?";
    case Op::Greater:
      return "> ?";
    case Op::GreaterOrEqual:
      return ">= ?";
    case Op::Contains:
      return "";  // written as instr(column, ?) > 0
  }
  return "IS ?";
}

const char* sqlColumnType(AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return "TEXT";
    case AttributeType::Integer:
    case AttributeType::Bool:
      return "INTEGER";
    case AttributeType::Float:
    case AttributeType::Double:
    case AttributeType::Date:
      // Dates are bound as a count of seconds with a fraction, so they share the column type of
      // the real numbers.
      return "REAL";
    case AttributeType::Binary:
      return "BLOB";
  }
  return "BLOB";
}

}  // namespace store::detail
