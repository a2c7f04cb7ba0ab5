// The disk filling up under a recording (a write refused for want of room): the recording ends as
// a failed one with one alert, yet what was written is kept as a movie and entered in the library
// with its length and size.
#include <signal.h>
#include <sys/resource.h>

#include "RecordingRoadSupport.h"
#include "platform/media/movie_probe.h"

namespace recordingroad {
namespace {

namespace fs = std::filesystem;

// Whether the file is whole top-level boxes to its last byte, ending with a movie fragment (its
// "moof" and "mdat"): a fragment cut short would leave a box reaching past the end.
bool endsOnAWholeFragment(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::uint64_t length = fs::file_size(path);
  std::uint64_t at = 0;
  std::string last;
  std::string beforeLast;
  while (at + 8 <= length) {
    unsigned char header[16] = {};
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header), 8)) return false;
    std::uint64_t size = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) return false;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    }
    if (size < 8) return false;
    beforeLast = std::exchange(last, std::string(reinterpret_cast<char*>(header) + 4, 4));
    at += size;
  }
  return at == length && beforeLast == "moof" && last == "mdat";
}

class DiskFull : public RecordingRoadTest {
 protected:
  void TearDown() override {
    if (limited_) {
      setrlimit(RLIMIT_FSIZE, &previousLimit_);
      signal(SIGXFSZ, previousHandler_);
    }
    RecordingRoadTest::TearDown();
  }

  // From now on no file of this process grows past `bytes`: a write beyond fails (EFBIG) as a
  // write to a full disk does, instead of ending the process. Each test runs as its own process.
  void limitFileSize(rlim_t bytes) {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit_), 0);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previousLimit_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    limited_ = true;
  }

  bool limited_ = false;
  rlimit previousLimit_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

TEST_F(DiskFull, EndsTheRecordingWithOneAlertAndKeepsWhatWasWritten) {
  // About five seconds of the small preset's movie.
  constexpr rlim_t kRoom = 80 * 1024;
  makeRecordingScreen();
  limitFileSize(kRoom);
  beginRecording();
  const std::string path = processor()->m_strCurrentVideoFile();
  for (int i = 0; i < 30 * 30 && processor()->isRecording(); ++i) frames(1);
  ASSERT_FALSE(processor()->isRecording()) << "the movie outgrew the room and its recording went on";
  for (int i = 0; i < 3; ++i) drain();
  settleLook(1.0);

  EXPECT_EQ(callbackTap->stages(), (std::vector<std::string>{"willStart", "didStart", "willStop", "didStop"}));
  // The writer's own error, once; the free-space report (plenty, by the fixture) says nothing.
  const auto titles = visibleAlertTitles();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_NE(titles[0], kNotEnoughDiskSpaceTitle);
  EXPECT_FALSE(titles[0].empty());

  // The movie as far as it was written whole.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_LE(fs::file_size(path), kRoom);
  EXPECT_TRUE(endsOnAWholeFragment(path)) << "the movie keeps a fragment cut short";
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie.has_value()) << "the kept movie does not open";
  ASSERT_NE(movie->video(), nullptr);
  EXPECT_GE(movie->video()->duration(), 2.0);
  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front()->filePath(), path);
  ASSERT_TRUE(items.front()->length().has_value());
  EXPECT_GT(*items.front()->length(), 0.0f);
  EXPECT_EQ(items.front()->size(), std::optional<std::uint64_t>(fs::file_size(path)));
  EXPECT_FALSE(screen->isRecSignShown());
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  EXPECT_FALSE(screen->ui_btRecord->isSelected());
}

}  // namespace
}  // namespace recordingroad
