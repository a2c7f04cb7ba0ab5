#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/Fetch.h"
#include "platform/store/Model.h"

// The one set of rules for attribute values, shared by records, predicates and the file, so that
// a value means the same thing in memory and in SQLite.
namespace store::detail {

// The value as the attribute holds it, or why it does not fit.
foundation::Result<foundation::Value> convertForAttribute(AttributeType type, const foundation::Value& value);

// Orders two non-null values already converted for the attribute: <0, 0, >0, as SQLite orders
// them (bytes for strings and binary data, numbers by value).
int compareValues(AttributeType type, const foundation::Value& a, const foundation::Value& b);

// Whether `stored` satisfies `op` against `operand` (both converted for the attribute; null means
// no value), following the rules in Fetch.h.
bool matches(AttributeType type, const foundation::Value& stored, Predicate::Op op, const foundation::Value& operand);

// The SQL comparison for one operator, with "?" for the value: "IS ?", "< ?", ...
const char* sqlComparison(Predicate::Op op);

// Column type declared in the file for an attribute.
const char* sqlColumnType(AttributeType type);

}  // namespace store::detail
