// The store file: creation, files it cannot use, working without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;
using store::OpenReport;
using storetest::RawFile;
using storetest::StoreTest;
using testsupport::readWholeFile;

using StoreFile = StoreTest;

// Checks what a context reports and does when its SQLite file can't be created, belongs to
// something else, or is locked by another connection. Tests open a context, read the outcome and
// any set-aside path from openReport(), then insert, fetch and save to see whether records reach
// the file. RawFile acts as a second connection to path_: it plants foreign contents, holds
// exclusive locks and reads back what was really written. A context that must let go of the file
// is scoped or reset before the next one opens it.
TEST_F(StoreFile, AStoreWithoutAFileKeepsRecordsInMemoryAndFailsEverySave) {
  // SQLite can create a missing file but not a missing folder, so this open has to fail.
  path_ = home_.file("no such folder/test.sqlite");
  auto context = open({.recordClasses = {}, .setAsideUnreadableFile = true});
  EXPECT_FALSE(context->hasFile());
  EXPECT_EQ(context->openReport().outcome, OpenReport::Outcome::NoFile);
  EXPECT_FALSE(context->openReport().error.empty());
  EXPECT_FALSE(context->openReport().setAsidePath) << "a file that can't be opened is not a damaged file";

  auto item = insertItem(*context, "kept in memory");
  EXPECT_EQ(titles(context->fetch({"Item", store::Predicate::equal("title", Value("kept in memory")), {}, 0})),
            std::vector<std::string>{"kept in memory"});
  auto second = insertItem(*context, "second");
  EXPECT_NE(item->objectID(), second->objectID());
  // The second attempt shows that the first left the changes pending. Had they been dropped, the
  // next save would have nothing to write and would succeed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto saved = context->save();
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("no file"), std::string::npos) << saved.error();
    EXPECT_TRUE(context->hasChanges());
  }
  EXPECT_FALSE(fs::exists(home_.file("no such folder")));
}

TEST_F(StoreFile, UnreadableFilesAreSetAsideOnlyWhenAskedAndNeverOverwritten) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // Three ways to be unusable: bytes that are no SQLite database, a valid database without the
  // store's tables, and a store whose recorded fingerprint differs from the model's.
  const Case cases[] = {
      {"not a database",
       [&](const std::string& path) { home_.writeFile(fs::path(path).filename().string(), std::string(4096, 'x')); }},
      {"another program's database",
       [](const std::string& path) {
         RawFile raw(path);
         raw.exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('theirs')");
       }},
      {"a store of another version of the model",
       [](const std::string& path) {
         RawFile raw(path);
         raw.exec(R"(CREATE TABLE "store_meta" ("key" TEXT PRIMARY KEY, "value" TEXT);
                    INSERT INTO "store_meta" VALUES ('model', 'TestModel'), ('fingerprint', '0123456789abcdef'))");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts in an empty folder. Files set aside by the case before would otherwise take
    // the names ".corrupt" and ".corrupt-2" and change the number expected below.
    fs::remove_all(home_.path());
    fs::create_directories(home_.path());
    c.make(path_);
    const std::string original = readWholeFile(path_);
    // SQLite looks for a rollback journal under the database's name plus "-journal", so this one
    // would be taken to belong to whatever file stands at path_.
    home_.writeFile("test.sqlite-journal", "a journal of the old file");

    auto without = open();
    EXPECT_FALSE(without->hasFile());
    EXPECT_FALSE(without->openReport().setAsidePath);
    without.reset();
    EXPECT_EQ(readWholeFile(path_), original) << "left alone when not asked";

    // With ".corrupt" already taken, the store must pick the next free name, ".corrupt-2", and
    // leave the earlier file as it is.
    home_.writeFile("test.sqlite.corrupt", "an earlier damaged file");
    auto context = open({.recordClasses = {}, .setAsideUnreadableFile = true});
    ASSERT_TRUE(context->hasFile()) << context->openReport().error;
    EXPECT_EQ(context->openReport().outcome, OpenReport::Outcome::Created);
    ASSERT_TRUE(context->openReport().setAsidePath);
    EXPECT_EQ(*context->openReport().setAsidePath, path_ + ".corrupt-2");
    EXPECT_FALSE(context->openReport().setAsideReason.empty());
    EXPECT_EQ(readWholeFile(path_ + ".corrupt"), "an earlier damaged file");
    EXPECT_EQ(readWholeFile(path_ + ".corrupt-2"), original);
    EXPECT_FALSE(fs::exists(path_ + "-journal")) << "the old file's journal is never played into the new one";

    insertItem(*context, "fresh");
    ASSERT_TRUE(context->save().ok());
    context.reset();
    // The same options now find a file the store made itself, so it is opened and not set aside a
    // second time.
    auto reopened = open({.recordClasses = {}, .setAsideUnreadableFile = true});
    EXPECT_EQ(reopened->openReport().outcome, OpenReport::Outcome::Opened);
    EXPECT_FALSE(reopened->openReport().setAsidePath);
    EXPECT_EQ(titles(reopened->fetch({"Item", {}, {}, 0})), std::vector<std::string>{"fresh"});
  }
}

TEST_F(StoreFile, AFileLockedForAMomentIsWaitedForWhenOpeningAndSaving) {
  {
    auto context = open();
    insertItem(*context, "before");
    ASSERT_TRUE(context->save().ok());
  }
  // Another connection in the middle of a write, which it ends a little later.
  auto holdForAMoment = [&](RawFile& raw) {
    raw.exec("BEGIN EXCLUSIVE");
    return std::thread([&raw] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      raw.exec("COMMIT");
    });
  };
  RawFile raw(path_);
  std::thread releaser = holdForAMoment(raw);
  auto context = open({.recordClasses = {}, .setAsideUnreadableFile = true});
  // Joined before any ASSERT, because a failed ASSERT returns from the test and destroying a
  // joinable std::thread ends the program.
  releaser.join();
  ASSERT_TRUE(context->hasFile()) << context->openReport().error;
  EXPECT_EQ(context->openReport().outcome, OpenReport::Outcome::Opened);
  EXPECT_FALSE(context->openReport().setAsidePath);

  insertItem(*context, "after");
  releaser = holdForAMoment(raw);
  const auto saved = context->save();
  releaser.join();
  EXPECT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(titles(context->fetch({"Item", {}, {}, 0})), (std::vector<std::string>{"before", "after"}));
  // Counted through the other connection, so both records are in the file and not just in the
  // context.
  EXPECT_EQ(raw.text(R"(SELECT count(*) FROM "Item")"), "2");
}

// Held longer than the store waits.
constexpr std::chrono::milliseconds kShortWait{100};

TEST_F(StoreFile, ALockedFileIsNeitherSetAsideNorChanged) {
  {
    auto context = open();
    insertItem(*context, "mine");
    ASSERT_TRUE(context->save().ok());
  }
  RawFile raw(path_);
  raw.exec("BEGIN EXCLUSIVE");
  // The lock is released only after open() has returned, so the 100 ms wait is certain to run out.
  auto context = open({.recordClasses = {}, .setAsideUnreadableFile = true, .busyTimeout = kShortWait});
  EXPECT_FALSE(context->hasFile());
  EXPECT_FALSE(context->openReport().setAsidePath);
  EXPECT_FALSE(fs::exists(path_ + ".corrupt"));
  raw.exec("COMMIT");
  EXPECT_EQ(raw.text(R"(SELECT "title" FROM "Item")"), "mine");
}

TEST_F(StoreFile, AFetchThatCannotReadTheFileFails) {
  auto context = open({.recordClasses = {}, .setAsideUnreadableFile = false, .busyTimeout = kShortWait});
  insertItem(*context, "a");
  ASSERT_TRUE(context->save().ok());
  RawFile raw(path_);
  raw.exec("BEGIN EXCLUSIVE");
  // The file is locked, so the fetch must report an error and not pass off an empty or partial
  // list as the answer.
  auto found = context->fetch({"Item", {}, {}, 0});
  EXPECT_FALSE(found.ok());
  raw.exec("COMMIT");
  // The same context reads normally once the lock is gone; the failure does not stick.
  EXPECT_EQ(titles(context->fetch({"Item", {}, {}, 0})), std::vector<std::string>{"a"});
}

}  // namespace
