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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchRoad.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "platform/media/AssetStill.h"
#include "platform/media/SessionPresets.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "bench-record-road";
constexpr const char* kUsage =
    "usage: bench-record-road [--frames N] [--camera FILE] [--sizes WxH,...] [--filters N,...] [--modes M,...]\n"
    "                         [--stages yes]\n";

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
  std::string problem =
      bench::parseOptions(argc, argv, [&](std::string_view arg, const std::string& value) -> std::string {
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
        return {};
      });
  if (problem.empty() && out.sizes.empty()) out.sizes = {*sizeFor("640x480"), *sizeFor("1280x720")};
  return problem;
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
  Bench(const Arguments& args, bench::ManualRoad& road) : args_(args), road_(road) {}

  // Each size has a graph of its own, with the previews at the video's size.
  foundation::Status runSize(const Size& size) {
    assembly().setPreviewSize(ui::Size(static_cast<float>(size.width), static_cast<float>(size.height)));
    if (foundation::Status started = road_.startCapture(size.preset); !started) return started;

    foundation::Status status = foundation::Status::success();
    for (int filter : args_.filters) {
      for (int mode : args_.modes) {
        status = runCase(size, filter, mode);
        if (!status) break;
      }
      if (!status) break;
    }
    assembly().stopCapture();
    assembly().releaseGraph();
    return status;
  }

 private:
  AppAssembly& assembly() { return road_.assembly(); }
  KNSVideoProcessor& processor() { return road_.processor(); }
  KCameraRenderControl& control() { return *assembly().renderControl(); }

  void nextFrame() { drawSeconds_ += road_.nextFrame(); }

  foundation::Status runCase(const Size& size, int filter, int mode) {
    control().m_iCurFilterIndex = filter;
    control().m_iCurModeIndex = mode;
    for (int i = 0; i < 3; ++i) nextFrame();  // the new look is in place
    processor().m_videoProcessingQueue().sync([] {});
    processor().movieWritingQueue().sync([] {});
    road_.restartWriterCount();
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
      if (!road_.waitForWriter(delivered)) return foundation::Status::failure("the writer took no frame for 10 s");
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
    if (frames == 0)
      return foundation::Status::failure("no movie for filter " + std::to_string(filter) + " mode " +
                                         std::to_string(mode));
    return foundation::Status::success();
  }

  const Arguments& args_;
  bench::ManualRoad& road_;
  double drawSeconds_ = 0;  // spent delivering frames, which includes the frame road
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty())
    return bench::usageFailed(kProgram, problem, kUsage);
  bench::ManualRoad road(kProgram);
  if (const foundation::Status set = road.setUp(args.camera); !set) return bench::failed(kProgram, set.error());

  std::printf("width,height,filter,mode,frames,fps,peak_rss_mb\n");
  Bench bench(args, road);
  for (const Size& size : args.sizes) {
    if (const foundation::Status done = bench.runSize(size); !done) return bench::failed(kProgram, done.error());
  }
  return 0;
}
