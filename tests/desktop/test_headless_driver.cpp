// The headless driver as the program runs it: `quibcam --headless` playing scripts on the
// application's own screens, on the virtual clock, judged by its exit status, its lines and the
// movies and records it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "DesktopTest.h"
#include "platform/media/AssetStill.h"

namespace fs = std::filesystem;

namespace {

using desktoptest::contains;
using desktoptest::kPastTheTutorial;

class HeadlessDriver : public desktoptest::DesktopTest {};

TEST_F(HeadlessDriver, ABadLineIsNamedAndNothingRuns) {
  const std::string path = script("bad.txt", "wait 1\n\n# a comment\nfly away\n");
  const auto run = quibcam({"--headless", "--home", home_.file("app"), "--script", path});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, path + ":4: unknown step \"fly\"")) << run.err;
  EXPECT_FALSE(fs::exists(home_.file("app")));  // refused before the application started
}

TEST_F(HeadlessDriver, AnOutletThatDoesNotExistFailsClearly) {
  const std::string path = script("missing.txt", "wait 3.5\ntap ui_btNoSuchOutlet\nwait 1\n");
  const auto run = quibcam({"--headless", "--home", home_.file("app"), "--script", path});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "line 2: no view named \"ui_btNoSuchOutlet\"")) << run.err;
  EXPECT_TRUE(contains(run.out, "1 3.500 wait 3.5")) << run.out;  // the steps before it played
  EXPECT_FALSE(contains(run.out, "wait 1\n")) << run.out;         // and none after it
}

TEST_F(HeadlessDriver, RecordPauseAndStopGiveAMovieOfTheTimeRecorded) {
  const std::string path = script("record.txt", std::string(kPastTheTutorial) + R"(tap ui_btRecord
wait 2
tap ui_btRecordingPause
wait 1.5
tap ui_btRecordingStop
wait 2
)");
  const auto run = quibcam({"--headless", "--home", home_.file("app"), "--script", path}, {"KAPP_LOG=stderr"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The stop's last frame is taken on the video queue, which the driver's steps drain: the
  // writer's wait for it right after the tap is served, so the frame flies to the library.
  EXPECT_FALSE(contains(run.err, "no last-frame image")) << run.err;
  EXPECT_FALSE(contains(run.err, "refused")) << run.err;
  EXPECT_TRUE(contains(run.out, "tap ui_btRecordingPause: at")) << run.out;
  EXPECT_TRUE(contains(run.out, "paused")) << run.out;
  const auto movies = moviesReported(run.out);
  ASSERT_EQ(movies.size(), 1u) << run.out;
  // 2 s recorded; the 1.5 s paused are cut out.
  const auto seconds = media::AssetStill::durationSeconds(movies[0]);
  ASSERT_TRUE(seconds) << seconds.error();
  EXPECT_NEAR(*seconds, 2.0, 0.25);
  EXPECT_TRUE(contains(run.out, "library: 1 record\n")) << run.out;
  EXPECT_TRUE(contains(run.out, movies[0])) << run.out;
}

TEST_F(HeadlessDriver, TheBuiltInRunRecordsAMovieAndShowsTheScreen) {
  const auto run = quibcam({"--headless", "--filter", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string home = home_.file("quibcam-home");
  EXPECT_TRUE(contains(run.out, "home: " + home)) << run.out;
  const auto movies = moviesReported(run.out);
  ASSERT_EQ(movies.size(), 1u) << run.out;
  EXPECT_EQ(fs::path(movies[0]).parent_path(), fs::path(home) / "Documents" / "captured_movies");
  const auto seconds = media::AssetStill::durationSeconds(movies[0]);
  ASSERT_TRUE(seconds) << seconds.error();
  EXPECT_NEAR(*seconds, 5.0, 0.5);
  EXPECT_TRUE(contains(run.out, "library: 1 record\n")) << run.out;
  EXPECT_TRUE(fs::file_size(home_.file("quibcam-shots/camera_screen.png")) > 0);

  // A second run takes a home of its own.
  const auto again = quibcam({"--headless", "--script", script("short.txt", "wait 0.5\n")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "home: " + home_.file("quibcam-home-2"))) << again.out;
  EXPECT_TRUE(fs::exists(movies[0]));
}

TEST_F(HeadlessDriver, CommandLinesOutsideTheDriverAreRefused) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--script", "x.txt"},
                                             {"--headless", "--run-for", "1"},
                                             {"--filter", "2"},
                                             {"--headless", "--filter", "x"}}) {
    const auto run = quibcam(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0] << " " << arguments[1];
    EXPECT_TRUE(contains(run.err, "usage: quibcam")) << run.err;
  }
}

}  // namespace

namespace {

// The focus and exposure requests a tap makes reach the log with their clock time: the exposure
// on the tap's turn, the focus half a second later.
TEST_F(HeadlessDriver, FocusAndExposureRequestsAreLoggedWithTheirTime) {
  const std::string first = script("first.txt", kPastTheTutorial);
  ASSERT_EQ(quibcam({"--headless", "--home", home_.file("app"), "--script", first}).status, 0);
  const std::string path = script("focus.txt", "wait 3.5\ntap ui_imgviewGrid@0.3,0.4\nwait 0.6\n");
  const auto run = quibcam({"--headless", "--idiom", "phone", "--home", home_.file("app"), "--script", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("tap [^\n]*-> exposure point 0\\.30,0\\.[0-9]+ at 3\\.550")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("focus point 0\\.30,0\\.[0-9]+ at 4\\.050"))) << run.out;
}

}  // namespace
