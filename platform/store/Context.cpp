#include "platform/store/Context.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/store/ValueRules.h"

namespace store {

using foundation::Result;
using foundation::Status;
using foundation::Value;

namespace {

constexpr int kSchemaVersion = 1;

std::string quoted(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }

std::string sqliteError(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return fmt::format("{} ({})", message ? message : "unknown error", rc);
}

// A file that SQLite says is not a database, or is damaged, is unreadable; anything else (locked,
// no permission, I/O trouble) may pass, so the file is never set aside for it.
bool isUnreadable(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Clears the statement's bindings and state when it goes out of use.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementUse() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

int bindValue(sqlite3_stmt* stmt, int index, AttributeType type, const Value& value) {
  if (value.isNull()) return sqlite3_bind_null(stmt, index);
  switch (type) {
    case AttributeType::String: {
      const std::string& s = value.asString();
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case AttributeType::Integer:
    case AttributeType::Bool:
      return sqlite3_bind_int64(stmt, index, value.integerValue());
    case AttributeType::Float:
    case AttributeType::Double:
      return sqlite3_bind_double(stmt, index, value.doubleValue());
    case AttributeType::Date:
      return sqlite3_bind_double(stmt, index, value.dateValue()->timeIntervalSinceReferenceDate());
    case AttributeType::Binary: {
      const auto& bytes = value.asData();
      // A null pointer would store no value; empty data is a zero-length blob.
      if (bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
      return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
  }
  return sqlite3_bind_null(stmt, index);
}

int bindKey(sqlite3_stmt* stmt, int index, std::int64_t key) {
  return key ? sqlite3_bind_int64(stmt, index, key) : sqlite3_bind_null(stmt, index);
}

// What a column of the file holds, read as the attribute's type. A file edited by hand may hold
// other kinds; what can't be read as the type is no value.
Value readColumn(sqlite3_stmt* stmt, int column, AttributeType type) {
  const int kind = sqlite3_column_type(stmt, column);
  if (kind == SQLITE_NULL) return Value();
  const bool numeric = kind == SQLITE_INTEGER || kind == SQLITE_FLOAT;
  switch (type) {
    case AttributeType::String:
    case AttributeType::Binary: {
      if (kind != SQLITE_TEXT && kind != SQLITE_BLOB) return Value();
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      if (type == AttributeType::String) {
        return Value(std::string(reinterpret_cast<const char*>(data), data ? size : 0));
      }
      return Value(Value::Bytes(data, data ? data + size : data));
    }
    case AttributeType::Integer:
      if (kind == SQLITE_INTEGER) return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
      return numeric ? Value(Value(sqlite3_column_double(stmt, column)).integerValue()) : Value();
    case AttributeType::Bool:
      return numeric ? Value(sqlite3_column_double(stmt, column) != 0.0) : Value();
    case AttributeType::Float:
      if (!numeric) return Value();
      return detail::convertForAttribute(type, Value(sqlite3_column_double(stmt, column))).take();
    case AttributeType::Double: {
      if (!numeric) return Value();
      const double d = sqlite3_column_double(stmt, column);
      return std::isnan(d) ? Value() : Value(d);
    }
    case AttributeType::Date: {
      if (!numeric) return Value();
      const double d = sqlite3_column_double(stmt, column);
      return std::isnan(d) ? Value() : Value(foundation::Date(d));
    }
  }
  return Value();
}

std::string columnList(const EntityDescription& entity) {
  std::string columns = quoted("pk");
  for (const auto& attribute : entity.attributes) columns += "," + quoted(attribute.name);
  for (const auto& link : entity.links) {
    if (!link.toMany) columns += "," + quoted(link.name);
  }
  return columns;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing a file that is already there.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first (one process owns its stores).
  if (exists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

const char* const kSidecars[] = {"-journal", "-wal", "-shm"};

// Moves the file and its journal files aside under the first free "<file>.corrupt[-n]".
Result<std::string> setAside(const std::string& path) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = path + (n == 1 ? std::string(".corrupt") : fmt::format(".corrupt-{}", n));
    bool taken = exists(aside);
    for (const char* suffix : kSidecars) taken = taken || exists(aside + suffix);
    if (taken) continue;
    if (!renameNoReplace(path, aside)) {
      if (errno == EEXIST) continue;
      return Result<std::string>::failure(fmt::format("cannot move {} aside: {}", path, std::strerror(errno)));
    }
    // A journal left by the old file must never be played into the new one.
    for (const char* suffix : kSidecars) {
      if (exists(path + suffix) && !renameNoReplace(path + suffix, aside + suffix)) {
        FOUNDATION_LOG("store: cannot move %s%s aside: %s", path.c_str(), suffix, std::strerror(errno));
      }
    }
    return aside;
  }
  return Result<std::string>::failure("no free name to move " + path + " aside");
}

}  // namespace

// ---- opening ----

std::shared_ptr<Context> Context::open(std::shared_ptr<const Model> model, const std::string& path,
                                       OpenOptions options) {
  auto context = std::make_shared<Context>(Private{});
  context->model_ = std::move(model);
  context->path_ = path;
  context->factories_.resize(context->model_->entities().size());
  for (auto& [entity, factory] : options.recordClasses) {
    auto index = context->model_->entityIndex(entity);
    if (index) {
      context->factories_[*index] = std::move(factory);
    } else {
      FOUNDATION_LOG("store: record class for unknown entity %s", entity.c_str());
    }
  }

  FileCheck check = context->openFile(options.busyTimeout);
  if (check.state == FileState::Unreadable && options.setAsideUnreadableFile) {
    context->closeFile();
    auto aside = setAside(path);
    if (aside) {
      FOUNDATION_LOG("store: %s moved aside to %s: %s", path.c_str(), aside.value().c_str(), check.reason.c_str());
      context->report_.setAsidePath = aside.value();
      context->report_.setAsideReason = check.reason;
      check = context->openFile(options.busyTimeout);
    } else {
      check = FileCheck{FileState::Unavailable, check.reason + "; " + aside.error()};
    }
  }
  if (check.state != FileState::Ready) {
    context->closeFile();
    context->report_.outcome = OpenReport::Outcome::NoFile;
    context->report_.error = check.reason;
    FOUNDATION_LOG("store: working without a file for %s: %s", path.c_str(), check.reason.c_str());
  }
  context->readNextKeys();
  return context;
}

Context::~Context() { closeFile(); }

void Context::closeFile() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Context::FileCheck Context::openFile(std::chrono::milliseconds busyTimeout) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = sqliteError(db, rc);
    sqlite3_close_v2(db);
    return {FileState::Unavailable, reason};
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  // Every statement of this connection, from the check below to the last save, waits this long
  // for another connection's lock instead of failing at once.
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(busyTimeout.count(), 0, std::numeric_limits<int>::max());
  sqlite3_busy_timeout(db_, static_cast<int>(wait));

  auto classify = [&](int code) {
    return FileCheck{isUnreadable(code) ? FileState::Unreadable : FileState::Unavailable, sqliteError(db_, code)};
  };

  // Reads every page of a small store once, so damage anywhere is found now and not in the middle
  // of the user's work.
  std::string error;
  sqlite3_stmt* check = statement("PRAGMA quick_check(1)", error);
  if (!check) return classify(sqlite3_errcode(db_));
  {
    StatementUse use(check);
    rc = sqlite3_step(check);
    if (rc != SQLITE_ROW) return classify(rc);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    if (!verdict || std::strcmp(verdict, "ok") != 0) {
      return {FileState::Unreadable, fmt::format("damaged: {}", verdict ? verdict : "")};
    }
  }

  std::int64_t tables = 0;
  sqlite3_stmt* count = statement("SELECT count(*) FROM sqlite_master", error);
  if (!count) return classify(sqlite3_errcode(db_));
  {
    StatementUse use(count);
    rc = sqlite3_step(count);
    if (rc != SQLITE_ROW) return classify(rc);
    tables = sqlite3_column_int64(count, 0);
  }
  if (tables == 0) {
    FileCheck created = createSchema();
    if (created.state == FileState::Ready) report_.outcome = OpenReport::Outcome::Created;
    return created;
  }

  sqlite3_stmt* meta = statement("SELECT \"key\", \"value\" FROM \"store_meta\"", error);
  if (!meta) {
    if ((sqlite3_errcode(db_) & 0xff) == SQLITE_ERROR) {
      return {FileState::Unreadable, fmt::format("not a store of the model {}", model_->name())};
    }
    return classify(sqlite3_errcode(db_));
  }
  std::string modelName, fingerprint;
  {
    StatementUse use(meta);
    while ((rc = sqlite3_step(meta)) == SQLITE_ROW) {
      const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(meta, 0));
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(meta, 1));
      if (!key || !value) continue;
      if (std::strcmp(key, "model") == 0) modelName = value;
      if (std::strcmp(key, "fingerprint") == 0) fingerprint = value;
    }
    if (rc != SQLITE_DONE) return classify(rc);
  }
  if (modelName != model_->name() || fingerprint != model_->fingerprint()) {
    return {FileState::Unreadable,
            fmt::format("the file holds the model {} ({}), not {} ({})", modelName.empty() ? "?" : modelName,
                        fingerprint.empty() ? "?" : fingerprint, model_->name(), model_->fingerprint())};
  }
  report_.outcome = OpenReport::Outcome::Opened;
  return {FileState::Ready, {}};
}

Context::FileCheck Context::createSchema() {
  std::vector<std::string> sql;
  sql.push_back("CREATE TABLE \"store_meta\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
  for (const EntityDescription& entity : model_->entities()) {
    std::string columns = quoted("pk") + " INTEGER PRIMARY KEY";
    for (const auto& attribute : entity.attributes) {
      columns += fmt::format(", {} {}", quoted(attribute.name), detail::sqlColumnType(attribute.type));
    }
    for (const auto& link : entity.links) {
      if (!link.toMany) columns += fmt::format(", {} INTEGER", quoted(link.name));
    }
    sql.push_back(fmt::format("CREATE TABLE {} ({})", quoted(entity.name), columns));
    for (const auto& link : entity.links) {
      if (link.toMany) continue;
      sql.push_back(fmt::format("CREATE INDEX {} ON {} ({})", quoted(entity.name + "_" + link.name),
                                quoted(entity.name), quoted(link.name)));
    }
  }

  auto fail = [&](int rc) {
    FileCheck check{isUnreadable(rc) ? FileState::Unreadable : FileState::Unavailable, sqliteError(db_, rc)};
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return check;
  };
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  for (const std::string& statementText : sql) {
    rc = sqlite3_exec(db_, statementText.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
  }
  const std::pair<const char*, std::string> rows[] = {
      {"model", model_->name()},
      {"fingerprint", model_->fingerprint()},
      {"schema_version", std::to_string(kSchemaVersion)},
  };
  std::string error;
  sqlite3_stmt* insertMeta = statement("INSERT INTO \"store_meta\" (\"key\", \"value\") VALUES (?, ?)", error);
  if (!insertMeta) return fail(sqlite3_errcode(db_));
  for (const auto& [key, value] : rows) {
    StatementUse use(insertMeta);
    sqlite3_bind_text(insertMeta, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_text64(insertMeta, 2, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    rc = sqlite3_step(insertMeta);
    if (rc != SQLITE_DONE) return fail(rc);
  }
  rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  return {FileState::Ready, {}};
}

void Context::readNextKeys() {
  nextKey_.assign(model_->entities().size(), 1);
  if (!db_) return;
  for (std::size_t i = 0; i < model_->entities().size(); ++i) {
    std::string error;
    sqlite3_stmt* stmt =
        statement(fmt::format("SELECT max({}) FROM {}", quoted("pk"), quoted(model_->entities()[i].name)), error);
    if (!stmt) continue;
    StatementUse use(stmt);
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
      nextKey_[i] = sqlite3_column_int64(stmt, 0) + 1;
    }
  }
}

sqlite3_stmt* Context::statement(const std::string& sql, std::string& error) {
  if (!db_) {
    error = "the store has no file";
    return nullptr;
  }
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    error = sqliteError(db_, rc);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

Status Context::execute(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::success() : Status::failure(sqliteError(db_, rc));
}

// ---- records ----

std::shared_ptr<Object> Context::makeObject(std::size_t entityIndex, std::int64_t key) {
  ObjectInit init;
  init.context = weak_from_this();
  init.model = model_;
  init.entityIndex = entityIndex;
  init.key = key;
  std::shared_ptr<Object> object;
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
  const std::int64_t key = nextKey_[*index]++;
  auto object = makeObject(*index, key);
  object->state_ = Object::State::Inserted;
  pending_[{*index, key}] = object;
  return object;
}

void Context::noteChanged(const std::shared_ptr<Object>& object) {
  pending_[{object->entityIndex_, object->key_}] = object;
}

void Context::forget(const Object& object) {
  registry_.erase({object.entityIndex_, object.key_});
  pending_.erase({object.entityIndex_, object.key_});
}

std::shared_ptr<Object> Context::objectWithKey(std::size_t entityIndex, std::int64_t key) {
  if (key == 0) return nullptr;
  auto found = registry_.find({entityIndex, key});
  if (found != registry_.end()) {
    if (auto object = found->second.lock()) return object->isDeleted() ? nullptr : object;
  }
  if (!db_) return nullptr;
  const EntityDescription& entity = model_->entities()[entityIndex];
  std::string error;
  sqlite3_stmt* stmt = statement(
      fmt::format("SELECT {} FROM {} WHERE {} = ?", columnList(entity), quoted(entity.name), quoted("pk")), error);
  if (!stmt) {
    FOUNDATION_LOG("store: %s", error.c_str());
    return nullptr;
  }
  StatementUse use(stmt);
  sqlite3_bind_int64(stmt, 1, key);
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) FOUNDATION_LOG("store: %s", sqliteError(db_, rc).c_str());
    return nullptr;
  }
  auto object = makeObject(entityIndex, key);
  int column = 1;
  for (std::size_t a = 0; a < entity.attributes.size(); ++a) {
    object->values_[a] = readColumn(stmt, column++, entity.attributes[a].type);
  }
  for (std::size_t l = 0; l < entity.links.size(); ++l) {
    if (entity.links[l].toMany) continue;
    object->links_[l] = sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, column) : 0;
    ++column;
  }
  return object;
}

Result<std::vector<std::shared_ptr<Object>>> Context::fetch(const FetchRequest& request) {
  using Found = Result<std::vector<std::shared_ptr<Object>>>;
  auto entityIndex = model_->entityIndex(request.entity);
  if (!entityIndex) return Found::failure("no entity " + request.entity);
  const EntityDescription& entity = model_->entities()[*entityIndex];

  // Resolve every name against the model before any SQL is built from it.
  struct Term {
    bool isLink;
    std::size_t index;
    AttributeType type;
    Predicate::Op op;
    Value operand;
  };
  std::vector<Term> terms;
  for (const auto& comparison : request.predicate.comparisons()) {
    if (comparison.isLink) {
      auto index = entity.linkIndex(comparison.name);
      if (!index || entity.links[*index].toMany) {
        return Found::failure(fmt::format("{} has no to-one link {}", entity.name, comparison.name));
      }
      terms.push_back({true, *index, AttributeType::Integer, Predicate::Op::Equal, comparison.value});
      continue;
    }
    auto index = entity.attributeIndex(comparison.name);
    if (!index) return Found::failure(fmt::format("{} has no attribute {}", entity.name, comparison.name));
    const AttributeType type = entity.attributes[*index].type;
    if (comparison.op == Predicate::Op::Contains && type != AttributeType::String) {
      return Found::failure(fmt::format("{}.{} is not a string", entity.name, comparison.name));
    }
    auto operand = detail::convertForAttribute(type, comparison.value);
    if (!operand) return Found::failure(fmt::format("{}.{}: {}", entity.name, comparison.name, operand.error()));
    terms.push_back({false, *index, type, comparison.op, operand.take()});
  }
  std::vector<std::pair<std::size_t, bool>> sortKeys;
  for (const SortKey& key : request.sortKeys) {
    auto index = entity.attributeIndex(key.attribute);
    if (!index) return Found::failure(fmt::format("{} has no attribute {} to sort by", entity.name, key.attribute));
    sortKeys.emplace_back(*index, key.ascending);
  }

  auto matchesInMemory = [&](const Object& object) {
    for (const Term& term : terms) {
      if (term.isLink) {
        const std::int64_t key = object.links_[term.index];
        const Value stored = key ? Value(key) : Value();
        if (!detail::matches(AttributeType::Integer, stored, Predicate::Op::Equal, term.operand)) return false;
      } else if (!detail::matches(term.type, object.values_[term.index], term.op, term.operand)) {
        return false;
      }
    }
    return true;
  };

  std::vector<std::shared_ptr<Object>> found;
  if (db_) {
    std::string sql = fmt::format("SELECT {} FROM {}", columnList(entity), quoted(entity.name));
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const Term& term = terms[i];
      const std::string column =
          quoted(term.isLink ? entity.links[term.index].name : entity.attributes[term.index].name);
      sql += i == 0 ? " WHERE " : " AND ";
      if (term.op == Predicate::Op::Contains) {
        sql += fmt::format("instr({}, ?) > 0", column);
      } else {
        sql += fmt::format("{} {}", column, detail::sqlComparison(term.op));
      }
    }
    std::string error;
    sqlite3_stmt* stmt = statement(sql, error);
    if (!stmt) return Found::failure(error);
    StatementUse use(stmt);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const Term& term = terms[i];
      const int position = static_cast<int>(i) + 1;
      const int rc = term.isLink ? bindKey(stmt, position, term.operand.integerValue())
                                 : bindValue(stmt, position, term.type, term.operand);
      if (rc != SQLITE_OK) return Found::failure(sqliteError(db_, rc));
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const std::int64_t key = sqlite3_column_int64(stmt, 0);
      // Changed records are judged by their values in memory, below.
      if (pending_.count({*entityIndex, key})) continue;
      std::shared_ptr<Object> object;
      auto registered = registry_.find({*entityIndex, key});
      if (registered != registry_.end()) object = registered->second.lock();
      if (!object) {
        object = makeObject(*entityIndex, key);
        int column = 1;
        for (std::size_t a = 0; a < entity.attributes.size(); ++a) {
          object->values_[a] = readColumn(stmt, column++, entity.attributes[a].type);
        }
        for (std::size_t l = 0; l < entity.links.size(); ++l) {
          if (entity.links[l].toMany) continue;
          object->links_[l] =
              sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, column) : 0;
          ++column;
        }
      }
      found.push_back(std::move(object));
    }
    if (rc != SQLITE_DONE) return Found::failure(sqliteError(db_, rc));
  }
  for (const auto& [key, object] : pending_) {
    if (key.first != *entityIndex || object->isDeleted()) continue;
    if (matchesInMemory(*object)) found.push_back(object);
  }

  std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    for (const auto& [index, ascending] : sortKeys) {
      const Value& x = a->values_[index];
      const Value& y = b->values_[index];
      int order;
      if (x.isNull() || y.isNull()) {
        order = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
      } else {
        order = detail::compareValues(entity.attributes[index].type, x, y);
      }
      if (order != 0) return ascending ? order < 0 : order > 0;
    }
    return a->key_ < b->key_;
  });
  if (request.limit && found.size() > request.limit) found.resize(request.limit);

  // Drop the identity map's entries for records nobody holds any more.
  if (registry_.size() > 256 + 2 * pending_.size()) {
    std::erase_if(registry_, [](const auto& entry) { return entry.second.expired(); });
  }
  return found;
}

bool Context::remove(const std::shared_ptr<Object>& object) {
  if (!object || object->context_.lock().get() != this || object->isDeleted()) return false;
  const std::size_t entityIndex = object->entityIndex_;

  // Records that point at this one lose the link, or go with it where their owner cascades.
  for (std::size_t e = 0; e < model_->entities().size(); ++e) {
    const EntityDescription& referrer = model_->entities()[e];
    for (const LinkDescription& link : referrer.links) {
      if (link.toMany || link.destinationIndex != entityIndex) continue;
      bool cascade = false;
      if (!link.inverse.empty()) {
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

  if (object->state_ == Object::State::Inserted) {
    object->state_ = Object::State::Detached;
    forget(*object);
    return true;
  }
  if (object->state_ == Object::State::Clean) object->saved_.emplace(object->values_, object->links_);
  object->state_ = Object::State::Deleted;
  pending_[{entityIndex, object->key_}] = object;
  return true;
}

Status Context::writeChange(Object& object) {
  const EntityDescription& entity = object.entity();
  std::string sql;
  const bool deleting = object.state_ == Object::State::Deleted;
  if (deleting) {
    sql = fmt::format("DELETE FROM {} WHERE {} = ?", quoted(entity.name), quoted("pk"));
  } else if (object.state_ == Object::State::Inserted) {
    std::string marks = "?";
    for (std::size_t a = 0; a < entity.attributes.size(); ++a) marks += ",?";
    for (const auto& link : entity.links) {
      if (!link.toMany) marks += ",?";
    }
    sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted(entity.name), columnList(entity), marks);
  } else {
    std::string assignments;
    for (const auto& attribute : entity.attributes) {
      assignments += (assignments.empty() ? "" : ",") + quoted(attribute.name) + " = ?";
    }
    for (const auto& link : entity.links) {
      if (!link.toMany) assignments += (assignments.empty() ? "" : ",") + quoted(link.name) + " = ?";
    }
    if (assignments.empty()) return Status::success();
    sql = fmt::format("UPDATE {} SET {} WHERE {} = ?", quoted(entity.name), assignments, quoted("pk"));
  }
  std::string error;
  sqlite3_stmt* stmt = statement(sql, error);
  if (!stmt) return Status::failure(error);
  StatementUse use(stmt);
  int position = 1;
  int rc = SQLITE_OK;
  auto bindAll = [&] {
    for (std::size_t a = 0; a < entity.attributes.size() && rc == SQLITE_OK; ++a) {
      rc = bindValue(stmt, position++, entity.attributes[a].type, object.values_[a]);
    }
    for (std::size_t l = 0; l < entity.links.size() && rc == SQLITE_OK; ++l) {
      if (!entity.links[l].toMany) rc = bindKey(stmt, position++, object.links_[l]);
    }
  };
  if (deleting) {
    rc = sqlite3_bind_int64(stmt, position++, object.key_);
  } else if (object.state_ == Object::State::Inserted) {
    rc = sqlite3_bind_int64(stmt, position++, object.key_);
    bindAll();
  } else {
    bindAll();
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, position++, object.key_);
  }
  if (rc != SQLITE_OK) return Status::failure(sqliteError(db_, rc));
  rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    return Status::failure(
        fmt::format("{} {}: {}", deleting ? "deleting" : "writing", entity.name, sqliteError(db_, rc)));
  }
  return Status::success();
}

Status Context::save() {
  if (pending_.empty()) return Status::success();
  if (!db_) return Status::failure("the store has no file: " + report_.error);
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
  auto saved = std::move(pending_);
  pending_.clear();
  for (auto& [key, object] : saved) {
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
    object->state_ = Object::State::Clean;
  }
}

}  // namespace store
