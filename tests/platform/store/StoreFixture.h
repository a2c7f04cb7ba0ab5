/*
 * Gives store tests a model, a database path and helpers for putting rows in and reading them
 * back. StoreTest opens contexts on one file in a temporary home, while RawFile reaches the same
 * kind of file through SQLite directly, so a test can prepare or inspect what the store sees from
 * outside. Helpers report trouble as non-fatal test failures, since they return values or run in a
 * constructor, where gtest's ASSERT macros cannot be used.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/store/Context.h"
#include "platform/store/Model.h"
#include "support/TempHome.h"

namespace storetest {

// A model with every attribute type (and an attribute named like an SQL keyword), and a site with
// categories (cascading), albums (nullified) and a default category (to-one without inverse).
inline constexpr const char* kTestModel = R"({
  "name": "TestModel",
  "entities": [
    { "name": "Item", "attributes": [
        { "name": "title", "type": "string" }, { "name": "count", "type": "integer" },
        { "name": "ratio", "type": "float" }, { "name": "weight", "type": "double" },
        { "name": "flag", "type": "bool" }, { "name": "when", "type": "date" },
        { "name": "blob", "type": "binary" }, { "name": "order", "type": "string" } ] },
    { "name": "Site", "attributes": [ { "name": "name", "type": "string" } ],
      "links": [
        { "name": "categories", "destination": "Category", "toMany": true, "inverse": "site",
          "deleteRule": "cascade" },
        { "name": "albums", "destination": "Album", "toMany": true, "inverse": "site" },
        { "name": "defaultCategory", "destination": "Category" } ] },
    { "name": "Category", "attributes": [ { "name": "term", "type": "string" } ],
      "links": [ { "name": "site", "destination": "Site", "inverse": "categories" } ] },
    { "name": "Album", "attributes": [ { "name": "albumId", "type": "string" } ],
      "links": [ { "name": "site", "destination": "Site", "inverse": "albums" } ] }
  ]
})";

// Parses the JSON afresh on each call, so each StoreTest instance holds a model of its own.
inline std::shared_ptr<const store::Model> testModel() {
  auto model = store::Model::fromJson(kTestModel);
  EXPECT_TRUE(model.ok()) << model.error();
  return std::make_shared<const store::Model>(model.take());
}

// A second connection to a store file, as another process would have.
class RawFile {
 public:
  // Creates the file when it does not exist, so a test can lay out a database before any context
  // opens it. SQLite may hand back a handle even when opening fails, and the destructor closes
  // that one too.
  explicit RawFile(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~RawFile() { sqlite3_close_v2(db_); }
  // Owns the connection; a copy would close the same handle a second time.
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // A failing statement marks the test as failed, but the test goes on.
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "?");
    }
    // SQLite allocated the message, so SQLite has to free it; null, as after a success, is fine.
    sqlite3_free(error);
  }
  // The first column of the first row as text ("" when there is none).
  std::string text(const std::string& sql) {
    // Stays null when preparing fails, which sqlite3_finalize accepts. A NULL column or an SQL
    // error also ends in "".
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      // The text belongs to the statement and is gone after sqlite3_finalize, hence the copy into
      // out.
      const auto* t = sqlite3_column_text(stmt, 0);
      if (t) out = reinterpret_cast<const char*>(t);
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class StoreTest : public testsupport::TempHomeTest {
 protected:
  // Repeated calls use the same model and path, so a test can open the file again, or open two
  // contexts on it.
  std::shared_ptr<store::Context> open(store::OpenOptions options = {}) {
    return store::Context::open(model_, path_, std::move(options));
  }
  // Sets only the title and does not call save; whether and when to save is up to the test.
  std::shared_ptr<store::Object> insertItem(store::Context& context, const std::string& title) {
    auto item = context.insert("Item");
    EXPECT_TRUE(item && item->setValue("title", foundation::Value(title)));
    return item;
  }
  // Titles of the fetched items, in order.
  static std::vector<std::string> titles(const foundation::Result<std::vector<std::shared_ptr<store::Object>>>& found) {
    std::vector<std::string> out;
    EXPECT_TRUE(found.ok()) << found.error();
    for (const auto& object : found.value()) out.push_back(object->value("title").asString());
    return out;
  }

  std::shared_ptr<const store::Model> model_ = testModel();
  // home_ comes from the base class and is therefore ready before this initializer uses it.
  std::string path_ = home_.file("test.sqlite");
};

}  // namespace storetest
