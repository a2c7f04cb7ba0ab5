/*
 * Tracks the live records of a SQLite-backed store and writes their changes back in one
 * transaction. registry_ leads from an entity index and key to the object already in memory
 * without keeping it alive, while pending_ owns the objects that have unsaved changes. insert(),
 * noteChanged() and remove() fill pending_; save() writes one statement per entry, chosen by the
 * object's state, and rollback() undoes the entries from their saved_ snapshots. Reads go to the
 * registry first and to the file second.
 */
#include "platform/store/Context.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/foundation/Log.h"
#include "platform/store/Sql.h"

namespace store {

using foundation::Status;

// ---- records ----

std::shared_ptr<Object> Context::makeObject(std::size_t entityIndex, std::int64_t key) {
  ObjectInit init;
  init.context = weak_from_this();
  init.model = model_;
  init.entityIndex = entityIndex;
  init.key = key;
  std::shared_ptr<Object> object;
  // An entity without a factory, or one whose factory returns null, gets a plain Object. Either
  // way it is registered at once, replacing an expired entry under the same key.
  if (factories_[entityIndex]) object = factories_[entityIndex](init);
  if (!object) object = std::make_shared<Object>(init);
  registry_[{entityIndex, key}] = object;
  return object;
}

std::shared_ptr<Object> Context::insert(std::string_view entity) {
  auto index = model_->entityIndex(entity);
  if (!index) {
    FOUNDATION_LOG("store: no entity %s", std::string(entity).c_str());
    return nullptr;
  }
  // The counter moves on even if the record is never saved, so a key handed out here is not handed
  // out again by it.
  const std::int64_t key = nextKey_[*index]++;
  auto object = makeObject(*index, key);
  object->state_ = Object::State::Inserted;
  // Keeps the new record alive until it is saved or rolled back, even if the caller drops it.
  pending_[{*index, key}] = object;
  return object;
}

void Context::noteChanged(const std::shared_ptr<Object>& object) {
  // Filed by entity and key, so a record changed many times is still written once.
  pending_[{object->entityIndex_, object->key_}] = object;
}

void Context::forget(const Object& object) {
  registry_.erase({object.entityIndex_, object.key_});
  pending_.erase({object.entityIndex_, object.key_});
}

std::shared_ptr<Object> Context::objectWithKey(std::size_t entityIndex, std::int64_t key) {
  // Key 0 stands for "no record", as an empty link has it.
  if (key == 0) return nullptr;
  auto found = registry_.find({entityIndex, key});
  if (found != registry_.end()) {
    // The object in memory wins over its row, which may lack unsaved changes. A record deleted but
    // not yet saved counts as absent although its row still exists. An expired pointer falls
    // through to the file.
    if (auto object = found->second.lock()) return object->isDeleted() ? nullptr : object;
  }
  if (!db_) return nullptr;
  const EntityDescription& entity = model_->entities()[entityIndex];
  std::string error;
  sqlite3_stmt* stmt = statement(fmt::format("SELECT {} FROM {} WHERE {} = ?", sql::columnList(entity),
                                             sql::quoted(entity.name), sql::quoted("pk")),
                                 error);
  if (!stmt) {
    FOUNDATION_LOG("store: %s", error.c_str());
    return nullptr;
  }
  sql::StatementUse use(stmt);
  sqlite3_bind_int64(stmt, 1, key);
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    // SQLITE_DONE only means that there is no such row; other codes are errors worth a line in the
    // log.
    if (rc != SQLITE_DONE) FOUNDATION_LOG("store: %s", sql::errorText(db_, rc).c_str());
    return nullptr;
  }
  auto object = makeObject(entityIndex, key);
  readRow(stmt, *object);
  return object;
}

// Relies on the column order of sql::columnList(): the key, the attributes, then the to-one links.
void Context::readRow(sqlite3_stmt* row, Object& into) const {
  const EntityDescription& entity = model_->entities()[into.entityIndex_];
  int column = 1;  // after the key
  for (std::size_t a = 0; a < entity.attributes.size(); ++a) {
    into.values_[a] = sql::readColumn(row, column++, entity.attributes[a].type);
  }
  for (std::size_t l = 0; l < entity.links.size(); ++l) {
    // A to-many link has no column, so only the to-one links advance the column, while the index
    // still counts both kinds.
    if (!entity.links[l].toMany) into.links_[l] = sql::readKey(row, column++);
  }
}

// Deals with the records that point at this one, then marks it; the file is untouched until
// save(). False means that the object is null, belongs to another context or is deleted already.
bool Context::remove(const std::shared_ptr<Object>& object) {
  if (!object || object->context_.lock().get() != this || object->isDeleted()) return false;
  const std::size_t entityIndex = object->entityIndex_;

  // Records that point at this one lose the link, or go with it where their owner cascades.
  for (std::size_t e = 0; e < model_->entities().size(); ++e) {
    const EntityDescription& referrer = model_->entities()[e];
    for (const LinkDescription& link : referrer.links) {
      // Only a to-one link stores a key, so only those can point at the record.
      if (link.toMany || link.destinationIndex != entityIndex) continue;
      bool cascade = false;
      if (!link.inverse.empty()) {
        // The rule is read from the inverse link, on the side of the record being deleted. An
        // owner whose link to its items cascades takes them along; without an inverse the link is
        // just cleared.
        cascade = model_->entities()[entityIndex].links[link.inverseIndex].deleteRule == DeleteRule::Cascade;
      }
      FetchRequest request;
      request.entity = referrer.name;
      request.predicate = Predicate::linkedTo(link.name, object);
      auto referrers = fetch(request);
      if (!referrers) {
        FOUNDATION_LOG("store: deleting %s: %s", model_->entities()[entityIndex].name.c_str(),
                       referrers.error().c_str());
        continue;
      }
      for (const auto& r : referrers.value()) {
        if (cascade) {
          remove(r);
        } else {
          r->setRelated(link.name, nullptr);
        }
      }
    }
  }

  // It has no row in the file yet, so dropping it from both maps is enough.
  if (object->state_ == Object::State::Inserted) {
    object->state_ = Object::State::Detached;
    forget(*object);
    return true;
  }
  // Only a Clean object is copied here. One with unsaved edits keeps the snapshot it has, since a
  // copy taken now would make rollback() return to the edits.
  if (object->state_ == Object::State::Clean) object->saved_.emplace(object->values_, object->links_);
  object->state_ = Object::State::Deleted;
  pending_[{entityIndex, object->key_}] = object;
  return true;
}

// The text depends only on the entity and the state; values go in through bindChange(), whose
// order must match the marks here.
std::string Context::changeSql(const Object& object) {
  const EntityDescription& entity = object.entity();
  if (object.state_ == Object::State::Deleted) {
    return fmt::format("DELETE FROM {} WHERE {} = ?", sql::quoted(entity.name), sql::quoted("pk"));
  }
  if (object.state_ == Object::State::Inserted) {
    // The first mark is for the key. Two attributes and one to-one link make four marks in all.
    std::string marks = "?";
    for (std::size_t a = 0; a < entity.attributes.size(); ++a) marks += ",?";
    for (const auto& link : entity.links) {
      if (!link.toMany) marks += ",?";
    }
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", sql::quoted(entity.name), sql::columnList(entity), marks);
  }
  std::string assignments;
  // An UPDATE sets every stored column, whichever of them changed.
  for (const auto& attribute : entity.attributes) {
    assignments += (assignments.empty() ? "" : ",") + sql::quoted(attribute.name) + " = ?";
  }
  for (const auto& link : entity.links) {
    if (!link.toMany) assignments += (assignments.empty() ? "" : ",") + sql::quoted(link.name) + " = ?";
  }
  if (assignments.empty()) return {};
  return fmt::format("UPDATE {} SET {} WHERE {} = ?", sql::quoted(entity.name), assignments, sql::quoted("pk"));
}

// With two attributes and one to-one link, the key is bound at position 1 for an INSERT and at 4
// for an UPDATE. The first failed bind ends the loops, and its code is returned.
int Context::bindChange(sqlite3_stmt* stmt, const Object& object) {
  const EntityDescription& entity = object.entity();
  int position = 1;
  int rc = SQLITE_OK;
  auto bindValues = [&] {
    for (std::size_t a = 0; a < entity.attributes.size() && rc == SQLITE_OK; ++a) {
      rc = sql::bindValue(stmt, position++, entity.attributes[a].type, object.values_[a]);
    }
    for (std::size_t l = 0; l < entity.links.size() && rc == SQLITE_OK; ++l) {
      if (!entity.links[l].toMany) rc = sql::bindKey(stmt, position++, object.links_[l]);
    }
  };
  // The key comes first in a DELETE and an INSERT, last in an UPDATE.
  if (object.state_ == Object::State::Deleted) return sqlite3_bind_int64(stmt, position, object.key_);
  if (object.state_ == Object::State::Inserted) {
    rc = sqlite3_bind_int64(stmt, position++, object.key_);
    bindValues();
    return rc;
  }
  bindValues();
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, position, object.key_);
  return rc;
}

Status Context::writeChange(Object& object) {
  const std::string text = changeSql(object);
  if (text.empty()) return Status::success();  // an entity without columns has nothing to update
  std::string error;
  sqlite3_stmt* stmt = statement(text, error);
  if (!stmt) return Status::failure(error);
  sql::StatementUse use(stmt);
  int rc = bindChange(stmt, object);
  if (rc != SQLITE_OK) return Status::failure(sql::errorText(db_, rc));
  rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    const bool deleting = object.state_ == Object::State::Deleted;
    return Status::failure(
        fmt::format("{} {}: {}", deleting ? "deleting" : "writing", object.entity().name, sql::errorText(db_, rc)));
  }
  return Status::success();
}

Status Context::save() {
  if (pending_.empty()) return Status::success();
  if (!db_) return Status::failure("the store has no file: " + report_.error);
  // IMMEDIATE takes SQLite's write lock now, so a competing writer is met before any change is
  // written.
  Status begun = execute("BEGIN IMMEDIATE");
  if (!begun) return Status::failure("cannot begin saving: " + begun.error());
  for (auto& [key, object] : pending_) {
    Status written = writeChange(*object);
    if (!written) {
      // The file goes back to where it was; the changes stay pending for the next save.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return written;
    }
  }
  Status committed = execute("COMMIT");
  if (!committed) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return Status::failure("cannot commit: " + committed.error());
  }
  // States change only after the commit, so a failed save leaves each object as it was. The
  // clear() is needed because a moved-from container has no promised content.
  auto saved = std::move(pending_);
  pending_.clear();
  for (auto& [key, object] : saved) {
    // The file now holds the new values, so the old snapshot must not serve a later rollback.
    object->saved_.reset();
    if (object->state_ == Object::State::Deleted) {
      object->state_ = Object::State::Detached;
      registry_.erase(key);
    } else {
      object->state_ = Object::State::Clean;
    }
  }
  return Status::success();
}

void Context::rollback() {
  auto changed = std::move(pending_);
  pending_.clear();
  for (auto& [key, object] : changed) {
    // There is no saved row to return to, so the object is cut loose from the context.
    if (object->state_ == Object::State::Inserted) {
      object->state_ = Object::State::Detached;
      registry_.erase(key);
      continue;
    }
    if (object->saved_) {
      object->values_ = std::move(object->saved_->first);
      object->links_ = std::move(object->saved_->second);
      object->saved_.reset();
    }
    // This revives deleted records too; remove() left them in registry_, so they can be found
    // again.
    object->state_ = Object::State::Clean;
  }
}

}  // namespace store
