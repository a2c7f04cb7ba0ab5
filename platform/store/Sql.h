#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/store/Model.h"

struct sqlite3;
struct sqlite3_stmt;

// The store's own SQLite helpers, for the context's files only: identifiers quoted, values bound
// and read back by the attribute rules, errors put into words.
namespace store::sql {

std::string quoted(std::string_view identifier);
// SQLite's message for `rc` (from the connection when there is one) and the code.
std::string errorText(sqlite3* db, int rc);
// A file that SQLite says is not a database, or is damaged, is unreadable; anything else (locked,
// no permission, I/O trouble) may pass, so the file is never set aside for it.
bool isUnreadable(int rc);

// Clears the statement's bindings and state when it goes out of use.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementUse();
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

// Binds `value` (null: no value) as the attribute's type holds it.
int bindValue(sqlite3_stmt* stmt, int index, AttributeType type, const foundation::Value& value);
// Binds a record key; 0 (no record) binds as no value.
int bindKey(sqlite3_stmt* stmt, int index, std::int64_t key);
// What a column of the file holds, read as the attribute's type. A file edited by hand may hold
// other kinds; what can't be read as the type is no value.
foundation::Value readColumn(sqlite3_stmt* stmt, int column, AttributeType type);
// A to-one link's key in a column; 0 for none.
std::int64_t readKey(sqlite3_stmt* stmt, int column);

// The columns of an entity's table in their order: "pk", the attributes, the to-one links.
std::string columnList(const EntityDescription& entity);

}  // namespace store::sql
