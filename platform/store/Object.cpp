/*
 * Holds one record's attribute values and link keys in memory and guards changes to them. Names
 * are looked up in the entity description, and the index found there selects the slot in values_
 * or links_. Setters check the input, return early if nothing would change, and call willChange
 * before they write, so that the saved state is captured first and the context hears of the
 * change. To-many links are not stored here: they are fetched, and edited through the member's
 * to-one link.
 */
#include "platform/store/Object.h"

#include <string>

#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ValueRules.h"

namespace store {

Object::Object(const ObjectInit& init)
    : context_(init.context), model_(init.model), entityIndex_(init.entityIndex), key_(init.key) {
  // Both vectors run parallel to the entity's lists, so an index from the description fits
  // directly. A link key of 0 means no target.
  values_.resize(entity().attributes.size());
  links_.assign(entity().links.size(), 0);
}

const EntityDescription& Object::entity() const { return model_->entities()[entityIndex_]; }

// An unknown attribute reads as a null value, the same as one that has no value.
foundation::Value Object::value(std::string_view attribute) const {
  auto index = entity().attributeIndex(attribute);
  return index ? values_[*index] : foundation::Value();
}

bool Object::setValue(std::string_view attribute, foundation::Value value) {
  auto index = entity().attributeIndex(attribute);
  if (!index) {
    FOUNDATION_LOG("store: %s has no attribute \"%s\"", entity().name.c_str(), std::string(attribute).c_str());
    return false;
  }
  auto converted = detail::convertForAttribute(entity().attributes[*index].type, value);
  if (!converted) {
    FOUNDATION_LOG("store: %s.%s: %s", entity().name.c_str(), std::string(attribute).c_str(),
                   converted.error().c_str());
    return false;
  }
  // Kind is compared as well, so an equal value of another kind is still stored. A real repeat
  // returns true without marking the record as changed.
  if (converted.value() == values_[*index] && converted.value().kind() == values_[*index].kind()) return true;
  if (!willChange()) return false;
  values_[*index] = converted.take();
  return true;
}

std::shared_ptr<Object> Object::related(std::string_view link) const {
  auto index = entity().linkIndex(link);
  if (!index || entity().links[*index].toMany) return nullptr;
  auto ctx = context();
  if (!ctx) return nullptr;
  return ctx->objectWithKey(entity().links[*index].destinationIndex, links_[*index]);
}

bool Object::setRelated(std::string_view link, const std::shared_ptr<Object>& target) {
  auto index = entity().linkIndex(link);
  if (!index || entity().links[*index].toMany) {
    FOUNDATION_LOG("store: %s has no to-one link \"%s\"", entity().name.c_str(), std::string(link).c_str());
    return false;
  }
  const LinkDescription& description = entity().links[*index];
  // A key means something only within one entity of one context, so a target from another model,
  // entity or context is refused, as is a deleted one.
  if (target && (target->model_ != model_ || target->entityIndex_ != description.destinationIndex ||
                 target->context_.lock() != context_.lock() || target->isDeleted())) {
    FOUNDATION_LOG("store: %s.%s can't point at that record", entity().name.c_str(), description.name.c_str());
    return false;
  }
  const std::int64_t key = target ? target->key_ : 0;
  if (links_[*index] == key) return true;
  if (!willChange()) return false;
  links_[*index] = key;
  return true;
}

// Runs a fetch for the records whose inverse link holds this object's key, so the result is a
// snapshot, not a live list. An unknown link, a missing context or a failed fetch gives an empty
// list.
std::vector<std::shared_ptr<Object>> Object::relatedSet(std::string_view link) const {
  auto index = entity().linkIndex(link);
  auto ctx = context();
  if (!index || !entity().links[*index].toMany || !ctx) return {};
  const LinkDescription& description = entity().links[*index];
  const EntityDescription& destination = model_->entities()[description.destinationIndex];
  FetchRequest request;
  request.entity = destination.name;
  request.predicate = Predicate::linkedTo(destination.links[description.inverseIndex].name,
                                          std::const_pointer_cast<Object>(shared_from_this()));
  auto members = ctx->fetch(request);
  if (!members) {
    FOUNDATION_LOG("store: %s.%s: %s", entity().name.c_str(), description.name.c_str(), members.error().c_str());
    return {};
  }
  return members.take();
}

bool Object::addRelated(std::string_view link, const std::shared_ptr<Object>& member) {
  auto index = entity().linkIndex(link);
  if (!index || !entity().links[*index].toMany || !member) return false;
  const LinkDescription& description = entity().links[*index];
  if (isDeleted()) return false;
  const auto& inverse = model_->entities()[description.destinationIndex].links[description.inverseIndex];
  // The change lands on the member, not on this object. A member has one inverse key, so adding it
  // here takes it away from any earlier owner.
  return member->setRelated(inverse.name, shared_from_this());
}

bool Object::removeRelated(std::string_view link, const std::shared_ptr<Object>& member) {
  auto index = entity().linkIndex(link);
  if (!index || !entity().links[*index].toMany || !member) return false;
  const LinkDescription& description = entity().links[*index];
  // Must come before the next test: inverseIndex is a position in the destination entity's links
  // and could be out of range for a record of another entity.
  if (member->entityIndex_ != description.destinationIndex) return false;
  // Keeps another owner's member intact: if this key is 7 and the member's link holds 9, nothing
  // is cleared and the result is false.
  if (member->links_[description.inverseIndex] != key_) return false;
  const auto& inverse = model_->entities()[description.destinationIndex].links[description.inverseIndex];
  return member->setRelated(inverse.name, nullptr);
}

// Call before changing values_ or links_. The first change to a clean record copies both into
// saved_ and notifies the context; later ones find the state no longer Clean and keep that first
// copy. False means the record is deleted or its context is gone, and the caller must not write.
bool Object::willChange() {
  auto ctx = context();
  if (!ctx || isDeleted()) return false;
  if (state_ == State::Clean) {
    saved_.emplace(values_, links_);
    state_ = State::Updated;
    ctx->noteChanged(shared_from_this());
  }
  return true;
}

}  // namespace store
