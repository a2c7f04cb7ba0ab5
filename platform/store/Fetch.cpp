/*
 * Builds predicates as flat lists of comparisons joined by AND; nothing is evaluated or checked
 * against a model here.
 */
#include "platform/store/Fetch.h"

#include "platform/store/Object.h"

namespace store {

Predicate Predicate::compare(std::string attribute, Op op, foundation::Value value) {
  Predicate p;
  p.terms_.push_back(Comparison{std::move(attribute), false, op, std::move(value)});
  return p;
}

Predicate Predicate::linkedTo(std::string link, const std::shared_ptr<Object>& target) {
  Predicate p;
  // A null target gives a null key, and Equal treats that as "no value", so it finds records
  // without the link.
  foundation::Value key = target ? foundation::Value(target->objectID()) : foundation::Value();
  p.terms_.push_back(Comparison{std::move(link), true, Op::Equal, std::move(key)});
  return p;
}

Predicate Predicate::operator&&(const Predicate& other) const {
  Predicate both = *this;
  both.terms_.insert(both.terms_.end(), other.terms_.begin(), other.terms_.end());
  return both;
}

}  // namespace store
