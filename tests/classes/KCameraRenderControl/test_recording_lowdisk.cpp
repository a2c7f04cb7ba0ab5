// Running out of disk space while recording: the recording stops through the record action,
// the movie written so far is finished and kept, and one alert says why.
#include <atomic>

#include "RecordingRoadSupport.h"
#include "platform/media/movie_probe.h"

namespace recordingroad {
namespace {

namespace fs = std::filesystem;

int countOf(const std::vector<std::string>& titles, const std::string& title) {
  return static_cast<int>(std::count(titles.begin(), titles.end(), title));
}

class LowDisk : public RecordingRoadTest {
 protected:
  // Counts the stop requests that reach the writing queue.
  void countStops() {
    KNSVideoProcessor::RecordingHooks hooks;
    hooks.stopRecording = [this] { ++stops; };
    processor()->setRecordingHooks(std::move(hooks));
  }
  std::atomic<int> stops{0};
};

struct DiskCase {
  const char* name;
  float megabytes;
  bool recording;
  bool stops;
  bool alerts;
  friend void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }
};

class DiskSpaceReport : public LowDisk, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskSpaceReport, StopsARunningRecordingAndAlertsBelowTheReserve) {
  const DiskCase& c = GetParam();
  makeRecordingScreen();
  countStops();
  if (c.recording) {
    beginRecording();
    frames(20);  // past the record action's debounce
  }
  processor()->movieWritingQueue().sync([this, &c] { control->diskSpaceAvailable(c.megabytes); });
  drain();
  drain();
  EXPECT_EQ(stops.load() > 0, c.stops);
  EXPECT_EQ(processor()->isRecording(), c.recording && !c.stops);
  EXPECT_EQ(countOf(visibleAlertTitles(), kNotEnoughDiskSpaceTitle), c.alerts ? 1 : 0);
  for (const auto& alert : KNSAlertView::visibleAlerts()) {
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{kAlertButtonOK});
  }
}

constexpr float kReserve = KCameraRenderControl::kLowDiskStopMegabytes;

INSTANTIATE_TEST_SUITE_P(
    Table, DiskSpaceReport,
    ::testing::Values(DiskCase{"JustBelowTheReserveWhileRecording", kReserve - 0.01f, true, true, true},
                      DiskCase{"JustBelowTheReserveWhileIdle", kReserve - 0.01f, false, false, true},
                      DiskCase{"TheReserveWhileRecording", kReserve, true, false, false},
                      DiskCase{"TheReserveWhileIdle", kReserve, false, false, false},
                      DiskCase{"UnderOneWhileRecording", 0.99f, true, true, true},
                      DiskCase{"NoneWhileRecording", 0.0f, true, true, true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The frames the writer handles before the stop takes effect all report the shortage; one
// alert and one stop come of them, and the movie is finished and entered like any other.
TEST_F(LowDisk, SpaceRunningOutStopsTheRecordingOnceWithOneAlertAndAFinishedMovie) {
  makeRecordingScreen();
  countStops();
  beginRecording();
  frames(30);
  foundation::AppHome::setFreeSpaceOverride(400000);
  framesWithoutMain(4);  // four reports of 0.4 wait for the main queue together
  drain();
  for (int i = 0; i < 5; ++i) drain();
  settleLook(1.0);

  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(countOf(visibleAlertTitles(), kNotEnoughDiskSpaceTitle), 1);
  int lowReports = 0;
  for (const auto& c : callbackTap->callbacks()) lowReports += c.name == "disk" && c.value < 1.0f;
  EXPECT_GE(lowReports, 4);

  const std::string path = processor()->m_strCurrentVideoFile();
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie.has_value());
  ASSERT_NE(movie->video(), nullptr);
  EXPECT_NEAR(movie->video()->duration(), 34.0 / 30.0, 0.2);
  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front()->filePath(), path);
  ASSERT_TRUE(items.front()->length().has_value());
  EXPECT_NEAR(*items.front()->length(), movie->video()->duration(), 0.1);
  EXPECT_EQ(items.front()->size(), std::optional<std::uint64_t>(fs::file_size(path)));

  // The next recording that runs short says so again, once.
  foundation::AppHome::setFreeSpaceOverride(kPlentyOfSpace);
  beginRecording();
  frames(20);
  foundation::AppHome::setFreeSpaceOverride(400000);
  framesWithoutMain(3);
  for (int i = 0; i < 5; ++i) drain();
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(stops.load(), 2);
  EXPECT_EQ(countOf(visibleAlertTitles(), kNotEnoughDiskSpaceTitle), 2);
}

// The stop itself still writes (the rest of the movie, its library record, the last frame, the
// thumbnail): it comes while there is room for that, and all of it is written.
TEST_F(LowDisk, SpaceBelowTheReserveStopsWhileTheStopStillHasRoom) {
  makeRecordingScreen();
  countStops();
  const auto bytes = [](float megabytes) { return static_cast<std::uint64_t>(megabytes * 1e6f); };
  foundation::AppHome::setFreeSpaceOverride(bytes(kReserve));
  beginRecording();
  frames(30);
  EXPECT_TRUE(processor()->isRecording()) << "the reserve itself is enough";
  EXPECT_TRUE(visibleAlertTitles().empty());

  foundation::AppHome::setFreeSpaceOverride(bytes(kReserve) - 1);
  frames(3);
  for (int i = 0; i < 5; ++i) drain();
  settleLook(1.0);
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(countOf(visibleAlertTitles(), kNotEnoughDiskSpaceTitle), 1);
  const std::string path = processor()->m_strCurrentVideoFile();
  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items.front()->length().has_value());
  EXPECT_EQ(items.front()->size(), std::optional<std::uint64_t>(fs::file_size(path)));
  EXPECT_TRUE(fs::exists(KNSVideoProcessor::getTempPhotoPath()));
  EXPECT_TRUE(fs::exists(KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(path))));
}

// A shortage reported right after the start, while the record action still ignores presses,
// is acted on as soon as the action takes one.
TEST_F(LowDisk, AShortageTheRecordActionIgnoredAtFirstStillStopsTheRecording) {
  makeRecordingScreen();
  countStops();
  beginRecording();
  foundation::AppHome::setFreeSpaceOverride(0);
  frames(2);
  EXPECT_TRUE(processor()->isRecording());  // within the record action's debounce
  frames(20);
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(countOf(visibleAlertTitles(), kNotEnoughDiskSpaceTitle), 1);
}

}  // namespace
}  // namespace recordingroad
