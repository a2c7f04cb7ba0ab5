// The headless recorder: the application on the real clock, started from its delegate as the
// platform starts it (the logo screen, then the camera screen), with the synthetic camera and
// microphone (or a video file as the camera). Once the camera runs, the recorder presses the
// camera screen's buttons as a user does: record, pause and resume where asked, and at the end
// pause and the stop button. The movie goes through the real road, the movie writer and the
// library store, through a filter and a render mode; then the recorder prints where the movie
// is, how long it is and what the library holds.
//
//   quib-record [--home DIR] [--seconds S] [--filter N] [--mode M] [--size WxH]
//               [--pause FROM:TO]... [--camera FILE]
//
//   --home DIR      the application home (Documents, Library); by default a new folder under
//                   the current one: quibcam-home, or quibcam-home-2, -3, ... when taken
//   --seconds S     how long the record button stays pressed in, in seconds (default 5, at
//                   least 1)
//   --filter N      the Filter index (default 2): one of the 9 built-in filters (0 to 8) or of
//                   the filters saved in the home
//   --mode M        the Mode index, -1 to 7 (default 0: no overlay)
//   --size WxH      the capture size: 192x144, 352x288, 480x360, 640x480 (the default),
//                   1280x720 or 1920x1080
//   --pause FROM:TO pauses the recording from FROM to TO seconds after it started; may be
//                   given more than once (the spans may not overlap). The pause button takes
//                   a press only half a second after the one before; a press it ignores is
//                   reported
//   --camera FILE   a video file as the camera, looped and scaled to the capture size
//
// A line "recording: PATH" says the recording has started; the report then has a line
// "movie: PATH" with the movie's absolute path, and tells what was saved: the movie as it is on
// disk and the library's records as the store file holds them. Every alert the application
// shows goes to standard error as it is shown ("quib-record: alert: TITLE: MESSAGE").
//
// SIGINT (Ctrl-C) and SIGTERM stop the recording as the application does when it goes away: the
// movie is finished and its record completed; a second signal ends the recorder at once.
//
// Exit status: 0 when the movie and its complete record were saved; 2 for a bad argument (before
// anything is made); 130 after SIGINT, 143 after SIGTERM; 1 otherwise: the home is in use by
// another recorder, the recording did not start (the reason is printed), stopped by itself
// before its time (a writer failure, the disk full) or was not saved.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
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

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/MovieItem.h"
#include "app/AppAssembly.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KCameraRenderControl/KFilterResourceControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/ImageFile.h"
#include "platform/media/AssetStill.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/SessionPresets.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "shell/ApplicationRun.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quib-record [--home DIR] [--seconds S] [--filter N] [--mode M] [--size WxH]\n"
    "                   [--pause FROM:TO]... [--camera FILE]\n";
constexpr const char* kDefaultHomeName = "quibcam-home";
// The home's folder of the user's filters; the home is not made to find it.
constexpr const char* kLibraryFolderName = "Library";
// How long the start, the stop and the library's thumbnail may take before the run gives up.
constexpr double kStartTimeoutSeconds = 10.0;
constexpr double kFinishTimeoutSeconds = 20.0;
constexpr double kCaptureWarmUpSeconds = 0.5;
// The logo screen presents the camera screen after 2 s; capture starts as it appears.
constexpr double kLaunchTimeoutSeconds = 15.0;
constexpr int kSignalExitBase = 128;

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

// The filters a home offers: the built-in ones, then the user's saved ones from an existing
// home's Library, counted as the filter list reads them (an unreadable file holds none, entries
// that are not filters are left out). Nothing is created.
int filterCountOfHome(const std::string& home) {
  int count = KFilterResourceControl::kBuiltInFilterCount;
  const fs::path file = fs::path(home) / kLibraryFolderName / KFilterResourceControl::kUserFilterModesFile;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return count;
  const auto read = foundation::PropertyList::readFile(file.string());
  if (!read || !read->isArray()) return count;
  for (const foundation::Value& entry : *read->asArray()) count += entry.isDictionary() ? 1 : 0;
  return count;
}

// ---- what was saved -----------------------------------------------------------------------------

// The report reads the library's records as the store file holds them
// (KVideoDataModel::readSavedMovies), so that it tells what was saved and not what the running
// store holds in memory.
bool isSavedMovie(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// ---- the recording ------------------------------------------------------------------------------

class Recorder {
 public:
  Recorder(const Arguments& args, const foundation::TerminationSignals& signals, ApplicationRun& app)
      : args_(args), signals_(signals), app_(app) {}

  // Builds the road and records; returns what went wrong, or nothing. A signal ends the
  // recording early (or keeps it from starting) and is no failure here.
  std::string run() {
    // The application comes up: the logo screen, then the camera screen, which starts capture.
    foundation::RunLoop& main = foundation::RunLoop::main();
    main.runUntil([this] { return cameraRunning() || interrupted(); }, kLaunchTimeoutSeconds);
    if (interrupted()) return {};
    if (!cameraRunning()) return "the camera screen did not start capture";
    const int filters = control().m_KRenderParamControl->filterCount();
    if (args_.filter >= filters)
      return "--filter " + std::to_string(args_.filter) + ": there are " + std::to_string(filters) + " filters";
    alertObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::kAlertViewDidShowNotification, nullptr, [this](const foundation::Notification& n) { noteAlert(n); });

    // As the picker strip does: the look is drawn from the next frame on and kept for the next run.
    control().m_iCurFilterIndex = args_.filter;
    control().m_iCurModeIndex = args_.mode;
    const auto defaults = foundation::UserDefaults::standard();
    defaults->setInteger(kFilterIndexNumber, args_.filter);
    defaults->setInteger(kModeIndexNumber, args_.mode);

    KNSVideoProcessor::RecordingHooks hooks;
    hooks.writeSampleBuffer = [this](const media::SampleBufferRef&, media::MediaType type) {
      if (type == media::MediaType::Video) ++framesHandedToWriter_;
    };
    hooks.frameDroppedBehind = [this](const media::SampleBufferRef&) { ++framesDroppedByWriter_; };
    processor().setRecordingHooks(std::move(hooks));

    // The camera settles, and the screen's set-up is no longer the last action it heard.
    main.runUntil([this] { return interrupted(); }, kCaptureWarmUpSeconds);
    if (interrupted()) return {};
    if (!processor().captureSession() || !processor().captureSession()->isRunning()) return "capture did not start";

    if (std::string problem = startRecording(); !problem.empty()) return problem;
    if (moviePath_.empty()) return {};  // a signal came before the recording started
    const double start = now();
    cameraDropsBefore_ = cameraDrops();
    if (processor().isRecording()) {
      std::printf("recording: %s\n", moviePath_.c_str());
      std::fflush(stdout);
    }

    // Each wait ends early when the recording has ended by itself (a writer failure, the disk
    // full) or a signal came.
    auto recordUntil = [&](double secondsIn) {
      const double left = start + secondsIn - now();
      if (left > 0) main.runUntil([this] { return !processor().isRecording() || interrupted(); }, left);
      return processor().isRecording() && !interrupted();
    };
    bool going = true;
    for (const Pause& pause : args_.pauses) {
      if (!(going = recordUntil(pause.from))) break;
      if (!pressPause(true)) std::fprintf(stderr, "quib-record: the pause at %.2f s was refused\n", pause.from);
      if (!(going = recordUntil(pause.to))) break;
      if (!pressPause(false)) std::fprintf(stderr, "quib-record: the resume at %.2f s was refused\n", pause.to);
    }
    if (going) recordUntil(args_.seconds);
    recordedSeconds_ = now() - start;
    cameraDropsWhileRecording_ = cameraDrops() - cameraDropsBefore_;

    if (interrupted()) {
      if (processor().isRecording()) forceStop();
    } else if (processor().isRecording()) {
      // The record button is away while recording: the stop button comes with a pause.
      if (!pauseButtonSelected() && !pressPause(true)) return "the pause before the stop was refused";
      waitOutTheDebounce();
      if (const auto stop = screen().ui_btRecordingStop.lock())
        stop->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    } else {
      // Pressing the record button now would start a new recording.
      stoppedBySelf_ = true;
    }
    return waitForTheSavedMovie();
  }

  // What the run saved: the movie on disk, the library's records in the store file, the last
  // frame. False when the movie or its complete record (length and size) is missing.
  bool report() {
    if (!isSavedMovie(moviePath_)) {
      std::fprintf(stderr, "quib-record: no movie was saved\n");
      return false;
    }
    std::error_code ec;
    const auto bytes = static_cast<unsigned long long>(fs::file_size(moviePath_, ec));
    const KVideoDataModel::SavedMovies saved = KVideoDataModel::readSavedMovies();
    const std::shared_ptr<MovieItem> record = saved.itemWithFilePath(moviePath_);
    const float length = record && record->length() ? *record->length() : 0.0f;
    const int frames = media::AssetStill::videoPacketCount(moviePath_);
    std::printf("movie: %s\n", moviePath_.c_str());
    std::printf("length: %.2f s (%s), %llu bytes\n", length, KVideoDataModel::timeStringFromDuration(length).c_str(),
                bytes);
    std::printf("frames: %d in the movie (%.1f per second of movie); %d handed to the writer in %.2f s of recording\n",
                frames, length > 0 ? frames / length : 0.0, framesHandedToWriter_.load(), recordedSeconds_);
    std::printf(
        "dropped: %llu by the camera while recording (the frame road was still busy with the one before), %d by "
        "the writer (behind by more than half a second)\n",
        static_cast<unsigned long long>(cameraDropsWhileRecording_), framesDroppedByWriter_.load());
    std::printf("look: filter %d, mode %d, %s%s\n", args_.filter, args_.mode, args_.preset.c_str(),
                args_.camera ? (", camera " + *args_.camera).c_str() : "");

    if (!saved.items) {
      std::fprintf(stderr, "quib-record: the library's store file could not be read: %s\n", saved.error.c_str());
      return false;
    }
    std::printf("library: %zu record%s\n", saved.items->size(), saved.items->size() == 1 ? "" : "s");
    int n = 0;
    for (const auto& item : *saved.items) {
      const std::string thumb = KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(item->filePath()));
      std::printf("  %d. %s  %s  %.2f s  %s  %llu bytes  thumbnail %s\n", ++n, formatDate(item->date()).c_str(),
                  item->filePath().c_str(), item->length().value_or(0.0f), item->attribute1().c_str(),
                  static_cast<unsigned long long>(item->size().value_or(0)),
                  fs::exists(thumb, ec) ? thumb.c_str() : "(none)");
    }
    const std::string photo = KNSVideoProcessor::getTempPhotoPath();
    const gl::Image last = gl::loadImageFile(photo);
    if (last.width > 0) {
      std::printf("last frame: %s (%dx%d)\n", photo.c_str(), last.width, last.height);
    } else {
      std::printf("last frame: (none)\n");
    }
    std::fflush(stdout);

    bool ok = true;
    if (frames <= 0) {
      std::fprintf(stderr, "quib-record: the movie holds no pictures\n");
      ok = false;
    }
    if (!record) {
      std::fprintf(stderr, "quib-record: the movie's record was not saved in the library\n");
      ok = false;
    } else if (!record->length() || !record->size()) {
      std::fprintf(stderr, "quib-record: the movie's record in the library lacks its %s\n",
                   record->length() ? "size" : "length");
      ok = false;
    }
    return ok;
  }

  void finish() { app_.finish(); }

  // A recording was started (its movie is the one reported).
  bool startedRecording() const { return !moviePath_.empty(); }
  // The recording ended before its time without being asked to.
  bool stoppedBySelf() const { return stoppedBySelf_; }
  double recordedSeconds() const { return recordedSeconds_; }

 private:
  // The assembly's parts, while its graph is built.
  // The camera screen's, once the logo screen has presented it.
  KCameraRenderControl& control() const { return *screen().m_KCameraRenderControl; }
  KNSVideoProcessor& processor() const { return *control().m_videoProcessor; }
  QDCameraController& screen() const { return *app_.cameraScreen(); }
  // The camera screen is up and its capture runs.
  bool cameraRunning() const {
    const auto shown = app_.cameraScreen();
    const auto& control = shown ? shown->m_KCameraRenderControl : nullptr;
    const auto session = control && control->m_videoProcessor ? control->m_videoProcessor->captureSession() : nullptr;
    return session && session->isRunning();
  }
  bool pauseButtonSelected() const {
    const auto pause = screen().ui_btRecordingPause.lock();
    return pause && pause->isSelected();
  }
  // The screen's buttons take a press only this long after the one before.
  void waitOutTheDebounce() {
    foundation::RunLoop::main().runUntil([this] { return interrupted(); },
                                         QDCameraController::kActionDebounceSeconds + 0.05);
  }
  // Presses the pause button to pause (true) or resume (false); whether it took the press.
  bool pressPause(bool pausing) {
    if (const auto pause = screen().ui_btRecordingPause.lock())
      pause->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    return pauseButtonSelected() == pausing;
  }
  bool interrupted() const { return signals_.signalled() != 0; }
  // Frames the camera has dropped so far because the frame road was still busy.
  std::uint64_t cameraDrops() const {
    const auto session = processor().captureSession();
    if (!session) return 0;
    std::uint64_t dropped = 0;
    for (const auto& output : session->outputs())
      if (output->mediaType() == media::MediaType::Video) dropped += output->droppedCount();
    return dropped;
  }
  static double now() { return foundation::Clock::current()->now(); }

  void noteAlert(const foundation::Notification& notification) {
    const std::string title = notification.userInfo.get(ui::kAlertViewTitleKey).stringValue();
    const std::string message = notification.userInfo.get(ui::kAlertViewMessageKey).stringValue();
    const std::string text = message.empty() ? title : title + ": " + message;
    std::fprintf(stderr, "quib-record: alert: %s\n", text.c_str());
    alerts_.push_back(text);
  }

  // The record button is enabled and not pressed in, and no start or stop is under way: where a
  // stop, or a start that was given up, leaves it.
  bool recordButtonAtRest() const {
    return screen().ui_btRecord->isEnabled() && !screen().ui_btRecord->isSelected() &&
           !screen().m_bAnimatingRecordorStop;
  }

  // Presses the record button and waits for the recording to start. A start that is given up
  // (an alert says why, or the record button comes back to rest) ends the wait at once.
  std::string startRecording() {
    const size_t alertsBefore = alerts_.size();
    screen().onRecord();
    auto givenUp = [&] { return alerts_.size() > alertsBefore || recordButtonAtRest(); };
    foundation::RunLoop::main().runUntil([&] { return processor().isRecording() || givenUp() || interrupted(); },
                                         kStartTimeoutSeconds);
    if (processor().isRecording()) {
      moviePath_ = processor().m_strCurrentVideoFile();
      return {};
    }
    if (interrupted()) {
      // A start still waiting for its first samples is cancelled by the stop; one that got
      // there first is stopped by it, and its movie saved like any other.
      processor().stopRecording();
      foundation::RunLoop::main().runUntil([this] { return !processor().isRecording() && recordButtonAtRest(); },
                                           kFinishTimeoutSeconds);
      if (isSavedMovie(processor().m_strCurrentVideoFile())) moviePath_ = processor().m_strCurrentVideoFile();
      return {};
    }
    if (alerts_.size() > alertsBefore) return "the recording did not start: " + alerts_[alertsBefore];
    return givenUp() ? "the recording did not start" : "the recording did not start within 10 s";
  }

  // As the camera screen's forced stop when the application goes: no last-frame snapshot for
  // this stop, and the recording finished straight through the capture object, whatever the
  // record button's guards say.
  void forceStop() {
    forcedStop_ = true;
    control().m_render->m_backForWindow = true;
    processor().stopRecording();
  }

  // Waits for the stop to end (the record button back at rest, the record completed), then for
  // the thumbnail and the last frame of a movie that holds pictures.
  std::string waitForTheSavedMovie() {
    foundation::RunLoop& main = foundation::RunLoop::main();
    const double deadline = now() + kFinishTimeoutSeconds;
    auto left = [&] { return std::max(0.0, deadline - now()); };
    main.runUntil([this] { return !processor().isRecording() && recordButtonAtRest(); }, left());
    if (processor().isRecording()) return "the recording did not stop";
    if (!isSavedMovie(moviePath_) || media::AssetStill::videoPacketCount(moviePath_) <= 0) return {};
    const std::string thumb = KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(moviePath_));
    const std::string photo = KNSVideoProcessor::getTempPhotoPath();
    const bool complete = main.runUntil(
        [&] {
          std::error_code ec;
          return fs::exists(thumb, ec) && (forcedStop_ || fs::exists(photo, ec));
        },
        left());
    if (!complete) std::fprintf(stderr, "quib-record: the movie's thumbnail or the last frame is missing\n");
    return {};
  }

  const Arguments& args_;
  const foundation::TerminationSignals& signals_;
  ApplicationRun& app_;
  std::atomic<int> framesHandedToWriter_{0};
  std::atomic<int> framesDroppedByWriter_{0};
  double recordedSeconds_ = 0.0;
  std::uint64_t cameraDropsBefore_ = 0;
  std::uint64_t cameraDropsWhileRecording_ = 0;
  std::string moviePath_;
  bool forcedStop_ = false;
  bool stoppedBySelf_ = false;
  std::vector<std::string> alerts_;  // main thread, as shown
  foundation::ObserverToken alertObserver_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty()) return badArgument(problem);

  // SIGINT and SIGTERM end the recording (a second one the process); made before any other
  // thread, so that every thread made later leaves the signals to its watcher. The recorder's
  // waits look at signalled() after every turn of the main loop, which the signal wakes.
  foundation::TerminationSignals signals([](int) {});

  const std::string home = chooseHome(args.home);
  // Checked before anything is made, against the filters the home has already.
  if (const int filters = filterCountOfHome(home); args.filter >= filters)
    return badArgument("--filter " + std::to_string(args.filter) + ": there are " + std::to_string(filters) +
                       " filters");
  std::error_code ec;
  AppAssemblyOptions options;
  options.homeRoot = home;
  // One application per home: a second recorder on it changes nothing.
  options.lockHome = true;
  options.captureDevices = AppAssemblyOptions::CaptureDevices{
      args.camera ? "file:" + fs::absolute(*args.camera, ec).string() : "synthetic", "synthetic"};
  auto launched = ApplicationRun::launch(std::move(options));
  if (!launched) return failure(launched.error());
  const std::unique_ptr<ApplicationRun> app = launched.take();
  // The camera screen starts capture with the render settings' preset when it appears.
  KOGLRenderModel::sharedObject()->setM_sessionPreset(args.preset);
  fs::create_directories(home, ec);
  if (ec) return failure("cannot make " + home + ": " + ec.message());
  std::printf("home: %s\n", home.c_str());
  std::fflush(stdout);

  std::string problem;
  bool saved = false;
  bool started = false;
  bool stoppedBySelf = false;
  double recordedSeconds = 0.0;
  {
    Recorder recorder(args, signals, *app);
    problem = recorder.run();
    started = recorder.startedRecording();
    if (problem.empty() && started) saved = recorder.report();
    stoppedBySelf = recorder.stoppedBySelf();
    recordedSeconds = recorder.recordedSeconds();
    recorder.finish();
  }
  foundation::UserDefaults::flushAll();
  if (!problem.empty()) std::fprintf(stderr, "quib-record: %s\n", problem.c_str());
  if (const int number = signals.signalled()) {
    if (!started) std::fprintf(stderr, "quib-record: stopped by a signal before the recording started\n");
    return kSignalExitBase + number;
  }
  if (!problem.empty()) return 1;
  if (stoppedBySelf) {
    std::fprintf(stderr, "quib-record: the recording stopped by itself after %.2f s\n", recordedSeconds);
    return 1;
  }
  return saved ? 0 : 1;
}
