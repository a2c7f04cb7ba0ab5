// What the library store makes good when it opens: recordings an earlier run left unfinished when
// it was killed, and the movies on disk when its file had to be replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "LibraryFixture.h"
#include "platform/media/AssetStill.h"
#include "platform/media/writer_test_support.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using foundation::Date;
using librarytest::LibraryTest;
using testsupport::readWholeFile;
using writertest::Rig;

// Runs `work` in a child process, as an earlier run of the application would. The child reports
// whether the work went well; then, with `killed`, it waits for the parent to end it with SIGKILL
// (a crash in the middle of a recording), else it ends normally. The parent must not have opened
// the store: the child opens its own.
bool inEarlierRun(const std::function<bool()>& work, bool killed) {
  int report[2];
  if (::pipe(report) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(report[0]);
    const char ok = work() && !::testing::Test::HasFailure() ? 1 : 0;
    if (::write(report[1], &ok, 1) != 1) ::_exit(1);
    while (killed) ::pause();  // NOLINT(bugprone-infinite-loop): waits for the parent to kill it
    ::_exit(0);
  }
  ::close(report[1]);
  char ok = 0;
  const bool reported = ::read(report[0], &ok, 1) == 1;
  ::close(report[0]);
  if (killed) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return reported && ok == 1;
}

class LibraryRecovery : public LibraryTest {
 protected:
  std::string moviePath(const std::string& name) {
    const std::string folder = foundation::AppHome::documentsPath() + "/" + kVideoDataMoviesFolder;
    fs::create_directories(folder);
    return folder + "/" + name;
  }
  // A whole movie of `seconds`, as a finished recording leaves it.
  std::string finishedMovie(const std::string& name, double seconds = 1.5) {
    const std::string path = moviePath(name);
    Rig rig = Rig::make(path);
    EXPECT_TRUE(rig.writer);
    if (!rig.writer) return path;
    rig.record(seconds, 30);
    EXPECT_TRUE(rig.writer->finishWriting());
    return path;
  }
  std::map<std::string, std::shared_ptr<MovieItem>> itemsByPath() {
    std::map<std::string, std::shared_ptr<MovieItem>> out;
    for (const auto& item : allItems()) out[item->filePath()] = item;
    return out;
  }
  static std::string thumbOf(const std::string& path) {
    return KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(path));
  }
  static bool isJpeg(const std::string& path) { return media::AssetStill::decodeJpeg(readWholeFile(path)).ok(); }
};

TEST_F(LibraryRecovery, RecordingsOfAKilledRunAreCompletedOrDroppedWhenTheStoreOpens) {
  // Killed after two 1-second fragments reached the file: the movie plays, its record has
  // neither length nor size.
  const std::string played = moviePath("700000000.MOV");
  ASSERT_TRUE(inEarlierRun(
      [&] {
        Rig rig = Rig::make(played);
        if (!rig.writer) return false;
        store()->addMovieItemWithFilePath(played);
        rig.record(2.5, 30);
        return std::filesystem::file_size(played) > 10000;
      },
      true));
  // Killed right after the movie header: not one sample.
  const std::string headerOnly = moviePath("700000100.MOV");
  ASSERT_TRUE(inEarlierRun(
      [&] {
        Rig rig = Rig::make(headerOnly);
        if (!rig.writer) return false;
        store()->addMovieItemWithFilePath(headerOnly);
        return true;
      },
      true));
  ASSERT_GT(fs::file_size(headerOnly), 0u);
  const auto header = media::AssetStill::movieSamples(headerOnly);
  ASSERT_TRUE(header.ok() && !header->anySample) << "the child left a header and nothing else";

  // Records of other unfinished movies: an empty file, a file that can't be read as a movie, and a
  // header-only file that is written again in this run (it may be the recording under way).
  const std::string empty = moviePath("700000200.MOV");
  const std::string unreadable = moviePath("700000300.MOV");
  const std::string current = moviePath("700000400.MOV");
  ASSERT_TRUE(inEarlierRun(
      [&] {
        std::ofstream(empty, std::ios::binary).flush();
        std::ofstream(unreadable, std::ios::binary) << std::string(5000, '\x13');
        fs::copy_file(headerOnly, current);
        for (const auto& path : {empty, unreadable, current}) store()->addMovieItemWithFilePath(path);
        return true;
      },
      false));
  const std::string playedBytes = readWholeFile(played);

  restart();  // this run starts now
  fs::last_write_time(current, fs::file_time_type::clock::now());
  auto items = itemsByPath();

  ASSERT_EQ(items.count(played), 1u);
  const auto& completed = items[played];
  const auto duration = media::AssetStill::durationSeconds(played);
  ASSERT_TRUE(duration.ok()) << duration.error();
  EXPECT_GE(*duration, 1.9) << "both fragments are in the file";
  EXPECT_EQ(completed->length(), static_cast<float>(*duration));
  EXPECT_EQ(completed->attribute1(), KVideoDataModel::timeStringFromDuration(static_cast<float>(*duration)));
  EXPECT_EQ(completed->size(), fs::file_size(played));
  EXPECT_EQ(readWholeFile(played), playedBytes) << "a movie that plays is never changed, let alone removed";

  EXPECT_EQ(items.count(headerOnly), 0u);
  EXPECT_FALSE(fs::exists(headerOnly));
  EXPECT_EQ(items.count(empty), 0u);
  EXPECT_FALSE(fs::exists(empty));

  ASSERT_EQ(items.count(unreadable), 1u) << "a file that can't be read is left as it is";
  EXPECT_FALSE(items[unreadable]->length());
  EXPECT_EQ(readWholeFile(unreadable), std::string(5000, '\x13'));
  ASSERT_EQ(items.count(current), 1u) << "a file of this run is not looked at";
  EXPECT_TRUE(fs::exists(current));
  EXPECT_TRUE(alertMessages().empty());

  passTime(0.51);
  EXPECT_TRUE(isJpeg(thumbOf(played))) << "the missing thumbnail is made";

  // Kept in the file. In the next run the header-only file of the run before is an earlier run's
  // too, and goes.
  restart();
  items = itemsByPath();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(items[played]->size(), fs::file_size(played));
  EXPECT_EQ(items.count(unreadable), 1u);
  EXPECT_FALSE(fs::exists(current));
}

TEST_F(LibraryRecovery, AFreshStoreInPlaceOfADamagedOneTakesInTheMoviesOnDisk) {
  const std::string named = finishedMovie("600000000.MOV");
  const std::string renamed = finishedMovie("holiday.MOV", 2.0);
  const double renamedUnix = 1600000000.0;
  const timespec times[2] = {{static_cast<time_t>(renamedUnix), 0}, {static_cast<time_t>(renamedUnix), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, renamed.c_str(), times, 0), 0);
  // The thumbnail of one is still there; files that don't play are not entered (nor removed).
  home_.writeFile(fs::relative(thumbOf(named), home_.path()).string(), "the thumbnail already made");
  const std::string unplayable = moviePath("600000100.MOV");
  std::ofstream(unplayable, std::ios::binary) << std::string(5000, '\x13');
  const std::string empty = moviePath("600000200.MOV");
  std::ofstream(empty, std::ios::binary).flush();
  home_.writeFile(std::string("Documents/") + kVideoDataStoreFile, std::string(8192, '\x5a'));

  restart();
  // The recording of this run is under way when the store is first used, to enter it.
  const std::string recording = finishedMovie("700000000.MOV");
  store()->addMovieItemWithFilePath(recording);
  EXPECT_EQ(alertMessages(), std::vector<std::string>{kVideoDataResetMessage});

  auto items = allItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->filePath(), recording) << "entered once, by its own add";
  EXPECT_EQ(items[1]->filePath(), renamed);
  EXPECT_EQ(items[2]->filePath(), named);
  ASSERT_TRUE(items[1]->date() && items[2]->date());
  EXPECT_NEAR(items[1]->date()->toUnix(), renamedUnix, 0.01) << "no number in the name: its modification time";
  EXPECT_EQ(items[2]->date(), Date(600000000.0)) << "seconds since 2001 in the name";
  for (const std::string& path : {named, renamed}) {
    SCOPED_TRACE(path);
    const auto item = path == named ? items[2] : items[1];
    const auto duration = media::AssetStill::durationSeconds(path);
    ASSERT_TRUE(duration.ok());
    EXPECT_EQ(item->length(), static_cast<float>(*duration));
    EXPECT_EQ(item->attribute1(), KVideoDataModel::timeStringFromDuration(static_cast<float>(*duration)));
    EXPECT_EQ(item->size(), fs::file_size(path));
    EXPECT_FALSE(item->savedToCameraRoll());
  }
  EXPECT_TRUE(fs::exists(unplayable));
  EXPECT_FALSE(fs::exists(empty)) << "an empty file of an earlier run that no record names goes";

  passTime(0.51);
  EXPECT_TRUE(isJpeg(thumbOf(renamed)));
  EXPECT_EQ(readWholeFile(thumbOf(named)), "the thumbnail already made");

  restart();
  EXPECT_EQ(allItems().size(), 3u) << "saved, and not entered a second time";
}

TEST_F(LibraryRecovery, EmptyAndHeaderOnlyFilesThatNoRecordNamesAreRemoved) {
  // A recording killed after its file was claimed but before its record was added.
  const std::string empty = moviePath("700000500.MOV");
  std::ofstream(empty, std::ios::binary).flush();
  const std::string headerOnly = moviePath("700000600.MOV");
  ASSERT_TRUE(inEarlierRun(
      [&] {
        Rig rig = Rig::make(headerOnly);
        return static_cast<bool>(rig.writer);
      },
      true));
  // Movies with no record that play, or can't be read, are the user's: they stay.
  const std::string playable = finishedMovie("700000700.MOV");
  const std::string unreadable = moviePath("700000800.MOV");
  std::ofstream(unreadable, std::ios::binary) << std::string(5000, '\x13');
  // Claimed in this run: the recording under way.
  restart();
  const std::string current = moviePath("700000900.MOV");
  std::ofstream(current, std::ios::binary).flush();
  fs::last_write_time(current, fs::file_time_type::clock::now());  // the file clock is coarse

  EXPECT_TRUE(allItems().empty());
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_FALSE(fs::exists(headerOnly));
  EXPECT_TRUE(fs::exists(playable));
  EXPECT_TRUE(fs::exists(unreadable));
  EXPECT_TRUE(fs::exists(current));
}

}  // namespace
