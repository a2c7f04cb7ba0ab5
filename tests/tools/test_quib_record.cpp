// The headless recorder as a program: quib-record run as a child process in a temporary home,
// on the real clock, judged by its exit status, what it says and what it leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetStill.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Generous: a child that has not done its part by then has hung. The tests assert what the
// recorder did, never how long it took.
constexpr auto kProcessDeadline = std::chrono::seconds(120);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One run of the recorder, its output gathered through pipes (a file-size limit of the child does
// not hold for them).
using RecorderProcess = testsupport::ChildProcess;

// Each test has a temporary folder, with the recorder's home "home" inside it.
class QuibRecord : public testsupport::TempHomeTest {
 protected:
  void SetUp() override { foundation::RunLoop::setMainThread(std::this_thread::get_id()); }
  void TearDown() override { KVideoDataModel::resetSharedObjectForTesting(); }

  std::string recorderHome() const { return home_.file("home"); }
  std::string moviesFolder() const { return recorderHome() + "/Documents/captured_movies"; }

  std::unique_ptr<RecorderProcess> start(std::vector<std::string> arguments,
                                         std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    arguments.insert(arguments.begin(), {"--home", recorderHome()});
    RecorderProcess::Options options;
    options.program = KAPP_QUIB_RECORD;
    options.arguments = std::move(arguments);
    options.fileSizeLimit = fileSizeLimit;
    return std::make_unique<RecorderProcess>(options);
  }

  std::vector<std::string> movies() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(moviesFolder(), ec), end; !ec && it != end; it.increment(ec))
      found.push_back(it->path().string());
    return found;
  }

  // Every path in the recorder's home, with the size of each file.
  std::vector<std::string> homeTree() const {
    std::vector<std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(recorderHome(), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sizeError;
      const auto size = it->is_regular_file(sizeError) ? fs::file_size(it->path(), sizeError) : 0;
      tree.push_back(it->path().string() + " " + std::to_string(size));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  }

  // The library's records as the recorder's store file holds them, read as a new run would.
  std::vector<std::shared_ptr<MovieItem>> savedRecords() {
    foundation::AppHome::setRoot(recorderHome());
    KVideoDataModel::resetSharedObjectForTesting();
    auto items = KVideoDataModel::sharedObject()->getAllMovieItems();
    EXPECT_TRUE(items.has_value());
    return items.value_or(std::vector<std::shared_ptr<MovieItem>>{});
  }

  // The movie is a readable movie with pictures, and its record is complete.
  void expectSavedMovieWithRecord(const std::string& movie) {
    std::error_code ec;
    ASSERT_TRUE(fs::is_regular_file(movie, ec)) << movie;
    EXPECT_GT(media::AssetStill::videoPacketCount(movie), 0);
    const auto records = savedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->filePath(), movie);
    ASSERT_TRUE(records[0]->length()) << "the stop completed the record";
    EXPECT_EQ(records[0]->attribute1(), KVideoDataModel::timeStringFromDuration(*records[0]->length()));
    EXPECT_EQ(records[0]->size(), fs::file_size(movie, ec));
  }
};

TEST_F(QuibRecord, ABadFilterIsRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    bool homeWithOneSavedFilter;
    const char* filter;
    const char* said;
  };
  const Case cases[] = {
      {"no home yet: the 9 built-in filters", false, "9", "there are 9 filters"},
      {"a home with one filter of the user's", true, "10", "there are 10 filters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(recorderHome(), ec);
    if (c.homeWithOneSavedFilter) {
      home_.writeFile("home/Library/simple_filter_params.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<plist version=\"1.0\"><array><dict><key>00_filter_name</key><string>Mine</string>"
                      "</dict></array></plist>\n");
    }
    const auto before = homeTree();
    auto recorder = start({"--filter", c.filter, "--seconds", "1"});
    EXPECT_EQ(recorder->wait(), 2);
    EXPECT_TRUE(contains(recorder->err(), c.said)) << recorder->err();
    EXPECT_EQ(fs::exists(recorderHome(), ec), c.homeWithOneSavedFilter) << "no home is made";
    EXPECT_EQ(homeTree(), before) << "nothing is made in the home";
  }
}

TEST_F(QuibRecord, ASignalStopsAndSavesTheRecording) {
  struct Case {
    int number;
    int status;
  };
  for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
    SCOPED_TRACE(c.number);
    std::error_code ec;
    fs::remove_all(recorderHome(), ec);
    auto recorder = start({"--seconds", "60", "--size", "352x288"});
    ASSERT_TRUE(recorder->waitForOutput("recording: ")) << recorder->err();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a movie of about a second
    recorder->signal(c.number);
    EXPECT_EQ(recorder->wait(), c.status) << recorder->err();
    const auto found = movies();
    ASSERT_EQ(found.size(), 1u);
    expectSavedMovieWithRecord(found[0]);
    EXPECT_TRUE(contains(recorder->out(), "movie: " + found[0])) << recorder->out();
  }
}

// No file may grow by a byte: the movie's header cannot be written, whoever the recorder runs as.
TEST_F(QuibRecord, AWriterThatCannotStartSaysWhyAndEndsTheRun) {
  auto recorder = start({"--seconds", "1", "--size", "352x288"}, rlim_t{0});
  EXPECT_EQ(recorder->wait(), 1);
  const std::string err = recorder->err();
  EXPECT_TRUE(contains(err, "quib-record: alert: ")) << "the alert is told: " << err;
  EXPECT_TRUE(contains(err, "quib-record: the recording did not start: ")) << err;
  EXPECT_TRUE(contains(err, "File too large")) << "the real reason: " << err;
  EXPECT_FALSE(contains(recorder->out(), "recording: ")) << recorder->out();
  EXPECT_TRUE(movies().empty()) << "no movie is left";
}

TEST_F(QuibRecord, AReadOnlyMoviesFolderSaysWhyAndEndsTheRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "the folder's mode does not stop root (the file-size case covers root)";
  std::error_code ec;
  fs::create_directories(moviesFolder(), ec);
  fs::permissions(moviesFolder(), fs::perms::owner_read | fs::perms::owner_exec, ec);
  auto recorder = start({"--seconds", "1", "--size", "352x288"});
  EXPECT_EQ(recorder->wait(), 1);
  const std::string err = recorder->err();
  EXPECT_TRUE(contains(err, "quib-record: the recording did not start: ")) << err;
  EXPECT_TRUE(contains(err, "Permission denied")) << "the real reason: " << err;
  EXPECT_TRUE(movies().empty());
}

TEST_F(QuibRecord, AMovieWhoseRecordWasNotSavedFailsTheRun) {
  // A folder where the store file belongs: the record lives in memory only.
  std::error_code ec;
  fs::create_directories(recorderHome() + "/Documents/" + kVideoDataStoreFile, ec);
  auto recorder = start({"--seconds", "1", "--size", "352x288"});
  EXPECT_EQ(recorder->wait(), 1);
  const std::string err = recorder->err();
  EXPECT_TRUE(contains(err, std::string("quib-record: alert: ") + kVideoDataAlertTitle + ": " + kVideoDataSaveError))
      << err;
  EXPECT_TRUE(contains(err, "the movie's record was not saved")) << err;
  EXPECT_TRUE(contains(recorder->out(), "library: 0 records")) << "what the file holds: " << recorder->out();
  EXPECT_EQ(movies().size(), 1u);
}

// The movie's file may not grow past a few seconds' worth: the writer fails while recording,
// and the recording ends by itself long before its time.
TEST_F(QuibRecord, ARecordingThatEndedBySelfIsNotStartedAgain) {
  auto recorder = start({"--seconds", "4"}, rlim_t{40000});
  EXPECT_EQ(recorder->wait(), 1) << recorder->err();
  const std::string err = recorder->err();
  EXPECT_TRUE(contains(err, "quib-record: alert: ")) << err;
  EXPECT_TRUE(contains(err, "File too large")) << err;
  EXPECT_TRUE(contains(err, "the recording stopped by itself")) << err;
  EXPECT_EQ(movies().size(), 1u) << "the stop press started no second recording";
}

TEST_F(QuibRecord, ASecondRecorderOnTheSameHomeChangesNothing) {
  auto first = start({"--seconds", "60", "--size", "352x288"});
  ASSERT_TRUE(first->waitForOutput("recording: ")) << first->err();

  auto second = start({"--seconds", "1", "--size", "352x288"});
  EXPECT_EQ(second->wait(), 1);
  EXPECT_TRUE(contains(second->err(), "quib-record: ")) << second->err();
  EXPECT_TRUE(contains(second->err(), recorderHome())) << "the message names the home: " << second->err();
  EXPECT_EQ(second->out(), "") << "it did not begin";

  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(), 143) << first->err();
  const auto found = movies();
  ASSERT_EQ(found.size(), 1u) << "the second made no movie";
  expectSavedMovieWithRecord(found[0]);
}

}  // namespace

// The buttons as a user presses them: record, pause and resume, then pause and the stop button.
// The paused spans are cut out of the movie, and the movie is finished like any other.
TEST_F(QuibRecord, TheButtonsRecordPauseAndStopTheMovie) {
  auto recorder = start({"--seconds", "3", "--size", "352x288", "--pause", "1:2"});
  EXPECT_EQ(recorder->wait(), 0) << recorder->err();
  EXPECT_FALSE(contains(recorder->err(), "refused")) << recorder->err();
  const auto found = movies();
  ASSERT_EQ(found.size(), 1u);
  expectSavedMovieWithRecord(found[0]);
  const auto records = savedRecords();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0]->length());
  // 3 s pressed in, 1 s of it paused: the movie holds the 2 s around the pause, no more (a slow
  // machine may write fewer frames, never more).
  EXPECT_GT(*records[0]->length(), 0.0f);
  EXPECT_LT(*records[0]->length(), 2.5f) << "the paused second is cut out";
}
