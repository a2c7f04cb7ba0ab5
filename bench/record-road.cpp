// Frames per second of the whole record road, as fast as the machine allows: the capture
// stand-in, the upload, the filter and mode, the readback into the camera buffer, the colour
// conversion, H.264 and AAC encoding and muxing into the movie, with the library store's
// entries and the last-frame image at the end of each movie. Time is a virtual clock and the
// camera is paced by hand, so a frame is made as soon as the road can take it; the drawing
// queue and the writing queue overlap as they do live, at most two frames apart.
//
//   bench-record-road [--frames N] [--camera FILE] [--sizes WxH,...] [--filters N,...]
//                     [--modes M,...] [--stages yes]
//
// By default 150 frames (5 s of movie) per case, the synthetic camera and microphone, sizes
// 640x480 and 1280x720, filters 0, 2, 3 and 6, modes 0, 2 and -1. One CSV line per case:
//   width,height,filter,mode,frames,fps,peak_rss_mb
// frames: pictures in the movie; fps: those per second of wall time from the start of the
// recording until the movie is finished; peak_rss_mb: the process's peak resident memory
// during the case (the peak is reset before each case). The home is a temporary folder,
// removed at the end. With --stages yes each case also tells on standard error how long a frame
// took to capture and draw and how long the drawing waited for the writer.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/AppAssembly.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AssetStill.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/SessionPresets.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: bench-record-road [--frames N] [--camera FILE] [--sizes WxH,...] [--filters N,...] [--modes M,...]\n"
    "                         [--stages yes]\n";
constexpr double kFrameSeconds = 1.0 / 30.0 + 1e-6;
// Frames handed to the writer and not yet taken up by it, at most.
constexpr int kMaxFramesInFlight = 2;

struct Size {
  int width;
  int height;
  std::string preset;
};

struct Arguments {
  int frames = 150;
  std::optional<std::string> camera;
  std::vector<Size> sizes;
  std::vector<int> filters{0, 2, 3, 6};
  std::vector<int> modes{0, 2, -1};
  bool stages = false;
};

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::stringstream in{std::string(text)};
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

std::optional<Size> sizeFor(const std::string& text) {
  const std::string preset = "AVCaptureSessionPreset" + text;
  const auto size = media::frameSizeForPreset(preset, media::CameraSensor::Main);
  if (!size) return std::nullopt;
  return Size{size->width, size->height, preset};
}

std::string parseArguments(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    const std::string value = argv[++i];
    try {
      if (arg == "--frames") {
        out.frames = std::stoi(value);
        if (out.frames < 1) return "--frames is at least 1";
      } else if (arg == "--stages") {
        out.stages = value == "1" || value == "yes";
      } else if (arg == "--camera") {
        out.camera = value;
      } else if (arg == "--sizes") {
        for (const auto& s : split(value)) {
          const auto size = sizeFor(s);
          if (!size) return "no preset for the size " + s;
          out.sizes.push_back(*size);
        }
      } else if (arg == "--filters") {
        out.filters.clear();
        for (const auto& s : split(value)) out.filters.push_back(std::stoi(s));
      } else if (arg == "--modes") {
        out.modes.clear();
        for (const auto& s : split(value)) out.modes.push_back(std::stoi(s));
      } else {
        return "unknown option " + std::string(arg);
      }
    } catch (const std::exception&) {
      return "bad value for " + std::string(arg) + ": " + value;
    }
  }
  if (out.sizes.empty()) out.sizes = {*sizeFor("640x480"), *sizeFor("1280x720")};
  return {};
}

// The peak resident memory, reset and read through /proc.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0.0;
}

class Bench {
 public:
  Bench(const Arguments& args, std::shared_ptr<foundation::VirtualClock> clock, AppAssembly& assembly)
      : args_(args), clock_(std::move(clock)), assembly_(assembly) {}

  // Each size has a graph of its own, with the previews at the video's size.
  bool runSize(const Size& size) {
    assembly_.setPreviewSize(ui::Size(static_cast<float>(size.width), static_cast<float>(size.height)));
    if (const foundation::Status built = assembly_.buildGraph(); !built) return fail(built.error());
    KNSVideoProcessor::RecordingHooks hooks;
    hooks.writeSampleBuffer = [this](const media::SampleBufferRef&, media::MediaType type) {
      if (type != media::MediaType::Video) return;
      std::lock_guard lock(mutex_);
      ++taken_;
      taken_changed_.notify_all();
    };
    processor().setRecordingHooks(std::move(hooks));
    if (!processor().setupAndStartCaptureSessionWithPreset(size.preset)) return fail("capture did not start");
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();

    bool ok = true;
    for (int filter : args_.filters) {
      for (int mode : args_.modes) {
        if (!runCase(size, filter, mode)) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
    }
    assembly_.stopCapture();
    assembly_.releaseGraph();
    return ok;
  }

  const std::string& error() const { return error_; }

 private:
  KNSVideoProcessor& processor() { return *assembly_.processor(); }
  KCameraRenderControl& control() { return *assembly_.renderControl(); }

  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }

  // One frame due on the clock and delivered (the frame road runs before this returns), with
  // the sound due by then.
  void nextFrame() {
    clock_->advance(kFrameSeconds);
    const auto before = std::chrono::steady_clock::now();
    processor().captureSession()->deliverDueSamples();
    drawSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    foundation::RunLoop::main().runOnce();
  }

  bool runCase(const Size& size, int filter, int mode) {
    control().m_iCurFilterIndex = filter;
    control().m_iCurModeIndex = mode;
    for (int i = 0; i < 3; ++i) nextFrame();  // the new look is in place
    processor().m_videoProcessingQueue().sync([] {});
    processor().movieWritingQueue().sync([] {});
    {
      std::lock_guard lock(mutex_);
      taken_ = 0;
    }
    resetPeakMemory();

    const auto started = std::chrono::steady_clock::now();
    processor().enableAudioConnection(true);
    processor().startRecording();
    processor().movieWritingQueue().sync([] {});
    // The writing queue's start has queued the switch to recorded frames: every frame from here
    // on goes to the writer.
    drawSeconds_ = 0;
    double waitSeconds = 0;
    for (int delivered = 1; delivered <= args_.frames; ++delivered) {
      nextFrame();
      const auto before = std::chrono::steady_clock::now();
      std::unique_lock lock(mutex_);
      if (!taken_changed_.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return taken_ >= delivered - kMaxFramesInFlight; }))
        return fail("the writer took no frame for 10 s");
      waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    }
    processor().stopRecording();
    processor().movieWritingQueue().sync([] {});
    processor().m_videoProcessingQueue().sync([] {});
    processor().movieWritingQueue().sync([] {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    foundation::RunLoop::main().runOnce();
    const double peak = peakMemoryMegabytes();

    const std::string movie = processor().m_strCurrentVideoFile();
    const int frames = media::AssetStill::videoPacketCount(movie);
    std::printf("%d,%d,%d,%d,%d,%.1f,%.0f\n", size.width, size.height, filter, mode, frames, frames / seconds, peak);
    std::fflush(stdout);
    if (args_.stages)
      std::fprintf(
          stderr, "  %dx%d filter %d mode %d: %.1f ms a frame to capture and draw, %.1f ms waiting for the writer\n",
          size.width, size.height, filter, mode, 1000 * drawSeconds_ / args_.frames, 1000 * waitSeconds / args_.frames);
    std::error_code ec;
    fs::remove(movie, ec);  // a case's movie is not kept
    // The library's thumbnail and the look's animations fall due on the clock.
    foundation::RunLoop::main().runFor(1.0);
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();
    if (frames == 0) return fail("no movie for filter " + std::to_string(filter) + " mode " + std::to_string(mode));
    return true;
  }

  const Arguments& args_;
  std::shared_ptr<foundation::VirtualClock> clock_;
  AppAssembly& assembly_;
  std::mutex mutex_;
  std::condition_variable taken_changed_;
  long taken_ = 0;          // video samples the writing queue has taken up in this case
  double drawSeconds_ = 0;  // spent delivering frames, which includes the frame road
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty()) {
    std::fprintf(stderr, "bench-record-road: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  char homeTemplate[] = "/tmp/bench-record-road-XXXXXX";
  if (!mkdtemp(homeTemplate)) {
    std::fprintf(stderr, "bench-record-road: cannot make a temporary home: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string home = homeTemplate;
  auto clock = std::make_shared<foundation::VirtualClock>(0.0);
  std::error_code ec;
  AppAssemblyOptions options;
  options.homeRoot = home;
  options.captureDevices = AppAssemblyOptions::CaptureDevices{
      args.camera ? "file:" + fs::absolute(*args.camera, ec).string() : "synthetic", "synthetic"};
  options.virtualClock = clock;
  options.capturePacing = media::CapturePacing::Manual;
  AppAssembly assembly(std::move(options));
  if (const foundation::Status set = assembly.setUp(); !set) {
    std::fprintf(stderr, "bench-record-road: %s\n", set.error().c_str());
    fs::remove_all(home, ec);
    return 1;
  }

  std::printf("width,height,filter,mode,frames,fps,peak_rss_mb\n");
  std::string problem;
  {
    Bench bench(args, clock, assembly);
    for (const Size& size : args.sizes) {
      if (!bench.runSize(size)) {
        problem = bench.error();
        break;
      }
    }
    // Before the bench goes: the recording hooks point into it.
    assembly.tearDown();
  }
  foundation::UserDefaults::flushAll();
  fs::remove_all(home, ec);
  if (!problem.empty()) {
    std::fprintf(stderr, "bench-record-road: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
