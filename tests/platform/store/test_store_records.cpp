// Records of the object store: values, identity, fetches, saves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "StoreFixture.h"

namespace {

using foundation::Date;
using foundation::Value;
using store::FetchRequest;
using store::Predicate;
using storetest::RawFile;
using storetest::StoreTest;

// Checks records from insertion to file and back: which values they accept, which object a fetch
// returns, and how fetches combine the file with changes not yet saved. items() builds a request
// for "Item" with an optional predicate and sort keys, and leaves the rest of the request at its
// defaults. Tests change records through a context and compare the titles a fetch gives with those
// expected, in order. Where the file itself matters, they open a new context or read through
// RawFile, because the first context would also show its pending changes.
FetchRequest items(Predicate predicate = {}, std::vector<store::SortKey> sort = {}) {
  FetchRequest request;
  request.entity = "Item";
  request.predicate = std::move(predicate);
  request.sortKeys = std::move(sort);
  return request;
}

using StoreRecords = StoreTest;

TEST_F(StoreRecords, EveryAttributeTypeSurvivesAReopen) {
  // Quotes, a comment mark, a two-byte UTF-8 character and a zero byte in the middle: each would
  // spoil a value pasted into SQL text or handled as a C string.
  static const char kAwkward[] = "it's \"quoted\"; DROP TABLE \"Item\"; --\xc3\xa9\0tail";
  // The length is given because a string built from the pointer alone would stop at the inner
  // zero. The 1 taken off is the literal's own terminator.
  const std::string awkward(kAwkward, sizeof kAwkward - 1);
  const Value::Bytes bytes = {0, 1, 0, 255, 0};
  // More digits than a double can hold, so a date rounded on its way through the file would no
  // longer be equal.
  const Date when = Date::fromReference(787654321.123456789);
  {
    auto context = open();
    ASSERT_TRUE(context->hasFile());
    auto full = insertItem(*context, awkward);
    // The two ends of the 64-bit range. The maximum, used below, has no exact double, so a detour
    // through floating point would change it.
    EXPECT_TRUE(full->setValue("count", Value(std::numeric_limits<std::int64_t>::min())));
    EXPECT_TRUE(full->setValue("ratio", Value(0.1)));
    EXPECT_TRUE(full->setValue("weight", Value(0.1)));
    EXPECT_TRUE(full->setValue("flag", Value(true)));
    EXPECT_TRUE(full->setValue("when", Value(when)));
    EXPECT_TRUE(full->setValue("blob", Value(bytes)));
    // The attribute's name is itself an SQL keyword, so statements work only if column names are
    // quoted.
    EXPECT_TRUE(full->setValue("order", Value("select")));
    // An empty string and empty data are set here while five other attributes are left alone;
    // after the reopen the two kinds of nothing must still differ.
    auto sparse = insertItem(*context, "");
    EXPECT_TRUE(sparse->setValue("blob", Value(Value::Bytes{})));
    EXPECT_TRUE(sparse->setValue("count", Value(std::numeric_limits<std::int64_t>::max())));
    ASSERT_TRUE(context->save().ok());
  }
  auto context = open();
  EXPECT_EQ(context->openReport().outcome, store::OpenReport::Outcome::Opened);
  auto found = context->fetch(items());
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 2u);
  const auto& full = found->at(0);
  EXPECT_EQ(full->value("title").asString(), awkward);
  EXPECT_EQ(full->value("count").integerValue(), std::numeric_limits<std::int64_t>::min());
  // 0.1 is narrowed to float and widened again, which gives about 0.100000001. "weight" got the
  // same number and keeps it as a full double.
  EXPECT_EQ(full->value("ratio").doubleValue(), static_cast<double>(0.1f)) << "float precision, as stored";
  EXPECT_EQ(full->value("weight").doubleValue(), 0.1);
  // SQLite has no boolean type, so the kind has to be restored from the model's attribute type.
  EXPECT_TRUE(full->value("flag").isBool());
  EXPECT_TRUE(full->value("flag").boolValue());
  ASSERT_TRUE(full->value("when").isDate());
  EXPECT_EQ(*full->value("when").dateValue(), when) << "dates come back to the last bit";
  EXPECT_EQ(full->value("blob").asData(), bytes);
  EXPECT_EQ(full->value("order").asString(), "select");
  const auto& sparse = found->at(1);
  EXPECT_EQ(sparse->value("title").asString(), "");
  EXPECT_TRUE(sparse->value("title").isString()) << "an empty string is a value, not none";
  EXPECT_TRUE(sparse->value("blob").isData());
  EXPECT_TRUE(sparse->value("blob").asData().empty());
  EXPECT_EQ(sparse->value("count").integerValue(), std::numeric_limits<std::int64_t>::max());
  for (const char* none : {"ratio", "weight", "flag", "when", "order"}) {
    EXPECT_TRUE(sparse->value(none).isNull()) << none;
  }
}

TEST_F(StoreRecords, ValuesAreConvertedToTheAttributeTypeOrRefused) {
  auto context = open();
  auto item = context->insert("Item");
  // What is given, whether setValue() takes it, and what the attribute then holds. A 2.9 given to
  // "count" is cut to 2, not rounded to 3. NaN is refused for an integer, but accepted for a float
  // and kept as no value.
  struct Case {
    const char* attribute;
    Value given;
    bool accepted;
    Value stored;
  } cases[] = {
      {"count", Value(2.9), true, Value(2)},
      {"count", Value(true), true, Value(1)},
      {"count", Value("12"), false, Value()},
      {"count", Value(std::nan("")), false, Value()},
      {"ratio", Value(1), true, Value(1.0)},
      {"ratio", Value(std::nan("")), true, Value()},
      {"weight", Value(std::numeric_limits<double>::infinity()), true, Value(std::numeric_limits<double>::infinity())},
      {"flag", Value(2), true, Value(true)},
      {"when", Value(5.0), false, Value()},
      {"title", Value(5), false, Value()},
      {"blob", Value("text"), false, Value()},
      {"missing", Value("x"), false, Value()},
  };
  for (const Case& c : cases) {
    // Cleared before each case, because a refused value leaves the old one standing. Without this,
    // "count" would still hold the 1 from the case before when "12" is refused.
    item->setValue(c.attribute, Value());
    EXPECT_EQ(item->setValue(c.attribute, c.given), c.accepted) << c.attribute << " = " << c.given.description();
    EXPECT_EQ(item->value(c.attribute), c.stored) << c.attribute << " = " << c.given.description();
    // The kind is compared too, so that an integer 1 given to "ratio" must come back as the
    // floating-point 1.0.
    EXPECT_EQ(item->value(c.attribute).kind(), c.stored.kind()) << c.attribute << " = " << c.given.description();
  }
}

TEST_F(StoreRecords, AFetchedRecordIsTheObjectTheCallerHolds) {
  auto context = open();
  auto held = insertItem(*context, "one");
  ASSERT_TRUE(context->save().ok());
  auto first = context->fetch(items());
  auto second = context->fetch(items(Predicate::equal("title", Value("one"))));
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(second->size(), 1u);
  // Pointer equality: the fetch returns the caller's own object, so a change made through either
  // is seen through both.
  EXPECT_EQ(first->at(0), held);
  EXPECT_EQ(second->at(0), held);

  // Once nobody holds it, a fetch reads it again from the file, and then that object is kept.
  const auto key = held->objectID();
  held.reset();
  first = context->fetch(items());
  second = context->fetch(items());
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->at(0)->objectID(), key);
  EXPECT_EQ(first->at(0), second->at(0));
}

TEST_F(StoreRecords, FetchesSeeChangesBeforeTheyAreSaved) {
  auto context = open();
  auto a = insertItem(*context, "a");
  auto b = insertItem(*context, "b");
  ASSERT_TRUE(context->save().ok());

  // From here on the file and the context disagree: the file holds "a" and "b", the context has
  // one renamed, one deleted and one new record.
  a->setValue("title", Value("renamed"));
  context->remove(b);
  auto c = insertItem(*context, "c");
  EXPECT_TRUE(titles(context->fetch(items(Predicate::equal("title", Value("a"))))).empty())
      << "the file still says \"a\", but the record no longer does";
  EXPECT_EQ(titles(context->fetch(items(Predicate::equal("title", Value("renamed"))))),
            std::vector<std::string>{"renamed"});
  // The renamed record keeps its place, the deleted one is left out although its row is still in
  // the file, and the unsaved one comes last.
  EXPECT_EQ(titles(context->fetch(items())), (std::vector<std::string>{"renamed", "c"}));
  EXPECT_TRUE(b->isDeleted());
  EXPECT_TRUE(c->isInserted());

  // Rollback works on the objects the caller already holds: the old title returns, the deletion is
  // undone, and the inserted record, which has no earlier state, counts as deleted and refuses new
  // values.
  context->rollback();
  EXPECT_EQ(titles(context->fetch(items())), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a->value("title").asString(), "a");
  EXPECT_FALSE(b->isDeleted());
  EXPECT_TRUE(c->isDeleted()) << "an insertion rolled back is gone";
  EXPECT_FALSE(c->setValue("title", Value("back")));
  EXPECT_FALSE(context->hasChanges());
}

// The same predicate must select the same records whether SQLite reads them from the file or
// the context matches them in memory.
TEST_F(StoreRecords, PredicatesSelectTheSameRecordsFromTheFileAndFromMemory) {
  struct Row {
    const char* title;
    Value count;
    Value ratio;
    Value when;
  };
  // "Gamma" has a capital to expose case handling and no ratio; "delta" has neither count nor
  // date. "alphabet" contains "alpha", and the ratio 1.1 has no exact float or double.
  const Row rows[] = {
      {"alpha", Value(1), Value(0.5), Value(Date::fromReference(100))},
      {"beta", Value(2), Value(1.1), Value(Date::fromReference(200))},
      {"Gamma", Value(3), Value(), Value(Date::fromReference(300))},
      {"delta", Value(), Value(1.1), Value()},
      {"alphabet", Value(-5), Value(2.0), Value(Date::fromReference(100))},
  };
  struct Case {
    const char* name;
    Predicate predicate;
    std::vector<std::string> expected;
  };
  // Some results worth tracing: below "alphabet" come "alpha", its shorter prefix, and "Gamma",
  // because capitals have lower byte values than small letters. Not equal includes a record with
  // no value, while the order comparisons skip it. An equal test for 1.1 finds rows stored as
  // float only if the predicate's number is narrowed in the same way.
  const std::vector<Case> cases = {
      {"everything", Predicate(), {"alpha", "beta", "Gamma", "delta", "alphabet"}},
      {"string equal", Predicate::equal("title", Value("beta")), {"beta"}},
      {"case-sensitive", Predicate::equal("title", Value("gamma")), {}},
      {"integer equal", Predicate::equal("count", Value(2)), {"beta"}},
      {"no value", Predicate::equal("count", Value()), {"delta"}},
      {"not equal keeps no value", Predicate::notEqual("count", Value(2)), {"alpha", "Gamma", "delta", "alphabet"}},
      {"less", Predicate::less("count", Value(2)), {"alpha", "alphabet"}},
      {"less or equal", Predicate::lessOrEqual("count", Value(2)), {"alpha", "beta", "alphabet"}},
      {"greater skips no value", Predicate::greater("count", Value(-100)), {"alpha", "beta", "Gamma", "alphabet"}},
      {"greater or equal", Predicate::greaterOrEqual("count", Value(3)), {"Gamma"}},
      {"float at float precision", Predicate::equal("ratio", Value(1.1)), {"beta", "delta"}},
      {"string order is bytes", Predicate::less("title", Value("alphabet")), {"alpha", "Gamma"}},
      {"date equal", Predicate::equal("when", Value(Date::fromReference(100))), {"alpha", "alphabet"}},
      {"date after", Predicate::greater("when", Value(Date::fromReference(150))), {"beta", "Gamma"}},
      {"contains", Predicate::contains("title", "lph"), {"alpha", "alphabet"}},
      {"contains is case-sensitive", Predicate::contains("title", "amm"), {"Gamma"}},
      {"and",
       Predicate::contains("title", "a") && Predicate::greater("count", Value(0)) &&
           Predicate::less("ratio", Value(1.0)),
       {"alpha"}},
  };
  // Both contexts are filled by the same code in the same order, so any difference in the results
  // comes from the matching.
  auto fill = [&](store::Context& context) {
    for (const Row& row : rows) {
      auto item = insertItem(context, row.title);
      item->setValue("count", row.count);
      item->setValue("ratio", row.ratio);
      item->setValue("when", row.when);
    }
  };
  // Never saved, so its records exist only in memory. It has a file of its own to keep them apart
  // from the rows written below.
  auto unsaved = store::Context::open(model_, home_.file("unsaved.sqlite"));
  fill(*unsaved);
  {
    auto writer = open();
    fill(*writer);
    ASSERT_TRUE(writer->save().ok());
  }
  // A new context, opened after the writer is gone, holds no objects yet and has to get its
  // records from the file.
  auto saved = open();
  for (const Case& c : cases) {
    EXPECT_EQ(titles(saved->fetch(items(c.predicate))), c.expected) << c.name << ", read from the file";
    EXPECT_EQ(titles(unsaved->fetch(items(c.predicate))), c.expected) << c.name << ", matched in memory";
  }
}

TEST_F(StoreRecords, SortKeysOrderSavedAndUnsavedRecordsTogether) {
  auto context = open();
  const std::pair<const char*, Value> rows[] = {
      {"a", Value(2)}, {"b", Value(1)}, {"c", Value()}, {"d", Value(2)}, {"e", Value(3)},
  };
  for (const auto& [title, count] : rows) insertItem(*context, title)->setValue("count", count);
  ASSERT_TRUE(context->save().ok());
  // Its count of 1 ties with the saved "b", so the sort has to merge file and memory instead of
  // listing one after the other.
  insertItem(*context, "f")->setValue("count", Value(1));  // unsaved, and inserted last

  EXPECT_EQ(titles(context->fetch(items({}, {{"count", true}}))),
            (std::vector<std::string>{"c", "b", "f", "a", "d", "e"}))
      << "no value first, ties in insertion order";
  // Not the ascending list reversed: the record without a value moves to the end, but "a" still
  // precedes "d" and "b" precedes "f", since ties keep insertion order in both directions.
  EXPECT_EQ(titles(context->fetch(items({}, {{"count", false}}))),
            (std::vector<std::string>{"e", "a", "d", "b", "f", "c"}));
  // The second key decides only within ties: "d" before "a" at count 2, and "f" before "b" at
  // count 1.
  EXPECT_EQ(titles(context->fetch(items({}, {{"count", false}, {"title", false}}))),
            (std::vector<std::string>{"e", "d", "a", "f", "b", "c"}));
  auto limited = items({}, {{"count", false}});
  // The limit applies after sorting. Taken first, it would leave "a" and "b"; a limit of 0, as in
  // other requests, means no limit.
  limited.limit = 2;
  EXPECT_EQ(titles(context->fetch(limited)), (std::vector<std::string>{"e", "a"}));
}

TEST_F(StoreRecords, FetchesNamingWhatTheModelLacksFail) {
  auto context = open();
  // Entities, attributes and value types are checked against the model, so a name with SQL in it
  // is simply an unknown attribute, and text given for a date is an error and not an empty result.
  struct Case {
    FetchRequest request;
    const char* error;
  } cases[] = {
      {items(Predicate::equal("title\" OR 1=1 --", Value("x"))), "no attribute"},
      {items({}, {{"nothing", true}}), "to sort by"},
      {items(Predicate::equal("when", Value("yesterday"))), "can't hold"},
      {items(Predicate::contains("count", "1")), "not a string"},
      {FetchRequest{"Nobody", {}, {}, 0}, "no entity"},
  };
  for (const Case& c : cases) {
    auto found = context->fetch(c.request);
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().find(c.error), std::string::npos) << found.error();
  }
}

TEST_F(StoreRecords, AFailedSaveRollsBackTheFileAndKeepsItsChanges) {
  auto context = open();
  auto kept = insertItem(*context, "kept");
  auto doomed = insertItem(*context, "doomed");
  ASSERT_TRUE(context->save().ok());

  RawFile raw(path_);
  // The trigger fires on INSERT alone, so the rename and the deletion get through before the save
  // fails. That makes the test show a real rollback and not a save that stopped at its first step.
  raw.exec(R"(CREATE TRIGGER refuse BEFORE INSERT ON "Item" BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  // In saving order: an update and a deletion succeed before the insertion fails.
  kept->setValue("title", Value("changed"));
  context->remove(doomed);
  insertItem(*context, "new");
  auto failed = context->save();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("refused"), std::string::npos) << failed.error();

  // The inner query sorts by "pk" so that the titles are joined in a known order. It reads through
  // the other connection, which sees only what was committed.
  EXPECT_EQ(raw.text(R"(SELECT group_concat("title", ',') FROM (SELECT "title" FROM "Item" ORDER BY "pk"))"),
            "kept,doomed")
      << "nothing of the failed save reached the file";
  EXPECT_TRUE(context->hasChanges());
  // The context still shows its pending state, with the rename and the new record present and the
  // deleted one absent, although the file has none of it.
  EXPECT_EQ(titles(context->fetch(items())), (std::vector<std::string>{"changed", "new"}));

  raw.exec("DROP TRIGGER refuse");  // also shows that the failed save left no transaction open
  // Nothing is entered again before this save: the three changes kept from the failed one are
  // enough.
  ASSERT_TRUE(context->save().ok());
  EXPECT_FALSE(context->hasChanges());
  EXPECT_EQ(raw.text(R"(SELECT group_concat("title", ',') FROM (SELECT "title" FROM "Item" ORDER BY "pk"))"),
            "changed,new");
  EXPECT_TRUE(doomed->isDeleted());
  // A record stays deleted, and refuses values, after its deletion has been saved.
  EXPECT_FALSE(doomed->setValue("title", Value("again")));
}

TEST_F(StoreRecords, SavingNothingSucceedsWithoutTouchingTheFile) {
  // The short wait keeps the test quick, as the save on the locked file below has to run into the
  // timeout.
  auto context =
      open({.recordClasses = {}, .setAsideUnreadableFile = false, .busyTimeout = std::chrono::milliseconds(100)});
  RawFile raw(path_);
  // Under this lock a save that so much as began to write would fail, so the success that follows
  // shows that the file was left alone.
  raw.exec("BEGIN EXCLUSIVE");
  EXPECT_TRUE(context->save().ok()) << "no changes: no transaction";
  insertItem(*context, "x");
  // One pending record makes the difference: the same context under the same lock now has to
  // write, and fails.
  EXPECT_FALSE(context->save().ok()) << "the file is locked by another connection";
  raw.exec("COMMIT");
  // The record kept from the failed save is written once the lock is released.
  EXPECT_TRUE(context->save().ok());
}

}  // namespace
