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
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "app/AppAssembly.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/SessionPresets.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "usage: bench-stop-writes [--seconds S] [--runs N] [--camera FILE]\n";
constexpr double kFrameSeconds = 1.0 / 30.0 + 1e-6;
constexpr int kMaxFramesInFlight = 2;
constexpr float kMainViewWidth = 1024;
constexpr float kMainViewHeight = 768;
constexpr const char* kStoreFileName = "NetTraceData.sqlite";

struct Arguments {
  double seconds = 10.0;
  int runs = 8;
  std::optional<std::string> camera;
};

std::string parseArguments(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    const std::string value = argv[++i];
    try {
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
    } catch (const std::exception&) {
      return "bad value for " + std::string(arg) + ": " + value;
    }
  }
  return {};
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
  Bench(std::shared_ptr<foundation::VirtualClock> clock, AppAssembly& assembly)
      : clock_(std::move(clock)), assembly_(assembly) {}

  bool setUp() {
    if (const foundation::Status built = assembly_.buildGraph(); !built) return fail(built.error());
    KNSVideoProcessor::RecordingHooks hooks;
    hooks.writeSampleBuffer = [this](const media::SampleBufferRef&, media::MediaType type) {
      if (type != media::MediaType::Video) return;
      std::lock_guard lock(mutex_);
      ++taken_;
      takenChanged_.notify_all();
    };
    // On the writing queue, before the writer acts on the stop: what is on the disk so far.
    hooks.stopRecording = [this] {
      movieAtStop_ = sizeOf(processor().m_strCurrentVideoFile());
      storeAtStop_ = sizeOf(storePath());
    };
    processor().setRecordingHooks(std::move(hooks));
    if (!processor().setupAndStartCaptureSessionWithPreset(media::kSessionPreset1920x1080))
      return fail("capture did not start");
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();
    for (int i = 0; i < 3; ++i) nextFrame();
    settle(1.0);
    return true;
  }

  std::optional<Figures> run(double seconds) {
    {
      std::lock_guard lock(mutex_);
      taken_ = 0;
    }
    screen().onRecord();
    processor().movieWritingQueue().sync([] {});
    const int frames = static_cast<int>(seconds * 30.0);
    for (int delivered = 1; delivered <= frames; ++delivered) {
      nextFrame();
      std::unique_lock lock(mutex_);
      if (!takenChanged_.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return taken_ >= delivered - kMaxFramesInFlight; })) {
        fail("the writer took no frame for 10 s");
        return std::nullopt;
      }
    }
    if (!processor().isRecording()) {
      fail("the recording did not start");
      return std::nullopt;
    }
    const std::string movie = processor().m_strCurrentVideoFile();
    screen().onRecord();
    // The stop, its snapshot on the video queue and its saves on the main queue and the writing
    // queue; the thumbnail 0.5 s later; the look's animations.
    for (int i = 0; i < 3; ++i) {
      processor().movieWritingQueue().sync([] {});
      processor().m_videoProcessingQueue().sync([] {});
      foundation::RunLoop::main().runOnce();
    }
    settle(1.5);
    processor().movieWritingQueue().sync([] {});
    if (processor().isRecording()) {
      fail("the recording did not stop");
      return std::nullopt;
    }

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
    if (f.lastFramePng == 0 || f.thumbnailJpeg == 0) {
      fail("the stop saved no last frame or no thumbnail");
      return std::nullopt;
    }
    std::error_code ec;
    fs::remove(movie, ec);  // a run's movie is not kept
    return f;
  }

  const std::string& error() const { return error_; }

 private:
  KNSVideoProcessor& processor() { return *assembly_.processor(); }
  QDCameraController& screen() { return *assembly_.cameraScreen(); }
  static std::string storePath() { return foundation::AppHome::documentsPath() + "/" + kStoreFileName; }

  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }

  void nextFrame() {
    clock_->advance(kFrameSeconds);
    processor().captureSession()->deliverDueSamples();
    foundation::RunLoop::main().runOnce();
  }

  void settle(double seconds) {
    foundation::RunLoop::main().runFor(seconds);
    foundation::DispatchQueue::global().sync([] {});
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }

  std::shared_ptr<foundation::VirtualClock> clock_;
  AppAssembly& assembly_;
  std::mutex mutex_;
  std::condition_variable takenChanged_;
  long taken_ = 0;
  // Written on the writing queue at the stop request, read after the stop.
  std::atomic<std::uint64_t> movieAtStop_{0};
  std::atomic<std::uint64_t> storeAtStop_{0};
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty()) {
    std::fprintf(stderr, "bench-stop-writes: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  char homeTemplate[] = "/tmp/bench-stop-writes-XXXXXX";
  if (!mkdtemp(homeTemplate)) {
    std::fprintf(stderr, "bench-stop-writes: cannot make a temporary home: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string home = homeTemplate;
  auto clock = std::make_shared<foundation::VirtualClock>(0.0);
  std::error_code ec;
  AppAssemblyOptions options;
  options.homeRoot = home;
  options.idiom = foundation::Idiom::Tablet;
  options.captureDevices = AppAssemblyOptions::CaptureDevices{
      args.camera ? "file:" + fs::absolute(*args.camera, ec).string() : "synthetic", "synthetic"};
  options.virtualClock = clock;
  options.capturePacing = media::CapturePacing::Manual;
  options.previewSize = ui::Size(kMainViewWidth, kMainViewHeight);
  options.secondPreviewSize = ui::Size(kMainViewWidth / 4, kMainViewHeight / 4);
  AppAssembly assembly(std::move(options));
  if (const foundation::Status set = assembly.setUp(); !set) {
    std::fprintf(stderr, "bench-stop-writes: %s\n", set.error().c_str());
    fs::remove_all(home, ec);
    return 1;
  }

  std::printf("seconds,rest_of_fragment,trailer,library_record,journal_at_most,last_frame_png,thumbnail_jpeg,total\n");
  std::string problem;
  {
    Bench bench(clock, assembly);
    if (!bench.setUp()) problem = bench.error();
    Figures largest;
    for (int i = 0; problem.empty() && i < args.runs; ++i) {
      // Each run ends at another place within its last fragment.
      const double seconds = args.seconds + static_cast<double>(i) / args.runs;
      const auto figures = bench.run(seconds);
      if (!figures) {
        problem = bench.error();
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
    assembly.tearDown();
  }
  foundation::UserDefaults::flushAll();
  fs::remove_all(home, ec);
  if (!problem.empty()) {
    std::fprintf(stderr, "bench-stop-writes: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
