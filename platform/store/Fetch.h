#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

// What a fetch asks for: the records of one entity that satisfy a predicate, in the order of
// its sort keys.
//
// A predicate compares attributes (or to-one links) with values and joins comparisons with AND.
// The same predicate is evaluated by SQLite over the file and in memory over unsaved records, so
// both follow one set of rules:
// - The value is first converted to the attribute's type (a number for a float attribute is kept
//   to float precision, as stored); a value that can't be converted fails the fetch.
// - Equal and NotEqual treat "no value" as a value of its own: equal(a, null) finds the records
//   without a value, and notEqual(a, 5) includes them.
// - The ordering comparisons and Contains never match a record without a value.
// - Strings compare byte by byte (case-sensitive); Contains is a substring test on strings.
namespace store {

class Object;

class Predicate {
 public:
  enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Contains };

  // Matches every record.
  Predicate() = default;

  static Predicate compare(std::string attribute, Op op, foundation::Value value);
  static Predicate equal(std::string attribute, foundation::Value value) {
    return compare(std::move(attribute), Op::Equal, std::move(value));
  }
  static Predicate notEqual(std::string attribute, foundation::Value value) {
    return compare(std::move(attribute), Op::NotEqual, std::move(value));
  }
  static Predicate less(std::string attribute, foundation::Value value) {
    return compare(std::move(attribute), Op::Less, std::move(value));
  }
  static Predicate lessOrEqual(std::string attribute, foundation::Value value) {
    return compare(std::move(attribute), Op::LessOrEqual, std::move(value));
  }
  static Predicate greater(std::string attribute, foundation::Value value) {
    return compare(std::move(attribute), Op::Greater, std::move(value));
  }
  static Predicate greaterOrEqual(std::string attribute, foundation::Value value) {
    return compare(std::move(attribute), Op::GreaterOrEqual, std::move(value));
  }
  static Predicate contains(std::string attribute, std::string text) {
    return compare(std::move(attribute), Op::Contains, foundation::Value(std::move(text)));
  }
  // The records whose to-one link `link` points at `target` (none: the records without one).
  static Predicate linkedTo(std::string link, const std::shared_ptr<Object>& target);

  // Both this and `other`.
  Predicate operator&&(const Predicate& other) const;

  struct Comparison {
    std::string name;  // an attribute or, when isLink, a to-one link
    bool isLink = false;
    Op op = Op::Equal;
    foundation::Value value;
  };
  // The comparisons, all of which must hold; none for a predicate that matches everything.
  const std::vector<Comparison>& comparisons() const { return terms_; }

 private:
  std::vector<Comparison> terms_;
};

struct SortKey {
  std::string attribute;
  bool ascending = true;
};

struct FetchRequest {
  std::string entity;
  Predicate predicate;
  // Applied in order; records without a value come first in ascending order. Records that tie on
  // every key come in the order they were first inserted.
  std::vector<SortKey> sortKeys;
  // At most this many records (0: all).
  std::size_t limit = 0;
};

}  // namespace store
