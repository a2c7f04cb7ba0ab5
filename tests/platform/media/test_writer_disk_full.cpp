// The movie writer when its file cannot grow: the disk is full (here: the process's file-size
// limit, which refuses a write past it as a full disk does).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "movie_probe.h"
#include "platform/foundation/Log.h"
#include "support/TempHome.h"
#include "writer_test_support.h"

namespace {

namespace fs = std::filesystem;
using media::AssetWriterStatus;
using media::MediaTime;
using writertest::Rig;
using writertest::RigOptions;

constexpr double kFrame = 1.0 / 30;

// Each test case runs in a process of its own under CTest; the limit is put back all the same.
class WriterDiskFullTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    restoreLimit();
    std::signal(SIGXFSZ, previousHandler_);
  }
  void limitFileSize(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void restoreLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

// Recording on past a full disk: the writer fails, says the disk is full, and keeps the movie
// cut back to its last whole fragment, which plays to its end without an error.
TEST_F(WriterDiskFullTest, AFullDiskEndsTheMovieAtItsLastWholeFragment) {
  constexpr rlim_t kLimit = 150 * 1024;  // about four and a half seconds of this movie
  const std::string path = home_.file("movie.MOV");
  Rig rig = Rig::make(path, {});
  ASSERT_TRUE(rig.writer);
  limitFileSize(kLimit);

  // Pictures at 30 fps and sound in 1024-sample buffers, in time order, until an append fails.
  double lastAppended = 0.0;
  std::int64_t nextSound = 0;
  bool failed = false;
  for (int n = 0; n < 30 * 20 && !failed; ++n) {
    while (!failed && MediaTime(nextSound, 44100) <= MediaTime(n, 30)) {
      failed = !rig.appendSound(nextSound, 1024);
      nextSound += 1024;
    }
    if (!failed) failed = !rig.appendPicture(n, rig.at(n * kFrame));
    if (!failed) lastAppended = n * kFrame;
  }
  restoreLimit();
  ASSERT_TRUE(failed) << "the limit was never reached";
  EXPECT_EQ(rig.writer->status(), AssetWriterStatus::Failed);
  ASSERT_TRUE(rig.writer->error());
  EXPECT_NE(rig.writer->error()->localizedDescription.find("disk is full"), std::string::npos)
      << rig.writer->error()->localizedDescription;
  EXPECT_NE(rig.writer->error()->localizedFailureReason.find("disk is full"), std::string::npos)
      << rig.writer->error()->localizedFailureReason;
  EXPECT_FALSE(rig.video->isReadyForMoreMediaData());
  EXPECT_FALSE(rig.writer->finishWriting());
  EXPECT_EQ(rig.writer->status(), AssetWriterStatus::Failed);
  rig.writer.reset();

  // The movie is kept, ending on a fragment's data.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_LE(fs::file_size(path), kLimit);
  const auto boxes = movieprobe::topLevelBoxes(path);
  ASSERT_GE(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  EXPECT_EQ(boxes.back(), "mdat");

  // Every packet reads and decodes, with nothing for the reader to complain of.
  foundation::LogCapture log;
  const auto playthrough = movieprobe::playThrough(path);
  EXPECT_EQ(playthrough.error, "");
  for (const auto& line : log.lines()) EXPECT_NE(line.file, "ffmpeg") << line.message;
  ASSERT_EQ(playthrough.streams.size(), 2u);
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie && movie->video() && movie->audio());
  // What was complete: whole fragments of about a second, up to a little before the failure.
  EXPECT_GE(movie->duration, 2.0);
  EXPECT_LE(movie->duration, lastAppended + kFrame);
  EXPECT_GE(movie->duration, lastAppended - 2.5);
  for (const auto& stream : playthrough.streams) {
    EXPECT_GT(stream.packets, 0);
    EXPECT_GE(stream.frames, stream.packets - 1);
    EXPECT_LE(stream.lastPacket, movie->duration);
    EXPECT_GE(stream.lastPacket, movie->duration - 0.1);
  }
  EXPECT_NEAR(movie->video()->duration(), movie->duration, 0.1);
  // The pictures are all there, in order, up to the end.
  const auto pictures = movieprobe::pictures(path);
  ASSERT_EQ(static_cast<int>(pictures.size()), movie->video()->packets);
  for (std::size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].counter.value_or(9999), i);
}

}  // namespace
