// The context's file: opening it (checked whole, set aside when unreadable and asked to), the
// schema of a new one, and the statements prepared once and kept.
#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Sql.h"
#include "platform/store/ValueRules.h"

namespace store {

using foundation::Result;
using foundation::Status;

namespace {

// Recorded in store_meta when a file is created. Whether a file is accepted rests on the model's
// name and fingerprint, so raising this number alone turns no older file away.
constexpr int kSchemaVersion = 1;

bool exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link counts as taken even when its target is gone.
  return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing a file that is already there.
bool renameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step here, so a file that appears at the last moment is
  // not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first (one process owns its stores).
  if (exists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// SQLite names these files by appending the suffix to the database's path. Moving each one to the
// new name plus the same suffix therefore keeps it paired with its database.
const char* const kSidecars[] = {"-journal", "-wal", "-shm"};

// Moves the file and its journal files aside under the first free "<file>.corrupt[-n]".
Result<std::string> setAside(const std::string& path) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = path + (n == 1 ? std::string(".corrupt") : fmt::format(".corrupt-{}", n));
    bool taken = exists(aside);
    // A name is free only if its journal names are free too; otherwise a leftover journal could be
    // paired with the file moved there. With "a.db.corrupt-wal" present, "a.db" goes to
    // "a.db.corrupt-2".
    for (const char* suffix : kSidecars) taken = taken || exists(aside + suffix);
    if (taken) continue;
    if (!renameNoReplace(path, aside)) {
      // The name was taken between the check and the rename, so the next number is tried.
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
  // The constructor is public for make_shared's sake, but its Private argument can be named only
  // inside the class, which keeps open() the way to get a context.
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
  // Only Unreadable moves the file. Unavailable, as for a file that can't be opened, leaves it
  // where it is, since its contents may be fine.
  if (check.state == FileState::Unreadable && options.setAsideUnreadableFile) {
    // The connection and its prepared statements belong to the old file and must go before the
    // rename; the second openFile then sets db_ afresh.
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
  // A failed openFile can leave db_ set. Closing here makes hasFile() false, and fetch() and
  // statement() take a null db_ to mean there is no file.
  if (check.state != FileState::Ready) {
    context->closeFile();
    context->report_.outcome = OpenReport::Outcome::NoFile;
    context->report_.error = check.reason;
    FOUNDATION_LOG("store: working without a file for %s: %s", path.c_str(), check.reason.c_str());
  }
  // Needed without a file as well, because it gives nextKey_ one entry per entity.
  context->readNextKeys();
  return context;
}

Context::~Context() { closeFile(); }

// Statements are finalized before their connection closes, and every pointer handed out by
// statement() is dead afterwards. A second call does nothing, so open() and the destructor may
// both call it.
void Context::closeFile() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Checks the file in stages: open, integrity, whether it is empty, then whose model it holds. An
// empty file gets its schema here. After a failure past the open itself, db_ stays set and the
// caller must call closeFile().
Context::FileCheck Context::openFile(std::chrono::milliseconds busyTimeout) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = sql::errorText(db, rc);
    // SQLite can hand back a connection even when opening fails; it is closed only after the error
    // text has been read from it.
    sqlite3_close_v2(db);
    return {FileState::Unavailable, reason};
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  // Every statement of this connection, from the check below to the last save, waits this long
  // for another connection's lock instead of failing at once.
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(busyTimeout.count(), 0, std::numeric_limits<int>::max());
  // SQLite takes an int of milliseconds, so larger waits are cut to its maximum and negative ones
  // become 0, which means no waiting.
  sqlite3_busy_timeout(db_, static_cast<int>(wait));

  auto classify = [&](int code) {
    return FileCheck{sql::isUnreadable(code) ? FileState::Unreadable : FileState::Unavailable,
                     sql::errorText(db_, code)};
  };

  // Reads every page of a small store once, so damage anywhere is found now and not in the middle
  // of the user's work.
  std::string error;
  sqlite3_stmt* check = statement("PRAGMA quick_check(1)", error);
  // SQLite puts off reading the file until a statement needs it, so a file that is not a database
  // may show itself here rather than at the open.
  if (!check) return classify(sqlite3_errcode(db_));
  {
    sql::StatementUse use(check);
    rc = sqlite3_step(check);
    if (rc != SQLITE_ROW) return classify(rc);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    if (!verdict || std::strcmp(verdict, "ok") != 0) {
      return {FileState::Unreadable, fmt::format("damaged: {}", verdict ? verdict : "")};
    }
  }

  std::int64_t tables = 0;
  // sqlite_master lists indexes, views and triggers as well as tables, so 0 means a file with no
  // schema at all, such as one just created.
  sqlite3_stmt* count = statement("SELECT count(*) FROM sqlite_master", error);
  if (!count) return classify(sqlite3_errcode(db_));
  {
    sql::StatementUse use(count);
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
    // Extended result codes are on, so the low byte is compared: 261 & 0xff is 5, SQLITE_BUSY. A
    // missing store_meta table gives SQLITE_ERROR, which marks a foreign database; other codes go
    // through classify.
    if ((sqlite3_errcode(db_) & 0xff) == SQLITE_ERROR) {
      return {FileState::Unreadable, fmt::format("not a store of the model {}", model_->name())};
    }
    return classify(sqlite3_errcode(db_));
  }
  std::string modelName, fingerprint;
  {
    sql::StatementUse use(meta);
    while ((rc = sqlite3_step(meta)) == SQLITE_ROW) {
      const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(meta, 0));
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(meta, 1));
      if (!key || !value) continue;
      if (std::strcmp(key, "model") == 0) modelName = value;
      if (std::strcmp(key, "fingerprint") == 0) fingerprint = value;
    }
    if (rc != SQLITE_DONE) return classify(rc);
  }
  // Both must match exactly, and nothing is converted: a model whose fingerprint has changed finds
  // its older files Unreadable, and open() moves them aside if asked to. A row absent from
  // store_meta leaves its string empty, shown as "?".
  if (modelName != model_->name() || fingerprint != model_->fingerprint()) {
    return {FileState::Unreadable,
            fmt::format("the file holds the model {} ({}), not {} ({})", modelName.empty() ? "?" : modelName,
                        fingerprint.empty() ? "?" : fingerprint, model_->name(), model_->fingerprint())};
  }
  report_.outcome = OpenReport::Outcome::Opened;
  return {FileState::Ready, {}};
}

// Tables, indexes and the store_meta rows go in as one transaction. A failure part way leaves the
// file without a schema, so the next open counts 0 tables and starts again.
Context::FileCheck Context::createSchema() {
  std::vector<std::string> sql;
  sql.push_back("CREATE TABLE \"store_meta\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
  for (const EntityDescription& entity : model_->entities()) {
    // An INTEGER PRIMARY KEY is SQLite's own row id, so the record key needs no separate index.
    std::string columns = sql::quoted("pk") + " INTEGER PRIMARY KEY";
    for (const auto& attribute : entity.attributes) {
      columns += fmt::format(", {} {}", sql::quoted(attribute.name), detail::sqlColumnType(attribute.type));
    }
    for (const auto& link : entity.links) {
      if (!link.toMany) columns += fmt::format(", {} INTEGER", sql::quoted(link.name));
    }
    sql.push_back(fmt::format("CREATE TABLE {} ({})", sql::quoted(entity.name), columns));
    for (const auto& link : entity.links) {
      // To-many links have no column, hence nothing to index. A to-one link "folder" of entity
      // "Note" gets the index "Note_folder".
      if (link.toMany) continue;
      sql.push_back(fmt::format("CREATE INDEX {} ON {} ({})", sql::quoted(entity.name + "_" + link.name),
                                sql::quoted(entity.name), sql::quoted(link.name)));
    }
  }

  auto fail = [&](int rc) {
    // The reason is taken before ROLLBACK runs, because that call replaces the connection's last
    // error. If BEGIN was what failed, the ROLLBACK has nothing to undo and its result is ignored.
    FileCheck check{sql::isUnreadable(rc) ? FileState::Unreadable : FileState::Unavailable, sql::errorText(db_, rc)};
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return check;
  };
  // IMMEDIATE takes the write lock at once, so waiting for another connection happens here and not
  // halfway through the tables.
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
  // Can be prepared only now, since SQLite resolves table names while preparing and store_meta has
  // just been created.
  sqlite3_stmt* insertMeta = statement("INSERT INTO \"store_meta\" (\"key\", \"value\") VALUES (?, ?)", error);
  if (!insertMeta) return fail(sqlite3_errcode(db_));
  for (const auto& [key, value] : rows) {
    sql::StatementUse use(insertMeta);
    sqlite3_bind_text(insertMeta, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_text64(insertMeta, 2, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    rc = sqlite3_step(insertMeta);
    if (rc != SQLITE_DONE) return fail(rc);
  }
  rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  return {FileState::Ready, {}};
}

// Keys start at 1, leaving 0 to mean "no link", as matchesInMemory reads it. A largest saved key
// of 41 gives 42. The count comes from the rows present, so the key of a deleted last record can
// be given out again after reopening.
void Context::readNextKeys() {
  nextKey_.assign(model_->entities().size(), 1);
  if (!db_) return;
  for (std::size_t i = 0; i < model_->entities().size(); ++i) {
    std::string error;
    sqlite3_stmt* stmt = statement(
        fmt::format("SELECT max({}) FROM {}", sql::quoted("pk"), sql::quoted(model_->entities()[i].name)), error);
    if (!stmt) continue;
    sql::StatementUse use(stmt);
    // max() over an empty table still returns a row, holding NULL; the type check keeps the
    // starting key of 1 in that case.
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
      nextKey_[i] = sqlite3_column_int64(stmt, 0) + 1;
    }
  }
}

// The context owns the result, and callers must not finalize it. Equal texts share one statement,
// so one use must end before the next begins. Nothing is dropped before closeFile(), so texts
// should carry parameters rather than values, or the map grows with each new value.
sqlite3_stmt* Context::statement(const std::string& text, std::string& error) {
  if (!db_) {
    error = "the store has no file";
    return nullptr;
  }
  auto found = statements_.find(text);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    error = sql::errorText(db_, rc);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(text, stmt);
  return stmt;
}

// Runs the text directly, past the statement cache, and discards any rows; it suits commands that
// have neither parameters nor results.
Status Context::execute(const char* text) {
  const int rc = sqlite3_exec(db_, text, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::success() : Status::failure(sql::errorText(db_, rc));
}

}  // namespace store
