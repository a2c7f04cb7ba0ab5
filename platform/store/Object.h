#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/store/Model.h"

namespace store {

class Context;

// What a record class's constructor receives and hands on to Object's. Only a context makes one.
class ObjectInit {
 private:
  friend class Context;
  friend class Object;
  ObjectInit() = default;
  std::weak_ptr<Context> context;
  std::shared_ptr<const Model> model;
  std::size_t entityIndex = 0;
  std::int64_t key = 0;
};

// One record of an entity, owned by its context's identity map: while anyone holds it, every
// fetch that finds this record returns this very object.
//
// Values are foundation::Value, null meaning "no value". setValue() converts a number to the
// attribute's type (a float attribute keeps float precision, a real that is not a number is
// stored as no value) and refuses a value of the wrong kind. Changes are kept in the object and
// seen by every fetch of the context until a save writes them.
//
// A record class of the application derives from Object and adds typed accessors; the context
// makes it through the factory registered for its entity. Like its context, a record belongs to
// one thread.
class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(const ObjectInit& init);
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const EntityDescription& entity() const;
  // The record's key in its table, fixed when it is inserted; unique within the entity.
  std::int64_t objectID() const { return key_; }

  // Attributes. An unknown name reads as null and is refused on writing (logged).
  foundation::Value value(std::string_view attribute) const;
  bool setValue(std::string_view attribute, foundation::Value value);

  // To-one links: the target record, or null (also when it has been deleted).
  std::shared_ptr<Object> related(std::string_view link) const;
  bool setRelated(std::string_view link, const std::shared_ptr<Object>& target);
  // To-many links: the members, in the order they were inserted. Adding or removing a member
  // sets or clears the member's inverse to-one link.
  std::vector<std::shared_ptr<Object>> relatedSet(std::string_view link) const;
  bool addRelated(std::string_view link, const std::shared_ptr<Object>& member);
  bool removeRelated(std::string_view link, const std::shared_ptr<Object>& member);

  bool isInserted() const { return state_ == State::Inserted; }
  bool isUpdated() const { return state_ == State::Updated; }
  // Deleted in its context (saved or not), or dropped by a rollback of its insertion.
  bool isDeleted() const { return state_ == State::Deleted || state_ == State::Detached; }
  bool hasChanges() const { return state_ == State::Inserted || state_ == State::Updated || state_ == State::Deleted; }

 private:
  friend class Context;
  enum class State { Clean, Inserted, Updated, Deleted, Detached };

  // Marks the record changed in its context; false when it can no longer change.
  bool willChange();
  std::shared_ptr<Context> context() const { return context_.lock(); }

  std::weak_ptr<Context> context_;
  std::shared_ptr<const Model> model_;
  std::size_t entityIndex_;
  std::int64_t key_;
  State state_ = State::Clean;
  std::vector<foundation::Value> values_;  // per attribute
  std::vector<std::int64_t> links_;        // per link; the target's key, 0 for none (to-one only)
  // The values as saved, kept from the first change until a save or rollback.
  std::optional<std::pair<std::vector<foundation::Value>, std::vector<std::int64_t>>> saved_;
};

}  // namespace store
