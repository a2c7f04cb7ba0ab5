/*
 * Carries attribute values and record keys between memory and SQLite statements. bindValue() and
 * readColumn() mirror each other type by type, as bindKey() and readKey() do for keys, so a change
 * in how one side stores a type needs the same change on the other. The functions keep no state of
 * their own: the caller supplies the connection or statement and checks the result codes of the
 * binding calls.
 */
#include "platform/store/Sql.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>

#include "platform/store/ValueRules.h"

namespace store::sql {

using foundation::Value;

std::string quoted(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }

// With a connection, the text describes its most recent failed call, so it must be fetched before
// another call is made on that connection.
std::string errorText(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return fmt::format("{} ({})", message ? message : "unknown error", rc);
}

bool isUnreadable(int rc) {
  // Extended codes keep the primary code in their low byte: 267 & 0xff is 11, which is
  // SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

StatementUse::~StatementUse() {
  if (stmt_) {
    // Resetting leaves bindings in place, so both calls are needed: the first ends the running
    // query, the second keeps old values out of the next use. The statement is not finalized and
    // can run again.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

int bindValue(sqlite3_stmt* stmt, int index, AttributeType type, const Value& value) {
  if (value.isNull()) return sqlite3_bind_null(stmt, index);
  switch (type) {
    case AttributeType::String: {
      const std::string& s = value.asString();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may go away before the
      // statement runs.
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

Value readColumn(sqlite3_stmt* stmt, int column, AttributeType type) {
  const int kind = sqlite3_column_type(stmt, column);
  if (kind == SQLITE_NULL) return Value();
  const bool numeric = kind == SQLITE_INTEGER || kind == SQLITE_FLOAT;
  switch (type) {
    case AttributeType::String:
    case AttributeType::Binary: {
      if (kind != SQLITE_TEXT && kind != SQLITE_BLOB) return Value();
      // The pointer is taken before the size, the order SQLite advises. A zero-length blob yields
      // a null pointer, hence the checks on data below.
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
      // Narrowed by the same rule as values set in memory. A number is not refused for a float
      // attribute, so take() has a result to give.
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

std::int64_t readKey(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, column) : 0;
}

std::string columnList(const EntityDescription& entity) {
  // This order fixes the indexes a reader uses: attributes title and size with a to-one link owner
  // give "pk","title","size","owner", so owner is column 3. To-many links have no column.
  std::string columns = quoted("pk");
  for (const auto& attribute : entity.attributes) columns += "," + quoted(attribute.name);
  for (const auto& link : entity.links) {
    if (!link.toMany) columns += "," + quoted(link.name);
  }
  return columns;
}

}  // namespace store::sql
