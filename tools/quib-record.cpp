// The headless recorder: the real recording road on the real clock, without the camera screen's
// window. The capture object with the synthetic camera and microphone (or a video file as the
// camera), the render control drawing into the camera screen's preview views, the movie writer
// and the library store record one movie through a filter and a render mode, pausing where
// asked; then the recorder prints where the movie is, how long it is and what the library holds.
//
//   quib-record [--home DIR] [--seconds S] [--filter N] [--mode M] [--size WxH]
//               [--pause FROM:TO]... [--camera FILE]
//
//   --home DIR      the application home (Documents, Library); by default a new folder under
//                   the current one: quibcam-home, or quibcam-home-2, -3, ... when taken
//   --seconds S     how long the record button stays pressed in, in seconds (default 5, at
//                   least 1)
//   --filter N      the Filter index (default 2; the built-in filters are 0 to 8)
//   --mode M        the Mode index, -1 to 7 (default 0: no overlay)
//   --size WxH      the capture size: 192x144, 352x288, 480x360, 640x480 (the default),
//                   1280x720 or 1920x1080
//   --pause FROM:TO pauses the recording from FROM to TO seconds after it started; may be
//                   given more than once (the spans may not overlap)
//   --camera FILE   a video file as the camera, looped and scaled to the capture size
//
// The report has a line "movie: PATH" with the movie's absolute path. Exit status: 0 when the
// movie was recorded and entered in the library, 2 for a bad argument, 1 otherwise.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/media/AssetStill.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/ImageFile.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/SessionPresets.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quib-record [--home DIR] [--seconds S] [--filter N] [--mode M] [--size WxH]\n"
    "                   [--pause FROM:TO]... [--camera FILE]\n";
constexpr const char* kDefaultHomeName = "quibcam-home";
// How long the start, the stop and the library's thumbnail may take before the run gives up.
constexpr double kStartTimeoutSeconds = 10.0;
constexpr double kFinishTimeoutSeconds = 20.0;
constexpr double kCaptureWarmUpSeconds = 0.5;

struct Pause {
  double from = 0;
  double to = 0;
};

struct Arguments {
  std::optional<std::string> home;
  double seconds = 5.0;
  int filter = 2;
  int mode = 0;
  std::string preset = media::kSessionPreset640x480;
  std::vector<Pause> pauses;
  std::optional<std::string> camera;
};

int badArgument(const std::string& message) {
  std::fprintf(stderr, "quib-record: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "quib-record: %s\n", message.c_str());
  return 1;
}

std::optional<double> parseNumber(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || errno != 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> parseInteger(std::string_view text) {
  const auto value = parseNumber(text);
  if (!value || *value != std::floor(*value) || std::fabs(*value) > 1e6) return std::nullopt;
  return static_cast<int>(*value);
}

// The preset that gives the back camera frames of `size` ("640x480"): the one named after the
// size, else the quality level of that size.
std::optional<std::string> presetForSize(std::string_view size) {
  const auto x = size.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parseInteger(size.substr(0, x));
  const auto h = parseInteger(size.substr(x + 1));
  if (!w || !h) return std::nullopt;
  const std::string named = "AVCaptureSessionPreset" + std::to_string(*w) + "x" + std::to_string(*h);
  if (media::isKnownSessionPreset(named)) return named;
  for (const auto& entry : media::kSessionPresetSizes)
    if (entry.main.width == *w && entry.main.height == *h) return std::string(entry.preset);
  return std::nullopt;
}

std::string parseArguments(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::string(arg) + (arg.starts_with("--") ? " needs a value" : ": not an option");
    const std::string_view value = argv[++i];
    if (arg == "--home") {
      out.home = std::string(value);
    } else if (arg == "--seconds") {
      const auto s = parseNumber(value);
      if (!s || *s < 1.0 || *s > 24 * 3600.0) return "--seconds is a number of seconds from 1 on";
      out.seconds = *s;
    } else if (arg == "--filter") {
      const auto n = parseInteger(value);
      if (!n || *n < 0) return "--filter is a Filter index from 0 on";
      out.filter = *n;
    } else if (arg == "--mode") {
      const auto m = parseInteger(value);
      if (!m || *m < -1 || *m > 7) return "--mode is a Mode index from -1 to 7";
      out.mode = *m;
    } else if (arg == "--size") {
      const auto preset = presetForSize(value);
      if (!preset || !media::frameSizeForPreset(*preset, media::CameraSensor::Main))
        return "--size " + std::string(value) + " is not a size the camera takes";
      out.preset = *preset;
    } else if (arg == "--pause") {
      const auto colon = value.find(':');
      const auto from = colon == std::string_view::npos ? std::nullopt : parseNumber(value.substr(0, colon));
      const auto to = colon == std::string_view::npos ? std::nullopt : parseNumber(value.substr(colon + 1));
      if (!from || !to || *from < 0 || *to <= *from) return "--pause is FROM:TO with 0 <= FROM < TO";
      out.pauses.push_back({*from, *to});
    } else if (arg == "--camera") {
      out.camera = std::string(value);
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  std::sort(out.pauses.begin(), out.pauses.end(), [](const Pause& a, const Pause& b) { return a.from < b.from; });
  for (size_t i = 0; i < out.pauses.size(); ++i) {
    if (out.pauses[i].to > out.seconds) return "a pause reaches past --seconds";
    if (i > 0 && out.pauses[i].from < out.pauses[i - 1].to) return "pauses overlap";
  }
  if (out.camera && !fs::is_regular_file(*out.camera)) return "no video file " + *out.camera;
  return {};
}

// The home to use: the given one, or the first of quibcam-home, quibcam-home-2, ... that does
// not exist yet in the current folder, so that no earlier run's movies are touched.
std::string chooseHome(const std::optional<std::string>& given) {
  std::error_code ec;
  if (given) return fs::absolute(*given, ec).lexically_normal().string();
  fs::path candidate = fs::current_path(ec) / kDefaultHomeName;
  for (int n = 2; fs::exists(candidate, ec); ++n)
    candidate = fs::current_path(ec) / (std::string(kDefaultHomeName) + "-" + std::to_string(n));
  return candidate.string();
}

std::string formatDate(const std::optional<foundation::Date>& date) {
  if (!date) return "(no date)";
  const auto unix = static_cast<std::time_t>(std::floor(date->toUnix()));
  std::tm utc{};
  gmtime_r(&unix, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

class Recorder {
 public:
  explicit Recorder(const Arguments& args) : args_(args) {}

  // Builds the road and records; returns what went wrong, or nothing.
  std::string run() {
    const media::FrameSize size = *media::frameSizeForPreset(args_.preset, media::CameraSensor::Main);
    control_ = KCameraRenderControl::create();
    if (!control_->m_oglContext || !control_->m_render || !control_->m_videoProcessor)
      return "no GL context or no capture object";
    const int filters = control_->m_KRenderParamControl->filterCount();
    if (args_.filter >= filters)
      return "--filter " + std::to_string(args_.filter) + ": there are " + std::to_string(filters) + " filters";

    // The camera screen: its previews at the video's size, its outlets for the recording look.
    screen_ = std::make_shared<QDCameraController>();
    screen_->m_KCameraRenderControl = control_;
    control_->setM_QDCameraController(screen_.get());
    for (auto* view : {&mainView_, &secondView_}) {
      *view = std::make_shared<KOGLView>();
      (*view)->setFrameSize(static_cast<float>(size.width), static_cast<float>(size.height));
      control_->attachView(*view);
    }
    screen_->setM_KOGLViewMain(mainView_);
    screen_->setUi_KOGLViewMain2(secondView_);
    // As the picker strip does: the look is drawn from the next frame on and kept for the next run.
    control_->m_iCurFilterIndex = args_.filter;
    control_->m_iCurModeIndex = args_.mode;
    const auto defaults = foundation::UserDefaults::standard();
    defaults->setInteger(kFilterIndexNumber, args_.filter);
    defaults->setInteger(kModeIndexNumber, args_.mode);

    KNSVideoProcessor::RecordingHooks hooks;
    hooks.writeSampleBuffer = [this](const media::SampleBufferRef&, media::MediaType type) {
      if (type == media::MediaType::Video) ++framesHandedToWriter_;
    };
    processor().setRecordingHooks(std::move(hooks));

    if (!processor().setupAndStartCaptureSessionWithPreset(args_.preset)) return "capture did not start";
    foundation::RunLoop& main = foundation::RunLoop::main();
    main.runFor(kCaptureWarmUpSeconds);
    if (!processor().captureSession() || !processor().captureSession()->isRunning()) return "capture did not start";

    screen_->onRecord();
    if (!main.runUntil([this] { return processor().isRecording(); }, kStartTimeoutSeconds))
      return "the recording did not start";
    const double start = foundation::Clock::current()->now();
    auto waitUntil = [&main, start](double secondsIn) {
      const double left = start + secondsIn - foundation::Clock::current()->now();
      if (left > 0) main.runFor(left);
    };
    for (const Pause& pause : args_.pauses) {
      waitUntil(pause.from);
      if (!processor().pauseRecording(true))
        std::fprintf(stderr, "quib-record: the pause at %.2f s was refused\n", pause.from);
      waitUntil(pause.to);
      processor().pauseRecording(false);
    }
    waitUntil(args_.seconds);
    recordedSeconds_ = foundation::Clock::current()->now() - start;
    screen_->onRecord();

    moviePath_ = processor().m_strCurrentVideoFile();
    const std::string thumb = KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(moviePath_));
    const std::string photo = KNSVideoProcessor::getTempPhotoPath();
    const bool finished = main.runUntil(
        [&] {
          if (processor().isRecording() || !fs::exists(thumb) || !fs::exists(photo)) return false;
          const auto item = KVideoDataModel::sharedObject()->getMovieItemWithFilePath(moviePath_);
          return item && item->length() && item->size();
        },
        kFinishTimeoutSeconds);
    if (processor().isRecording()) return "the recording did not stop";
    if (!finished) std::fprintf(stderr, "quib-record: the library's record, thumbnail or last frame is missing\n");
    return {};
  }

  // What the run left: the movie, the library's records, the last frame.
  bool report() {
    std::error_code ec;
    if (moviePath_.empty() || !fs::is_regular_file(moviePath_, ec)) {
      std::fprintf(stderr, "quib-record: no movie was written\n");
      return false;
    }
    std::printf("movie: %s\n", moviePath_.c_str());
    const auto item = KVideoDataModel::sharedObject()->getMovieItemWithFilePath(moviePath_);
    const float length = item && item->length() ? *item->length() : 0.0f;
    std::printf("length: %.2f s (%s), %llu bytes\n", length, KVideoDataModel::timeStringFromDuration(length).c_str(),
                static_cast<unsigned long long>(fs::file_size(moviePath_, ec)));
    const int frames = media::AssetStill::videoPacketCount(moviePath_);
    std::printf("frames: %d in the movie (%.1f per second of movie); %d handed to the writer in %.2f s of recording\n",
                frames, length > 0 ? frames / length : 0.0, framesHandedToWriter_.load(), recordedSeconds_);
    std::printf("look: filter %d, mode %d, %s%s\n", args_.filter, args_.mode, args_.preset.c_str(),
                args_.camera ? (", camera " + *args_.camera).c_str() : "");

    const auto items = KVideoDataModel::sharedObject()->getAllMovieItems();
    if (!items) {
      std::fprintf(stderr, "quib-record: the library could not be read\n");
      return false;
    }
    std::printf("library: %zu record%s\n", items->size(), items->size() == 1 ? "" : "s");
    int n = 0;
    for (const auto& record : *items) {
      const std::string thumb =
          KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(record->filePath()));
      std::printf("  %d. %s  %s  %.2f s  %s  %llu bytes  thumbnail %s\n", ++n, formatDate(record->date()).c_str(),
                  record->filePath().c_str(), record->length().value_or(0.0f), record->attribute1().c_str(),
                  static_cast<unsigned long long>(record->size().value_or(0)),
                  fs::exists(thumb, ec) ? thumb.c_str() : "(none)");
    }
    const std::string photo = KNSVideoProcessor::getTempPhotoPath();
    const gl::Image last = gl::loadImageFile(photo);
    if (last.width > 0) {
      std::printf("last frame: %s (%dx%d)\n", photo.c_str(), last.width, last.height);
    } else {
      std::printf("last frame: (none)\n");
    }
    return item && item->length();
  }

  void finish() {
    std::shared_ptr<KNSVideoProcessor> processor = control_ ? control_->m_videoProcessor : nullptr;
    if (processor) {
      processor->stopAndTearDownCaptureSession();
      processor->m_videoProcessingQueue().sync([] {});
      processor->movieWritingQueue().sync([] {});
    }
    screen_.reset();
    control_.reset();
    mainView_.reset();
    secondView_.reset();
    if (processor) processor->stopQueues();
  }

 private:
  KNSVideoProcessor& processor() { return *control_->m_videoProcessor; }

  const Arguments& args_;
  std::shared_ptr<KCameraRenderControl> control_;
  std::shared_ptr<QDCameraController> screen_;
  std::shared_ptr<KOGLView> mainView_;
  std::shared_ptr<KOGLView> secondView_;
  std::atomic<int> framesHandedToWriter_{0};
  double recordedSeconds_ = 0.0;
  std::string moviePath_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty()) return badArgument(problem);

  const std::string home = chooseHome(args.home);
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) return failure("cannot make " + home + ": " + ec.message());
  foundation::AppHome::setRoot(home);
  std::printf("home: %s\n", home.c_str());

  foundation::RunLoop::setMainThread(std::this_thread::get_id());
  media::routeFfmpegLog();
  const std::string camera = args.camera ? "file:" + fs::absolute(*args.camera, ec).string() : "synthetic";
  if (auto configured = media::CaptureDeviceRegistry::configure(camera, "synthetic"); !configured.ok())
    return failure("no camera: " + configured.error());
  KNSVideoProcessor::installAsRenderModelFactory();

  std::string problem;
  bool reported = false;
  {
    Recorder recorder(args);
    problem = recorder.run();
    if (problem.empty()) reported = recorder.report();
    recorder.finish();
  }
  foundation::UserDefaults::flushAll();
  if (!problem.empty()) return failure(problem);
  return reported ? 0 : 1;
}
