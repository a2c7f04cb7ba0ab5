// What the stop of a recording still writes to the disk, at the largest capture size: the low-disk
// stop must leave room for it. Each run records through the whole road (capture stand-in, render
// control, camera screen, movie writer, library store) at 1920x1080 on the tablet idiom, with the
// main view at 1024x768 points, starts and stops with the record button, and measures:
//   rest_of_fragment  movie bytes written from the stop request to the start of the trailer: the
//                     frames still in the encoder and the unfinished last fragment
//   trailer           the movie's trailer (the fragment index at its end)
//   library_record    growth of the library store's file from the stop request until the record
//                     is complete (size and length)
//   journal_at_most   the store's rollback journal during those saves holds at most the pages it
//                     changes; bounded here by the whole store file as it was
//   last_frame_png    the last-frame image (written beside the old one, then renamed over it)
//   thumbnail_jpeg    the movie's thumbnail
// Time is a virtual clock and the camera is paced by hand; the writer is waited for, so no frame
// is dropped and every stop comes at its planned frame. The runs stop at different places within
// a movie fragment (1 s), and the last line gives the largest figure of each column.
//
//   bench-stop-writes [--seconds S] [--runs N] [--camera FILE]
//
// By default 8 runs of 10 s and more, the synthetic camera and microphone. A camera file (looped)
// with a busy picture shows a movie at its full bit rate and a last frame that compresses badly.
// One CSV line per run, in bytes:
//   seconds,rest_of_fragment,trailer,library_record,journal_at_most,last_frame_png,thumbnail_jpeg,total
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "bench/BenchRoad.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/media/SessionPresets.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "bench-stop-writes";
constexpr const char* kUsage = "usage: bench-stop-writes [--seconds S] [--runs N] [--camera FILE]\n";
constexpr float kMainViewWidth = 1024;
constexpr float kMainViewHeight = 768;

struct Arguments {
  double seconds = 10.0;
  int runs = 8;
  std::optional<std::string> camera;
};

std::string parseArguments(int argc, char** argv, Arguments& out) {
  return bench::parseOptions(argc, argv, [&](std::string_view arg, const std::string& value) -> std::string {
    if (arg == "--seconds") {
      out.seconds = std::stod(value);
      if (out.seconds < 2.0) return "--seconds is at least 2";
    } else if (arg == "--runs") {
      out.runs = std::stoi(value);
      if (out.runs < 1) return "--runs is at least 1";
    } else if (arg == "--camera") {
      out.camera = value;
    } else {
      return "unknown option " + std::string(arg);
    }
    return {};
  });
}

std::uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Where the movie's trailer begins: the offset of its last top-level "mfra" box (the file's end
// when it has none).
std::uint64_t trailerOffset(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::uint64_t end = sizeOf(path);
  std::uint64_t offset = 0;
  std::uint64_t found = end;
  while (offset + 8 <= end) {
    std::array<unsigned char, 16> head{};
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(head.data()), 8)) break;
    std::uint64_t size = (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    const std::string type(reinterpret_cast<const char*>(head.data()) + 4, 4);
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(head.data()) + 8, 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
    } else if (size == 0) {
      size = end - offset;
    }
    if (size < 8) break;
    if (type == "mfra") found = offset;
    offset += size;
  }
  return found;
}

struct Figures {
  double seconds = 0;
  std::uint64_t restOfFragment = 0;
  std::uint64_t trailer = 0;
  std::uint64_t libraryRecord = 0;
  std::uint64_t journalAtMost = 0;
  std::uint64_t lastFramePng = 0;
  std::uint64_t thumbnailJpeg = 0;

  std::uint64_t total() const {
    return restOfFragment + trailer + libraryRecord + journalAtMost + lastFramePng + thumbnailJpeg;
  }
  void print(const char* label) const {
    std::printf("%s,%llu,%llu,%llu,%llu,%llu,%llu,%llu\n", label, static_cast<unsigned long long>(restOfFragment),
                static_cast<unsigned long long>(trailer), static_cast<unsigned long long>(libraryRecord),
                static_cast<unsigned long long>(journalAtMost), static_cast<unsigned long long>(lastFramePng),
                static_cast<unsigned long long>(thumbnailJpeg), static_cast<unsigned long long>(total()));
    std::fflush(stdout);
  }
};

class Bench {
 public:
  explicit Bench(bench::ManualRoad& road) : road_(road) {}

  foundation::Status setUp() {
    KNSVideoProcessor::RecordingHooks hooks;
    // On the writing queue, before the writer acts on the stop: what is on the disk so far.
    hooks.stopRecording = [this] {
      movieAtStop_ = sizeOf(processor().m_strCurrentVideoFile());
      storeAtStop_ = sizeOf(storePath());
    };
    if (foundation::Status started = road_.startCapture(media::kSessionPreset1920x1080, std::move(hooks)); !started)
      return started;
    for (int i = 0; i < 3; ++i) road_.nextFrame();
    road_.settle(1.0);
    return foundation::Status::success();
  }

  foundation::Result<Figures> run(double seconds) {
    road_.restartWriterCount();
    screen().onRecord();
    processor().movieWritingQueue().sync([] {});
    const int frames = static_cast<int>(seconds * 30.0);
    for (int delivered = 1; delivered <= frames; ++delivered) {
      road_.nextFrame();
      if (!road_.waitForWriter(delivered))
        return foundation::Result<Figures>::failure("the writer took no frame for 10 s");
    }
    if (!processor().isRecording()) return foundation::Result<Figures>::failure("the recording did not start");
    const std::string movie = processor().m_strCurrentVideoFile();
    screen().onRecord();
    // The stop, its snapshot on the video queue and its saves on the main queue and the writing
    // queue; the thumbnail 0.5 s later; the look's animations.
    for (int i = 0; i < 3; ++i) {
      processor().movieWritingQueue().sync([] {});
      processor().m_videoProcessingQueue().sync([] {});
      foundation::RunLoop::main().runOnce();
    }
    road_.settle(1.5);
    processor().movieWritingQueue().sync([] {});
    if (processor().isRecording()) return foundation::Result<Figures>::failure("the recording did not stop");

    Figures f;
    f.seconds = seconds;
    const std::uint64_t trailerAt = trailerOffset(movie);
    f.restOfFragment = trailerAt > movieAtStop_ ? trailerAt - movieAtStop_ : 0;
    f.trailer = sizeOf(movie) - trailerAt;
    const std::uint64_t store = sizeOf(storePath());
    f.libraryRecord = store > storeAtStop_ ? store - storeAtStop_ : 0;
    f.journalAtMost = storeAtStop_;
    f.lastFramePng = sizeOf(KNSVideoProcessor::getTempPhotoPath());
    f.thumbnailJpeg = sizeOf(KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(movie)));
    if (f.lastFramePng == 0 || f.thumbnailJpeg == 0)
      return foundation::Result<Figures>::failure("the stop saved no last frame or no thumbnail");
    std::error_code ec;
    fs::remove(movie, ec);  // a run's movie is not kept
    return f;
  }

 private:
  KNSVideoProcessor& processor() { return road_.processor(); }
  QDCameraController& screen() { return *road_.assembly().cameraScreen(); }
  static std::string storePath() { return foundation::AppHome::documentsPath() + "/" + kVideoDataStoreFile; }

  bench::ManualRoad& road_;
  // Written on the writing queue at the stop request, read after the stop.
  std::atomic<std::uint64_t> movieAtStop_{0};
  std::atomic<std::uint64_t> storeAtStop_{0};
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty())
    return bench::usageFailed(kProgram, problem, kUsage);
  bench::ManualRoad road(kProgram);
  const auto onTheTablet = [](AppAssemblyOptions& options) {
    options.idiom = foundation::Idiom::Tablet;
    options.previewSize = ui::Size(kMainViewWidth, kMainViewHeight);
    options.secondPreviewSize = ui::Size(kMainViewWidth / 4, kMainViewHeight / 4);
  };
  if (const foundation::Status set = road.setUp(args.camera, onTheTablet); !set)
    return bench::failed(kProgram, set.error());

  std::printf("seconds,rest_of_fragment,trailer,library_record,journal_at_most,last_frame_png,thumbnail_jpeg,total\n");
  std::string problem;
  {
    Bench bench(road);
    if (const foundation::Status set = bench.setUp(); !set) problem = set.error();
    Figures largest;
    for (int i = 0; problem.empty() && i < args.runs; ++i) {
      // Each run ends at another place within its last fragment.
      const double seconds = args.seconds + static_cast<double>(i) / args.runs;
      const auto figures = bench.run(seconds);
      if (!figures) {
        problem = figures.error();
        break;
      }
      figures->print(std::to_string(seconds).c_str());
      largest.restOfFragment = std::max(largest.restOfFragment, figures->restOfFragment);
      largest.trailer = std::max(largest.trailer, figures->trailer);
      largest.libraryRecord = std::max(largest.libraryRecord, figures->libraryRecord);
      largest.journalAtMost = std::max(largest.journalAtMost, figures->journalAtMost);
      largest.lastFramePng = std::max(largest.lastFramePng, figures->lastFramePng);
      largest.thumbnailJpeg = std::max(largest.thumbnailJpeg, figures->thumbnailJpeg);
    }
    if (problem.empty()) largest.print("largest");
    // Before the bench goes: the recording hooks point into it.
    road.assembly().tearDown();
  }
  return problem.empty() ? 0 : bench::failed(kProgram, problem);
}
