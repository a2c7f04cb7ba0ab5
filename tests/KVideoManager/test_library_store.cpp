// The movie-library store: records of recorded movies, their completion, failures and alerts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "LibraryFixture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/store/Model.h"

namespace {

namespace fs = std::filesystem;
using foundation::Date;
using librarytest::g_now;
using librarytest::LibraryTest;

// Another connection holding the store file locked, as a stuck second process would.
class FileLock {
 public:
  // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would take none until a statement
  // needed it. The open flags lack SQLITE_OPEN_CREATE, so the store file must exist already; the
  // tests list the items first to have it made.
  explicit FileLock(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  ~FileLock() { release(); }
  // Setting db_ to null makes a second call do nothing. The destructor can therefore follow an
  // explicit release(), as happens when another thread lets go of the lock early.
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Reads in binary mode so that files can be compared byte for byte, embedded zeros included. A
// file that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(LibraryModel, TheModelResourceDescribesMovieItem) {
  auto model = store::Model::loadResource(kVideoDataModelResource);
  ASSERT_TRUE(model.ok()) << model.error();
  const store::EntityDescription* item = model->entity("MovieItem");
  ASSERT_NE(item, nullptr);
  using T = store::AttributeType;
  const std::pair<const char*, T> expected[] = {
      {"date", T::Date},         {"filePath", T::String},        {"length", T::Float},        {"attribute1", T::String},
      {"size", T::Integer},      {"savedToCameraRoll", T::Bool}, {"attribute2", T::String},   {"attribute3", T::String},
      {"attribute4", T::String}, {"attribute5", T::String},      {"filterName", T::String},   {"movieDes", T::String},
      {"name", T::String},       {"thumbnail", T::String},       {"lengthString", T::String}, {"savedState", T::Binary},
  };
  // The equal count rules out an extra attribute and the loop below rules out a missing or retyped
  // one; together they pin the exact set. Adding an attribute to the model means adding a row
  // here.
  EXPECT_EQ(item->attributes.size(), std::size(expected));
  for (const auto& [name, type] : expected) {
    auto index = item->attributeIndex(name);
    // ASSERT rather than EXPECT, since the next line dereferences the index.
    ASSERT_TRUE(index) << name;
    EXPECT_EQ(item->attributes[*index].type, type) << name;
  }
}

TEST(LibraryDuration, TheDurationTextHasTwoDigitsPerPart) {
  // Fractions of a second are dropped, not rounded: 9.9 gives 09, and 3661.5 is one hour, one
  // minute and 1.5 seconds, so 01:01:01. Hours are not wrapped or cut to two digits: 360000 / 3600
  // gives 100. Negative and NaN lengths read as zero.
  const std::pair<float, const char*> cases[] = {
      {0.0f, "00:00:00"},       {9.9f, "00:00:09"},    {59.0f, "00:00:59"},         {61.0f, "00:01:01"},
      {3599.0f, "00:59:59"},    {3600.0f, "01:00:00"}, {3661.5f, "01:01:01"},       {36000.0f, "10:00:00"},
      {360000.0f, "100:00:00"}, {-3.0f, "00:00:00"},   {std::nanf(""), "00:00:00"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(KVideoDataModel::timeStringFromDuration(seconds), text) << seconds;
  }
  // Far beyond any movie, and still defined.
  EXPECT_FALSE(KVideoDataModel::timeStringFromDuration(std::numeric_limits<float>::infinity()).empty());
}

TEST_F(LibraryTest, RecordsAreAddedCompletedAndListedNewestFirstAcrossARestart) {
  const std::string first = movieFile("1.MOV", 1234);
  const std::string second = movieFile("2.MOV", 99);
  // A double near 1.7e9 has steps of about 2.4e-7, so the literal's last digits are already lost
  // here. The checks therefore compare with Date::now() under the same g_now, not with the written
  // number.
  g_now = 1700000000.123456789;
  store()->addMovieItemWithFilePath(first);
  const Date firstDate = Date::now();
  EXPECT_EQ(store()->m_curItemDate(), firstDate);
  // The two updates find the record differently: this one by its path, to set the size, and the
  // length update by the current date, to set length and attribute1.
  store()->generateVideoInfoWithFilePath(first);
  store()->updateCurrentMovieItemWithLength(61.7f);

  g_now = 1700000100.000000001;
  store()->addMovieItemWithFilePath(second);
  const Date secondDate = Date::now();
  store()->updateCurrentMovieItemWithLength(3661.5f);
  store()->generateVideoInfoWithFilePath(second);  // the order of these two does not matter

  // From here the values come from the store file, so the checks cover what was saved and not just
  // what was held in memory.
  restart();
  auto items = allItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->filePath(), second);
  EXPECT_EQ(items[0]->date(), secondDate) << "the date comes back exactly";
  EXPECT_EQ(items[0]->length(), 3661.5f);
  EXPECT_EQ(items[0]->attribute1(), "01:01:01");
  EXPECT_EQ(items[0]->size(), 99u);
  EXPECT_FALSE(items[0]->savedToCameraRoll());
  EXPECT_EQ(items[1]->filePath(), first);
  EXPECT_EQ(items[1]->date(), firstDate);
  EXPECT_EQ(items[1]->length(), 61.7f);
  EXPECT_EQ(items[1]->attribute1(), "00:01:01");
  EXPECT_EQ(items[1]->size(), 1234u);
  EXPECT_FALSE(store()->m_curItemDate()) << "a new run has no current record";
  EXPECT_TRUE(alertMessages().empty());
}

TEST_F(LibraryTest, AnEmptyLibraryListsNoRecordsRatherThanFailing) {
  auto items = store()->getAllMovieItems();
  ASSERT_TRUE(items.has_value());
  EXPECT_TRUE(items->empty());
  EXPECT_TRUE(alertMessages().empty());
}

// A length update uses up the current record: after it m_curItemDate() is empty, and a further
// update has nothing to write to until the next add.
TEST_F(LibraryTest, ALengthUpdateWithoutACurrentRecordChangesNothing) {
  store()->updateCurrentMovieItemWithLength(5.0f);  // before any record in this run
  store()->addMovieItemWithFilePath(movieFile("1.MOV"));
  store()->updateCurrentMovieItemWithLength(10.0f);
  EXPECT_FALSE(store()->m_curItemDate());
  // The next recording's record was never added: its length must not land on the one before.
  store()->updateCurrentMovieItemWithLength(20.0f);
  restart();
  auto items = allItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->length(), 10.0f);
  EXPECT_EQ(items[0]->attribute1(), "00:00:10");
  EXPECT_TRUE(alertMessages().empty());
}

TEST_F(LibraryTest, OnlyFiniteNonNegativeLengthsAreWritten) {
  const float refused[] = {std::nanf(""), std::numeric_limits<float>::infinity(), -1.0f};
  for (float seconds : refused) {
    // Records are looked up by date, so each one needs its own. The path may repeat: the three
    // refused lengths all use 1.MOV and still give three records.
    g_now = g_now + 10;
    store()->addMovieItemWithFilePath(movieFile("1.MOV"));
    // Copied before the length update, because that call can clear m_curItemDate().
    const Date date = *store()->m_curItemDate();
    store()->updateCurrentMovieItemWithLength(seconds);
    // The same bad value goes through both ways of setting a length, by current record and by
    // date, so neither can let it in.
    store()->updateMovieItemAtDate(date, seconds);
  }
  g_now = g_now + 10;
  store()->addMovieItemWithFilePath(movieFile("2.MOV"));
  store()->updateCurrentMovieItemWithLength(0.0f);
  restart();
  auto items = allItems();
  // Three records with refused lengths plus the zero-length one. The last was added latest, so it
  // comes first in the list and the loop below starts at 1.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->length(), 0.0f) << "zero is a length";
  EXPECT_EQ(items[0]->attribute1(), "00:00:00");
  for (std::size_t i = 1; i < items.size(); ++i) {
    EXPECT_FALSE(items[i]->length()) << i;
    EXPECT_EQ(items[i]->attribute1(), "") << i;
  }
  // The library screen fills a missing length later, by date.
  store()->updateMovieItemAtDate(*items[1]->date(), 7.0f);
  EXPECT_EQ(items[1]->length(), 7.0f) << "the record the caller holds is the one completed";
}

TEST_F(LibraryTest, TheSizeIsRecordedOnTheMainThreadWhenItComesFromTheWritingQueue) {
  const std::string path = movieFile("1.MOV", 4321);
  const std::string gone = movieFile("2.MOV", 10);
  store()->addMovieItemWithFilePath(path);
  g_now = g_now + 1;
  store()->addMovieItemWithFilePath(gone);
  // The record stays while its file goes, so the size lookup for it has nothing to measure.
  fs::remove(gone);
  // Fetched before the sizes are set. The same objects are checked again below, which shows that
  // the update reaches records a caller already holds. Newest first makes items[0] the missing
  // file and items[1] the 4321-byte one.
  auto items = allItems();
  ASSERT_EQ(items.size(), 2u);

  foundation::DispatchQueue writing("Movie Writing Queue");
  // sync returns only after the block has run, so a size still empty afterwards means that the
  // write was handed on to the main thread, not that the queue was slow.
  writing.sync([&] {
    store()->generateVideoInfoWithFilePath(path);
    store()->generateVideoInfoWithFilePath(gone);
  });
  EXPECT_FALSE(items[1]->size()) << "not touched off the main thread";
  drainMain();
  EXPECT_EQ(items[1]->size(), 4321u);
  EXPECT_FALSE(items[0]->size()) << "a missing file leaves the size empty";
  writing.stop();
}

TEST_F(LibraryTest, AlertsArePresentedOnTheMainThreadAndNeverAtOnce) {
  std::vector<KVideoDataModelAlert> shown;
  std::vector<std::thread::id> threads;
  KVideoDataModelAlerts::setPresenter([&](const KVideoDataModelAlert& alert) {
    shown.push_back(alert);
    threads.push_back(std::this_thread::get_id());
  });
  foundation::DispatchQueue writing("Movie Writing Queue");
  // Running this with sync, before the call from the main thread, fixes the order of the two
  // alerts checked below.
  writing.sync([] { store()->showAlertView("from the writing queue"); });
  store()->showAlertView("from the main thread");
  EXPECT_TRUE(shown.empty()) << "the alert waits for the main loop's next turn";
  drainMain();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (KVideoDataModelAlert{"An Error Occurred", "from the writing queue", "OK"}));
  EXPECT_EQ(shown[1].message, "from the main thread");
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(KVideoDataModelAlerts::recorded().empty()) << "the presenter took them";
  writing.stop();
}

TEST_F(LibraryTest, AFailedSaveKeepsItsChangesForTheNextSave) {
  KVideoDataModel::setBusyTimeoutForTesting(std::chrono::milliseconds(100));  // the lock outlasts it
  EXPECT_TRUE(allItems().empty());                                            // opens the store file
  const std::string path = movieFile("1.MOV", 50);
  {
    FileLock lock(storePath());
    store()->addMovieItemWithFilePath(path);
    // nullopt means that the fetch failed, which callers can tell from an empty list, the answer
    // for a library without records.
    EXPECT_EQ(store()->getAllMovieItems(), std::nullopt);
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{kVideoDataSaveError, kVideoDataFetchError}));
  }
  // The recorded alerts are emptied so that the delete below can be checked against exactly one
  // message.
  KVideoDataModelAlerts::clearRecorded();
  store()->updateCurrentMovieItemWithLength(3.0f);  // finds the unsaved record; saves both changes
  restart();
  auto items = allItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->filePath(), path);
  EXPECT_EQ(items[0]->length(), 3.0f);

  {
    FileLock lock(storePath());
    store()->deleteMovieItem(items[0]);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{kVideoDataDeleteError});
  }
  EXPECT_TRUE(allItems().empty()) << "deleted in memory, though not yet in the file";
  // The failed delete is still pending, so a plain save with no new change is enough to carry it
  // into the file.
  store()->saveCurrentContext();
  restart();
  EXPECT_TRUE(allItems().empty());
  EXPECT_TRUE(fs::exists(path)) << "the movie file is the caller's to remove";
}

// Another connection writing the file when the store is first used: the store waits for it
// rather than going on without its file for the rest of the run.
TEST_F(LibraryTest, AStoreFileBusyForAMomentIsWaitedFor) {
  EXPECT_TRUE(allItems().empty());  // makes the file
  // Starts a new run on the existing file, so that the store's first use of it falls while the
  // lock is held.
  restart();
  FileLock lock(storePath());
  std::thread releaser([&lock] {
    // Must stay shorter than the store's busy timeout. With the 100 ms set in the failed-save
    // test, the store would give up before the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.release();
  });
  const std::string path = movieFile("1.MOV");
  store()->addMovieItemWithFilePath(path);
  // The thread uses lock by reference, so it has to finish before lock is destroyed.
  releaser.join();
  EXPECT_TRUE(alertMessages().empty());
  restart();
  auto items = allItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->filePath(), path);
}

TEST_F(LibraryTest, AnAlbumSaveIsRecordedAndKept) {
  store()->addMovieItemWithFilePath(movieFile("1.MOV"));
  auto items = allItems();
  ASSERT_EQ(items.size(), 1u);
  store()->updateSavedToCameraRollWithMovieItem(items[0]);
  EXPECT_TRUE(items[0]->savedToCameraRoll());
  restart();
  items = allItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0]->savedToCameraRoll());
  // The lookup by path gives the same record as the listing, not a second copy; an unknown path
  // gives nullptr.
  EXPECT_EQ(store()->getMovieItemWithFilePath(items[0]->filePath()), items[0]);
  EXPECT_EQ(store()->getMovieItemWithFilePath("/nowhere.MOV"), nullptr);
}

TEST_F(LibraryTest, AnUnreadableStoreFileIsSetAsideOnceAndANewLibraryStarted) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string otherModel;
  {
    // A file of the trace store, which shares the file name but not the model.
    const std::string path = home_.file("other.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // A valid SQLite file without the movie table, so opening it succeeds and only the check
    // against the model can turn it down.
    sqlite3_exec(db, "CREATE TABLE ZTRACE (Z_PK INTEGER PRIMARY KEY, ZACTION TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    otherModel = contents(path);
  }
  const Case cases[] = {
      {"damaged", std::string(8192, '\x5a')},
      {"another model", otherModel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    KVideoDataModelAlerts::clearRecorded();
    // Clears the previous case's store and its .corrupt file, so the comparison below cannot be
    // met by a leftover.
    fs::remove_all(foundation::AppHome::documentsPath());
    home_.writeFile(std::string("Documents/") + kVideoDataStoreFile, c.bytes);

    auto items = store()->getAllMovieItems();
    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(items->empty());
    const std::string path = movieFile("1.MOV", 7);
    store()->addMovieItemWithFilePath(path);
    store()->generateVideoInfoWithFilePath(path);
    store()->updateCurrentMovieItemWithLength(2.0f);
    EXPECT_EQ(allItems().size(), 1u);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{kVideoDataResetMessage}) << "one alert, and only one";
    EXPECT_EQ(contents(storePath() + ".corrupt"), c.bytes) << "the old file is kept";

    restart();
    auto reopened = allItems();
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0]->size(), 7u);
    // Recorded alerts outlast restart(), so the count stays at the one from the run before; a
    // second reset would make it 2.
    EXPECT_EQ(alertMessages().size(), 1u) << "no further alert in the next run";
  }
}

TEST_F(LibraryTest, AStoreThatCannotOpenItsFileKeepsRecordsForTheRunAndReportsEachSave) {
  fs::create_directories(storePath());  // a folder where the file should be
  store()->addMovieItemWithFilePath(movieFile("1.MOV"));
  auto items = allItems();
  ASSERT_EQ(items.size(), 1u) << "held in memory";
  store()->updateCurrentMovieItemWithLength(1.0f);
  EXPECT_EQ(items[0]->length(), 1.0f);
  // One error for the add and one for the length update. The listing in between adds none, as it
  // is answered from memory.
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{kVideoDataSaveError, kVideoDataSaveError}));
  EXPECT_TRUE(fs::is_directory(storePath())) << "not set aside: it is not a damaged file";
}

TEST_F(LibraryTest, ThumbnailPathsAreStableAndFormedInOnePlace) {
  const std::string folder = foundation::AppHome::documentsPath() + "/movie_thumbs";
  EXPECT_EQ(KVideoDataModel::getMovieThumbPath("file:///movies/1.MOV"), folder + "/movie_1285673667.jpg")
      << "FNV-1a of the URL text: the same number in every run";
  EXPECT_EQ(KVideoDataModel::getMovieThumbPath(""), folder + "/movie_2166136261.jpg");
  // The name is hashed from the text as given, with no path clean-up. Callers must use one
  // spelling for a movie, or its thumbnail will not be found again.
  EXPECT_NE(KVideoDataModel::getMovieThumbPath("file:///movies/../movies/1.MOV"),
            KVideoDataModel::getMovieThumbPath("file:///movies/1.MOV"))
      << "another text for the same file is another name";

  // Doubled slashes and "." parts are dropped, ".." is resolved, and a relative path is taken from
  // the current folder, so these spellings of a path end in one URL.
  EXPECT_EQ(KVideoDataModel::fileURLWithPath("/movies//captured/./1.MOV"), "file:///movies/captured/1.MOV");
  EXPECT_EQ(KVideoDataModel::fileURLWithPath("/movies/x/../1.MOV"), "file:///movies/1.MOV");
  EXPECT_EQ(KVideoDataModel::fileURLWithPath("rel/1.MOV"), "file://" + fs::current_path().string() + "/rel/1.MOV");

  fs::remove_all(folder);
  EXPECT_EQ(KVideoDataModel::getVideoThumbFolderPath(), folder);
  EXPECT_TRUE(fs::is_directory(folder)) << "made again when missing";
  fs::remove_all(folder);
  // Called for its side effect: asking for a thumbnail path also makes the folder, so a caller can
  // write to the path straight away.
  KVideoDataModel::getMovieThumbPath("file:///a.MOV");
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
