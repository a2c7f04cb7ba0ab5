#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/store/Fetch.h"
#include "platform/store/Model.h"
#include "platform/store/Object.h"

struct sqlite3;
struct sqlite3_stmt;

// The object store: one SQLite file holding the records of one model, and the one context in
// which the application inserts, fetches, changes, deletes and saves them.
//
// - Identity: a record found by a fetch is the object the caller may already hold (one object per
//   record while anyone holds it).
// - Unsaved changes: fetches see them; changed values are matched in memory, the rest by SQLite.
// - Saving writes every change in one transaction. When any statement fails the transaction is
//   rolled back and the changes stay pending, to be written by the next save that succeeds.
// - SQL is built from the model's identifiers only; every value is bound.
// - A file that can't be opened leaves the context without one: it still holds records in memory,
//   fetches see them, and every save fails with the reason. Nothing here throws or aborts.
// - A file locked by another connection is waited for (OpenOptions::busyTimeout), and is never
//   taken for a damaged one.
//
// A context belongs to the thread that opened it; the application keeps its stores on the main
// thread.
namespace store {

using ObjectFactory = std::function<std::shared_ptr<Object>(const ObjectInit&)>;

// The factory that makes records of class T (derived from Object, constructible from ObjectInit).
template <class T>
ObjectFactory recordClass() {
  return [](const ObjectInit& init) -> std::shared_ptr<Object> { return std::make_shared<T>(init); };
}

inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

struct OpenOptions {
  // Record classes by entity name; other entities get plain Objects.
  std::map<std::string, ObjectFactory> recordClasses;
  // A file that is not a database, is damaged, or holds another model is renamed to
  // "<file>.corrupt" (or ".corrupt-2" and so on, never over an earlier one, with its journal) and
  // a new file is started in its place. Without this the context goes on without a file.
  bool setAsideUnreadableFile = false;
  // How long opening, fetching and saving wait for a file that another connection holds locked
  // (a write in progress) before they fail with "database is locked".
  std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
};

struct OpenReport {
  enum class Outcome { Opened, Created, NoFile };
  Outcome outcome = Outcome::NoFile;
  // Why there is no file, for NoFile.
  std::string error;
  // Where an unreadable file was moved, and why it could not be used.
  std::optional<std::string> setAsidePath;
  std::string setAsideReason;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  // Never null: a context without a file when the file can't be opened (see openReport()).
  static std::shared_ptr<Context> open(std::shared_ptr<const Model> model, const std::string& path,
                                       OpenOptions options = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Model& model() const { return *model_; }
  const std::string& path() const { return path_; }
  const OpenReport& openReport() const { return report_; }
  bool hasFile() const { return db_ != nullptr; }

  // A new record of the entity, pending until saved; null for an unknown entity.
  std::shared_ptr<Object> insert(std::string_view entity);
  template <class T>
  std::shared_ptr<T> insertAs(std::string_view entity) {
    return std::dynamic_pointer_cast<T>(insert(entity));
  }

  // The matching records, or the reason the fetch failed (an unknown name, a value that does not
  // fit its attribute, the file could not be read).
  foundation::Result<std::vector<std::shared_ptr<Object>>> fetch(const FetchRequest& request);
  template <class T>
  foundation::Result<std::vector<std::shared_ptr<T>>> fetchAs(const FetchRequest& request) {
    auto found = fetch(request);
    if (!found) return foundation::Result<std::vector<std::shared_ptr<T>>>::failure(found.error());
    std::vector<std::shared_ptr<T>> typed;
    for (const auto& object : found.value()) {
      if (auto t = std::dynamic_pointer_cast<T>(object)) typed.push_back(std::move(t));
    }
    return typed;
  }

  // Deletes the record from the context (from the file at the next save). Records linked to it
  // lose the link, or are deleted with it where the link cascades. False when the record is not
  // this context's or is already deleted.
  bool remove(const std::shared_ptr<Object>& object);

  // Writes every pending change in one transaction.
  foundation::Status save();
  // Forgets every pending change: changed and deleted records get their saved values back,
  // records inserted since the last save are dropped.
  void rollback();
  bool hasChanges() const { return !pending_.empty(); }

 private:
  friend class Object;
  using Key = std::pair<std::size_t, std::int64_t>;  // entity index, record key
  struct Private {};

  enum class FileState { Ready, Unreadable, Unavailable };
  struct FileCheck {
    FileState state;
    std::string reason;
  };

 public:
  explicit Context(Private) {}

 private:
  // ---- The file (ContextFile.cpp) ----
  FileCheck openFile(std::chrono::milliseconds busyTimeout);
  FileCheck createSchema();
  void closeFile();
  // The prepared statement for `text`, made once and kept; null with `error` set when it can't be.
  sqlite3_stmt* statement(const std::string& text, std::string& error);
  foundation::Status execute(const char* text);
  void readNextKeys();

  // ---- Records and saving (Context.cpp) ----
  // The record with that key, from the identity map or the file; null when there is none.
  std::shared_ptr<Object> objectWithKey(std::size_t entityIndex, std::int64_t key);
  std::shared_ptr<Object> makeObject(std::size_t entityIndex, std::int64_t key);
  // Fills the record's values and to-one links from a row of its table (columns as columnList).
  void readRow(sqlite3_stmt* row, Object& into) const;
  void noteChanged(const std::shared_ptr<Object>& object);
  void forget(const Object& object);
  // The statement that writes the record's pending change; empty when there is nothing to write.
  static std::string changeSql(const Object& object);
  static int bindChange(sqlite3_stmt* stmt, const Object& object);
  foundation::Status writeChange(Object& object);

  // ---- Fetching (ContextFetch.cpp), in the order fetch() runs them ----
  struct FetchPlan;
  // The request with every name resolved against the model and every value converted, before any
  // SQL is built from it.
  foundation::Result<FetchPlan> planFetch(const FetchRequest& request) const;
  // The saved records that match, by SQLite, through the identity map; records with pending
  // changes are left to addUnsaved.
  foundation::Status readSaved(const FetchPlan& plan, std::vector<std::shared_ptr<Object>>& found);
  // The object of a row: the one already held, else a new one read from the row.
  std::shared_ptr<Object> objectForRow(std::size_t entityIndex, sqlite3_stmt* row);
  // The inserted and changed records that match, judged in memory by the same rules.
  void addUnsaved(const FetchPlan& plan, std::vector<std::shared_ptr<Object>>& found) const;
  static bool matchesInMemory(const FetchPlan& plan, const Object& object);
  void sortAndLimit(const FetchPlan& plan, std::vector<std::shared_ptr<Object>>& found) const;
  void pruneRegistry();

  std::shared_ptr<const Model> model_;
  std::string path_;
  OpenReport report_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
  std::vector<ObjectFactory> factories_;  // per entity; empty: plain Object
  std::vector<std::int64_t> nextKey_;     // per entity
  std::map<Key, std::weak_ptr<Object>> registry_;
  std::map<Key, std::shared_ptr<Object>> pending_;  // inserted, changed and deleted records
};

}  // namespace store
