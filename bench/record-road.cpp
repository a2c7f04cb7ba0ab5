// Frames per second of the whole record road, as fast as the machine allows: the capture
// stand-in, the upload, the filter and mode, the readback into the camera buffer, the colour
// conversion, H.264 and AAC encoding and muxing into the movie, with the library store's
// entries and the last-frame image at the end of each movie. Time is a virtual clock and the
// camera is paced by hand, so a frame is made as soon as the road can take it; the drawing
// queue and the writing queue overlap as they do live, at most two frames apart.
//
//   bench-record-road [--frames N] [--camera FILE] [--sizes WxH,...] [--filters N,...]
//                     [--modes M,...] [--stages yes] [--ffmpeg yes|no]
//
// By default 150 frames (5 s of movie) per case, the synthetic camera and microphone, sizes
// 640x480 and 1280x720, filters 0, 2, 3 and 6, modes 0, 2 and -1. One CSV line per case:
//   width,height,filter,mode,frames,fps,peak_rss_mb,ffmpeg_fps,ratio
// frames: pictures in the movie; fps: those per second of wall time from the start of the
// recording until the movie is finished; peak_rss_mb: the process's peak resident memory
// during the case (the peak is reset before each case); ffmpeg_fps: pictures per second of the
// ffmpeg program on PATH, run right after the case (so under the same load) on the synthetic
// camera's first `frames` frames at the case's size, read from a raw BGRA file written once per
// size: a colour curve, contrast, saturation and hue, H.264 at the recorder's bit rate with the
// recorder's preset, tune, key-frame interval and no B-frames, in the recorder's 4:2:0 (the
// filters leave 4:4:4, which x264 would otherwise encode as it comes), a sine as AAC, into a
// movie, timed from the start of the program to its exit; ratio: fps / ffmpeg_fps. Both are
// empty with --ffmpeg no, the default where no ffmpeg program is found. The ffmpeg run is given
// the synthetic frames even where --camera names a file. The home is a temporary folder, removed
// at the end. With --stages yes each case also tells on standard error how long a frame took to
// capture and draw and how long the drawing waited for the writer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
#include "classes/KNSVideoProcessor/KNSMovieRecorder.h"
#include "platform/media/AssetStill.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SessionPresets.h"
#include "platform/media/SyntheticCamera.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "bench-record-road";
constexpr const char* kUsage =
    "usage: bench-record-road [--frames N] [--camera FILE] [--sizes WxH,...] [--filters N,...] [--modes M,...]\n"
    "                         [--stages yes] [--ffmpeg yes|no]\n";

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
  std::optional<bool> ffmpeg;  // unset: where the program is found
};

std::vector<std::string> split(std::string_view text, char separator = ',') {
  std::vector<std::string> parts;
  std::stringstream in{std::string(text)};
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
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
        } else if (arg == "--ffmpeg") {
          if (value != "yes" && value != "no") return "--ffmpeg is yes or no";
          out.ffmpeg = value == "yes";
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

// The executable file of that name in a folder of PATH; nullopt when there is none.
std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& folder : split(path ? path : "", ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The same frames, encoded by the ffmpeg program: its frames per second, for a floor that this
// machine's own encoder sets under the load of the moment.
class FfmpegFloor {
 public:
  FfmpegFloor(std::string program, std::string folder) : program_(std::move(program)), folder_(std::move(folder)) {}

  // The synthetic camera's first `frames` frames at the size, as the recording gets them, into
  // the raw file that every run at that size reads.
  foundation::Status writeFrames(int width, int height, int frames) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return foundation::Status::failure("cannot make " + folder_ + ": " + ec.message());
    raw_ = folder_ + "/frames.bgra";
    std::ofstream out(raw_, std::ios::binary | std::ios::trunc);
    const media::PixelBufferRef buffer = media::PixelBuffer::create(width, height);
    if (!buffer) return foundation::Status::failure("no picture of that size");
    for (int n = 0; n < frames && out; ++n) {
      media::SyntheticCameraSource::drawScene(*buffer, media::kCaptureDevicePositionBack, n,
                                              n / double(media::SyntheticCameraSource::kFramesPerSecond), false);
      for (int y = 0; y < height; ++y)
        out.write(reinterpret_cast<const char*>(buffer->row(y)), static_cast<std::streamsize>(width) * 4);
    }
    out.close();
    if (!out) return foundation::Status::failure("cannot write " + raw_);
    width_ = width;
    height_ = height;
    return foundation::Status::success();
  }

  // Runs the program once on the raw file; its pictures per second, or what went wrong.
  foundation::Result<double> framesPerSecond() {
    const std::string movie = folder_ + "/out.mov";
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    const std::string bitRate = std::to_string(KNSMovieRecorder::averageBitRateForDimensions(width_, height_));
    const std::vector<std::string> words{program_,
                                         "-nostdin",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "bgra",
                                         "-s",
                                         size,
                                         "-r",
                                         "30",
                                         "-i",
                                         raw_,
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:sample_rate=44100",
                                         "-vf",
                                         "curves=preset=vintage,eq=contrast=1.2:saturation=1.3,hue=h=12,format=yuv420p",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-tune",
                                         "zerolatency",
                                         "-g",
                                         "30",
                                         "-bf",
                                         "0",
                                         "-b:v",
                                         bitRate,
                                         "-c:a",
                                         "aac",
                                         "-b:a",
                                         "64k",
                                         "-shortest",
                                         "-y",
                                         movie};
    const auto started = std::chrono::steady_clock::now();
    if (foundation::Status ran = run(words); !ran) return foundation::Result<double>::failure(ran.error());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int frames = media::AssetStill::videoPacketCount(movie);
    std::error_code ec;
    fs::remove(movie, ec);
    if (frames == 0) return foundation::Result<double>::failure("ffmpeg made no movie");
    return frames / seconds;
  }

 private:
  // The program with those arguments, no shell between, standard input from /dev/null; what it
  // prints goes to this program's standard error, off the table.
  static foundation::Status run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return foundation::Status::failure("cannot run " + words[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return foundation::Status::failure(std::string("waitpid: ") + std::strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return foundation::Status::failure(words[0] + " failed (status " + std::to_string(status) + ")");
    return foundation::Status::success();
  }

  std::string program_;
  std::string folder_;
  std::string raw_;
  int width_ = 0, height_ = 0;
};

class Bench {
 public:
  Bench(const Arguments& args, bench::ManualRoad& road, FfmpegFloor* ffmpeg)
      : args_(args), road_(road), ffmpeg_(ffmpeg) {}

  // Each size has a graph of its own, with the previews at the video's size.
  foundation::Status runSize(const Size& size) {
    assembly().setPreviewSize(ui::Size(static_cast<float>(size.width), static_cast<float>(size.height)));
    if (ffmpeg_) {
      if (foundation::Status written = ffmpeg_->writeFrames(size.width, size.height, args_.frames); !written)
        return written;
    }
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
    const double fps = frames / seconds;
    std::string floor = ",";
    if (ffmpeg_) {
      const foundation::Result<double> ffmpegFps = ffmpeg_->framesPerSecond();
      if (!ffmpegFps) return foundation::Status::failure(ffmpegFps.error());
      char text[64];
      std::snprintf(text, sizeof text, "%.1f,%.3f", *ffmpegFps, fps / *ffmpegFps);
      floor = text;
    }
    std::printf("%d,%d,%d,%d,%d,%.1f,%.0f,%s\n", size.width, size.height, filter, mode, frames, fps, peak,
                floor.c_str());
    std::fflush(stdout);
    if (args_.stages)
      std::fprintf(
          stderr, "  %dx%d filter %d mode %d: %.1f ms a frame to capture and draw, %.1f ms waiting for the writer\n",
          size.width, size.height, filter, mode, 1000 * drawSeconds_ / args_.frames, 1000 * waitSeconds / args_.frames);
    std::error_code ec;
    fs::remove(movie, ec);  // a case's movie is not kept
    // The library's thumbnail and the look's animations fall due on the clock.
    road_.settle(1.0);
    if (frames == 0)
      return foundation::Status::failure("no movie for filter " + std::to_string(filter) + " mode " +
                                         std::to_string(mode));
    return foundation::Status::success();
  }

  const Arguments& args_;
  bench::ManualRoad& road_;
  FfmpegFloor* ffmpeg_;     // null without the ffmpeg floor
  double drawSeconds_ = 0;  // spent delivering frames, which includes the frame road
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty())
    return bench::usageFailed(kProgram, problem, kUsage);
  bench::ManualRoad road(kProgram);
  if (const foundation::Status set = road.setUp(args.camera); !set) return bench::failed(kProgram, set.error());

  const std::optional<std::string> ffmpegProgram = findProgram("ffmpeg");
  if (args.ffmpeg.value_or(false) && !ffmpegProgram) return bench::failed(kProgram, "no ffmpeg program on PATH");
  std::optional<FfmpegFloor> ffmpeg;
  if (args.ffmpeg.value_or(ffmpegProgram.has_value())) ffmpeg.emplace(*ffmpegProgram, road.home() + "/bench-ffmpeg");

  std::printf("width,height,filter,mode,frames,fps,peak_rss_mb,ffmpeg_fps,ratio\n");
  Bench bench(args, road, ffmpeg ? &*ffmpeg : nullptr);
  for (const Size& size : args.sizes) {
    if (const foundation::Status done = bench.runSize(size); !done) return bench::failed(kProgram, done.error());
  }
  return 0;
}
