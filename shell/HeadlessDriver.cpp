#include "HeadlessDriver.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/MovieItem.h"
#include "KVideoManager/classes/KVideoManager/KVideoManagerController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSMediaFiles.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/QDCameraController/KUserPreferenceView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Accelerometer.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MediaPickerController.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/WebView.h"
#include "shell/ApplicationRun.h"
#include "shell/KNSShakeWindow.h"

namespace {

namespace fs = std::filesystem;

template <class T>
std::shared_ptr<ui::View> asView(const std::shared_ptr<T>& view) {
  return view;
}
template <class T>
std::shared_ptr<ui::View> asView(const std::weak_ptr<T>& view) {
  return view.lock();
}

// The outlets of the camera screen that scripts name, by their names.
using OutletOf = std::function<std::shared_ptr<ui::View>(QDCameraController&)>;
#define DRIVER_OUTLET(name)                                                \
  {                                                                        \
#name, [](QDCameraController & screen) { return asView(screen.name); } \
  }
const std::map<std::string, OutletOf, std::less<>>& cameraOutlets() {
  static const std::map<std::string, OutletOf, std::less<>> outlets = {
      DRIVER_OUTLET(ui_viewCommonCon),
      // The zoom dial's zoom knob while a recording shows the dial.
      {"zoomKnob",
       [](QDCameraController& screen) -> std::shared_ptr<ui::View> {
         return screen.m_ZTempAndZoom ? screen.m_ZTempAndZoom->m_imageViewTemp : nullptr;
       }},
      DRIVER_OUTLET(ui_viewSettingBar),
      DRIVER_OUTLET(ui_viewSettingBarSmart),
      DRIVER_OUTLET(ui_viewIntro),
      DRIVER_OUTLET(ui_viewRecordEnd),
      DRIVER_OUTLET(ui_imgviewLogo1),
      DRIVER_OUTLET(ui_btRecordingPause),
      DRIVER_OUTLET(ui_btRecordingStop),
      DRIVER_OUTLET(ui_imgviewRecSign),
      DRIVER_OUTLET(ui_imgviewPauseIcon),
      DRIVER_OUTLET(ui_imgviewPauseGloom),
      DRIVER_OUTLET(ui_imgviewMic),
      DRIVER_OUTLET(ui_imgviewVolume),
      DRIVER_OUTLET(ui_imgviewVolumeSpeaker),
      DRIVER_OUTLET(ui_imgviewLastFrame),
      DRIVER_OUTLET(ui_imgviewLastFrameThumb),
      DRIVER_OUTLET(ui_imgviewCapNum),
      DRIVER_OUTLET(ui_labelCapNum),
      DRIVER_OUTLET(ui_labelCapNum2),
      DRIVER_OUTLET(ui_btDIY),
      DRIVER_OUTLET(ui_btHD),
      DRIVER_OUTLET(ui_btInfo),
      DRIVER_OUTLET(ui_btSwitchSound),
      DRIVER_OUTLET(ui_btToggleFilters),
      DRIVER_OUTLET(ui_btCancelCurve),
      DRIVER_OUTLET(ui_btSaveCurve),
      DRIVER_OUTLET(ui_btLowPitch),
      DRIVER_OUTLET(ui_btMediumPitch),
      DRIVER_OUTLET(ui_btHighPitch),
      DRIVER_OUTLET(ui_labelMusicName),
      DRIVER_OUTLET(ui_labelMusicNameInSmartMode),
      DRIVER_OUTLET(ui_imgviewMusicCover),
      DRIVER_OUTLET(ui_imgviewMusicCoverInSmartMode),
      DRIVER_OUTLET(ui_imgviewGrid),
      DRIVER_OUTLET(ui_labelAEAF),
      DRIVER_OUTLET(ui_btRecord),
      DRIVER_OUTLET(ui_labelTime),
      DRIVER_OUTLET(ui_labelTimeSecond),
      DRIVER_OUTLET(ui_timeImage),
      DRIVER_OUTLET(ui_btCamToggle),
      DRIVER_OUTLET(ui_btFlashToggle),
      DRIVER_OUTLET(ui_btMusic),
      DRIVER_OUTLET(ui_viewTransitionPanel),
      DRIVER_OUTLET(ui_viewSwitchContainer),
      DRIVER_OUTLET(ui_imgviewBlock),
      DRIVER_OUTLET(ui_btSmart),
      DRIVER_OUTLET(ui_btAdvance),
      DRIVER_OUTLET(ui_btReview),
      DRIVER_OUTLET(ui_btReviewInSmartMode),
      DRIVER_OUTLET(ui_btSetting),
      DRIVER_OUTLET(ui_btSongs),
  };
  return outlets;
}
#undef DRIVER_OUTLET

// The video processor of the presented camera screen, or null.
KNSVideoProcessor* videoProcessorOf(const ApplicationRun& run) {
  const auto screen = run.cameraScreen();
  return screen && screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
}

// The capture session of the presented camera screen, or null.
std::shared_ptr<media::CaptureSession> captureSessionOf(const ApplicationRun& run) {
  KNSVideoProcessor* processor = videoProcessorOf(run);
  return processor ? processor->captureSession() : nullptr;
}

// Lets `queue` run what it was handed so far while the main loop turns (it drains the video
// queue, which the writing queue waits on at a stop), without moving the clock.
void catchUp(foundation::DispatchQueue& queue, foundation::RunLoop& loop) {
  const auto done = std::make_shared<std::atomic<bool>>(false);
  // The marker wakes the loop as it lands, so the wait ends at once rather than at its next look.
  if (!queue.async([done, &loop] {
        done->store(true, std::memory_order_release);
        loop.post([] {});
      }))
    return;
  loop.turnUntil([&done] { return done->load(std::memory_order_acquire); });
}

// The sound and the movie writer run on threads of their own: before each frame they finish
// what the frames so far handed them (a pause, a stop and the movie's end included) and the
// main loop runs what they posted, so a recording moves with the clock and runs repeat.
void catchUpWithTheRecording(const ApplicationRun& run, foundation::RunLoop& loop) {
  KNSVideoProcessor* processor = videoProcessorOf(run);
  if (!processor) return;
  catchUp(processor->m_audioProcessingQueue(), loop);
  catchUp(processor->movieWritingQueue(), loop);
  for (int turn = 0; turn < 1000 && loop.runOnce() > 0; ++turn) {
  }
}

// What the application did between two steps: its moves, shakes and the capture session's
// notifications as they are posted (from any thread), and what changed of the screens, the
// recording (each movie's end with its length), the camera screen's drawing of frames and the
// movies folder since the last look. Each move of the application is told after what the one
// before it did to the recording, so a home press tells its pause before its stop.
// The movies in the home's movies folder, by name, in order.
std::set<std::string> moviesInHome() {
  std::set<std::string> names;
  std::error_code error;
  const fs::path folder = fs::path(foundation::AppHome::documentsPath()) / kCapturedMoviesFolder;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) names.insert(entry.path().filename().string());
  return names;
}

class AppEvents {
 public:
  AppEvents(const ApplicationRun& run, foundation::RunLoop& loop) : run_(run), loop_(loop) {
    struct Heard {
      const char* name;
      const char* said;
      bool moves;  // the application's own move: its effect on the recording follows it
    };
    static const Heard heard[] = {
        {ui::kApplicationWillResignActiveNotification, "will resign active", true},
        {ui::kApplicationDidEnterBackgroundNotification, "did enter background", true},
        {ui::kApplicationWillEnterForegroundNotification, "will enter foreground", true},
        {ui::kApplicationDidBecomeActiveNotification, "did become active", true},
        {ui::kApplicationWillTerminateNotification, "will terminate", false},
        {kNotificationShakeBegan, "shake began", false},
        {kNotificationShakeEnd, "shake ended", false},
        {kNotificationShakeCanceled, "shake cancelled", false},
        {media::kCaptureSessionDidStartRunningNotification, "capture running", false},
        {media::kCaptureSessionDidStopRunningNotification, "capture stopped", false},
        {media::kCaptureSessionWasInterruptedNotification, "capture interrupted", false},
        {media::kCaptureSessionRuntimeErrorNotification, "capture error", false},
    };
    // Each focus and exposure request the camera takes, with its clock time since the script began.
    const auto clock = foundation::Clock::current();
    media::CaptureDevice::setChangeObserver(
        [this, clock, start = clock->now()](const media::CaptureDevice&, const std::string& change) {
          char at[32];
          std::snprintf(at, sizeof at, " at %.3f", clock->now() - start);
          std::lock_guard lock(mutex_);
          heard_.push_back(change + at);
        });
    tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        ui::kAlertViewDidShowNotification, nullptr, [this](const foundation::Notification& n) {
          const std::string title = n.userInfo.get(ui::kAlertViewTitleKey).stringValue();
          const std::string message = n.userInfo.get(ui::kAlertViewMessageKey).stringValue();
          std::lock_guard lock(mutex_);
          heard_.push_back("alert " + title + (message.empty() ? "" : ": " + message));
        }));
    tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        QDCameraController::kDidSaveCurveFilterNotification, nullptr, [this](const foundation::Notification& n) {
          const std::string name = n.userInfo.get(QDCameraController::kSavedFilterNameKey).stringValue();
          const int index = n.userInfo.get(QDCameraController::kSavedFilterIndexKey).intValue();
          std::lock_guard lock(mutex_);
          heard_.push_back("filter \"" + name + "\" saved at index " + std::to_string(index));
        }));
    for (const Heard& h : heard)
      tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          h.name, nullptr, [this, said = h.said, moves = h.moves](const foundation::Notification&) {
            // Heard before the screen acts on it: what the move before did comes first.
            if (moves && foundation::RunLoop::isMainThread()) {
              catchUpWithTheRecording(run_, loop_);
              noteRecording();
            }
            std::lock_guard lock(mutex_);
            heard_.push_back(said);
          }));
  }

  ~AppEvents() { media::CaptureDevice::setChangeObserver(nullptr); }
  AppEvents(const AppEvents&) = delete;
  AppEvents& operator=(const AppEvents&) = delete;

  std::string take() {
    noteRecording();
    std::vector<std::string> events;
    {
      std::lock_guard lock(mutex_);
      events.swap(heard_);
    }
    const auto screen = run_.cameraScreen();
    if (screen.get() != screen_) {
      events.push_back(screen ? "camera screen presented" : "camera screen gone");
      screen_ = screen.get();
    }
    for (const std::string& name : moviesInHome())
      if (movies_.insert(name).second) events.push_back("movie " + name);
    noteMusic(screen.get(), events);
    const auto& urls = ui::Application::shared().openedURLs();
    for (urls_ = std::min(urls_, urls.size()); urls_ < urls.size(); ++urls_) events.push_back("opened " + urls[urls_]);
    std::string report;
    for (const auto& event : events) report += (report.empty() ? "" : ", ") + event;
    return report;
  }

 private:
  // Main thread: the recording's state and the drawing of frames, where they changed.
  void noteRecording() {
    std::vector<std::string> events;
    KNSVideoProcessor* processor = videoProcessorOf(run_);
    const std::string recording = !processor || !processor->isRecording() ? "not recording"
                                  : processor->m_bPauseRecording()        ? "paused"
                                                                          : "recording";
    if (recording != recording_) {
      if (!recording_.empty()) events.push_back(recording);
      if (recording == "not recording" && !recording_.empty() && processor) events.push_back(finished(*processor));
      recording_ = recording;
    }
    const auto screen = run_.cameraScreen();
    const auto& control = screen ? screen->m_KCameraRenderControl : nullptr;
    const std::string drawing = !control ? drawing_ : control->m_bStopGPUProcess ? "frames not drawn" : "frames drawn";
    if (drawing != drawing_) {
      if (!drawing_.empty()) events.push_back(drawing);
      drawing_ = drawing;
    }
    std::lock_guard lock(mutex_);
    heard_.insert(heard_.end(), events.begin(), events.end());
  }

  // The music picker coming and going, the song the title names and the sound switched.
  void noteMusic(QDCameraController* screen, std::vector<std::string>& events) {
    const bool picking =
        screen && std::dynamic_pointer_cast<media::MediaPickerController>(screen->presentedViewController());
    if (picking != picking_) events.push_back(picking ? "music picker shown" : "music picker gone");
    picking_ = picking;
    if (!screen) return;
    if (const auto& title = screen->ui_labelMusicName; title && title->text() != song_)
      events.push_back("song " + (song_ = title->text()));
    const auto& control = screen->m_KCameraRenderControl;
    const bool sound = !control || !control->m_videoProcessor || control->m_videoProcessor->m_bRecordSound();
    if (sound != sound_) events.push_back(sound ? "sound on" : "sound off");
    sound_ = sound;
  }

  // The movie of the recording that just ended, with its length as last reported.
  std::string finished(const KNSVideoProcessor& processor) const {
    const auto screen = run_.cameraScreen();
    const float seconds =
        screen && screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_fMovieLength.load() : 0;
    char length[32];
    std::snprintf(length, sizeof length, " (%.2f s)", static_cast<double>(seconds));
    return "movie " + std::filesystem::path(processor.m_strCurrentVideoFile()).filename().string() + " finished" +
           length;
  }

  const ApplicationRun& run_;
  foundation::RunLoop& loop_;
  std::mutex mutex_;
  std::vector<std::string> heard_;
  std::vector<foundation::ObserverToken> tokens_;
  const QDCameraController* screen_ = nullptr;
  std::string recording_;
  std::string drawing_;
  std::set<std::string> movies_;
  bool picking_ = false;  // the music picker is up
  std::string song_;      // the song the title names
  bool sound_ = true;
  size_t urls_ = 0;  // the opened URLs told so far
};

// The library's records as its store file holds them, read through a context of its own so that
// the lines tell what was saved, newest first. A missing file holds none.
void printLibrary() {
  const KVideoDataModel::SavedMovies saved = KVideoDataModel::readSavedMovies();
  if (!saved.items) {
    std::printf("library: unreadable (%s)\n", saved.error.c_str());
    return;
  }
  const auto& items = *saved.items;
  std::printf("library: %zu record%s\n", items.size(), items.size() == 1 ? "" : "s");
  int n = 0;
  for (const auto& item : items)
    std::printf("  %d. %s  %.2f s  %llu bytes\n", ++n, item->filePath().c_str(), item->length().value_or(0.0f),
                static_cast<unsigned long long>(item->size().value_or(0)));
}

// The script's `call await NAME [S]`: turns the main loop for at most S seconds of real time (20
// unless given) until the view NAME is on the screen and shown (an enabled control; a web view
// with its page loaded), or, for "alert", until an alert is up: what the network answers comes in
// real time, whatever the script's clock. The clock moves along with real time meanwhile, so that
// what the application schedules for later (a call the service client replays) comes as it would.
foundation::Status awaitView(const ScriptHost& host, foundation::RunLoop& loop, const std::vector<std::string>& w,
                             std::string& said) {
  if (w.empty() || w.size() > 2) return foundation::Status::failure("await takes NAME [SECONDS]");
  const std::string& name = w[0];
  char* end = nullptr;
  const double seconds = w.size() == 2 ? std::strtod(w[1].c_str(), &end) : 20.0;
  if (w.size() == 2 && (*end || !(seconds > 0) || seconds > 600))
    return foundation::Status::failure("await takes NAME [SECONDS]");
  const auto ready = [&]() -> bool {
    if (name == "alert") return ui::AlertView::topAlert() != nullptr;
    const auto view = host.viewNamed ? host.viewNamed(name) : nullptr;
    if (!view || !view->window() || view->isHidden()) return false;
    if (const auto control = std::dynamic_pointer_cast<ui::Control>(view); control && !control->isEnabled())
      return false;
    const auto web = std::dynamic_pointer_cast<ui::WebView>(view);
    return !web || (!web->isLoading() && !web->pageTitle().empty());
  };
  const auto waited = awaitInRealTime(loop, ready, seconds);
  if (!waited) return foundation::Status::failure(fmt::format("\"{}\" did not come within {:g} s", name, seconds));
  said = fmt::format("{} ready after {:.1f} s", name, *waited);
  return foundation::Status::success();
}

}  // namespace

std::optional<double> awaitInRealTime(foundation::RunLoop& loop, const std::function<bool()>& ready, double seconds) {
  constexpr double kStep = 0.01;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (double next = kStep; !ready() && elapsed() < seconds; next += kStep) {
    loop.turnUntil([&] { return ready() || elapsed() >= next; });
    if (!ready()) loop.runFor(kStep);
  }
  if (!ready()) return std::nullopt;
  return elapsed();
}

const char* builtInRecordingScript() {
  return R"(# The built-in run: the camera screen, a 5-second recording through its record button, a shot.
wait 3.5                          # the logo, then the camera screen at rest
# A first launch's tutorial: four pages swiped away (elsewhere the drags only move the focus).
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 1
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 1
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 1
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 2
tap ui_btRecord                   # the record press: a movie begins
wait 5
shot camera_screen                # the camera screen while it records
tap ui_btRecordingPause          # the pause
wait 0.5
tap ui_btRecordingStop            # and the stop: the movie is finished and saved
wait 2
)";
}

int runHeadlessDriver(const HeadlessDriverOptions& options, const Script& script) {
  std::string home = options.home;
  if (home.empty() && !options.newHomeIn.empty()) {
    // The first of "quibcam-home", "quibcam-home-2", ... that is not taken, kept afterwards.
    std::error_code error;
    for (int n = 1; n < 1000 && home.empty(); ++n) {
      const fs::path candidate =
          fs::path(options.newHomeIn) / (n == 1 ? "quibcam-home" : fmt::format("quibcam-home-{}", n));
      if (fs::create_directory(candidate, error))
        home = fs::weakly_canonical(fs::absolute(candidate, error), error).string();
    }
    if (home.empty()) {
      std::fprintf(stderr, "%s: cannot make a home in %s\n", options.program.c_str(), options.newHomeIn.c_str());
      return 1;
    }
    std::printf("home: %s\n", home.c_str());
  }
  const bool fresh = home.empty();
  if (fresh) {
    char folder[] = "/tmp/quibcam-home-XXXXXX";
    if (!::mkdtemp(folder)) {
      std::fprintf(stderr, "%s: cannot make a home under /tmp\n", options.program.c_str());
      return 1;
    }
    home = folder;
  }
  AppAssemblyOptions assembly;
  assembly.homeRoot = home;
  assembly.idiom = options.idiom ? options.idiom : std::optional(foundation::Device::idiom());
  if (!options.realClock) {
    assembly.virtualClock = std::make_shared<foundation::VirtualClock>(1000);
    assembly.capturePacing = media::CapturePacing::Manual;
    assembly.clockDrainedVideoQueue = true;
  }
  auto launched = ApplicationRun::launch(std::move(assembly));
  if (!launched) {
    std::fprintf(stderr, "%s: %s\n", options.program.c_str(), launched.error().c_str());
    return 1;
  }
  const std::unique_ptr<ApplicationRun> run = launched.take();
  foundation::RunLoop& loop = foundation::RunLoop::main();
  // Read by the render control when the camera screen makes it, 2 s from now.
  if (options.filterIndex) foundation::UserDefaults::standard()->setInteger(kFilterIndexNumber, *options.filterIndex);

  // On the virtual clock the camera's frames come as the clock passes them; "Video Processing
  // Queue" draws them on the main loop's turns.
  const auto deliverDue = [&run, &loop, real = options.realClock] {
    catchUpWithTheRecording(*run, loop);
    if (real) return;
    if (const auto session = captureSessionOf(*run)) session->deliverDueSamples(false);
  };
  const auto pacer = options.realClock ? nullptr : loop.scheduleTimer(1.0 / 60, true, deliverDue);
  loop.runFor(0);  // the logo screen appears: the script starts here
  loop.runFor(options.startAt);

  AppEvents events(*run, loop);
  ScriptHost host;
  host.viewNamed = [&run](std::string_view name) -> std::shared_ptr<ui::View> {
    // The library's views while the camera screen shows it, the camera screen's outlets while it is
    // presented, the logo screen's before.
    if (const auto screen = run->cameraScreen()) {
      if (const auto library = std::dynamic_pointer_cast<KVideoManagerController>(screen->presentedViewController()))
        if (auto view = library->viewNamed(name)) return view;
      if (const auto picker =
              std::dynamic_pointer_cast<media::MediaPickerController>(screen->presentedViewController()))
        if (auto view = picker->viewNamed(name)) return view;
      // The preference panel's controls while it is open, the mail sheet's two buttons while it is up.
      if (const auto& panel = screen->m_KUserPreferenceView)
        if (auto view = panel->viewNamed(name)) return view;
      if (const auto mail = std::dynamic_pointer_cast<ui::MailComposeViewController>(screen->presentedViewController());
          mail && (name == "mailSend" || name == "mailCancel"))
        return name == "mailSend" ? mail->sendButton() : mail->cancelButton();
      const auto& outlets = cameraOutlets();
      const auto it = outlets.find(name);
      if (it != outlets.end()) return it->second(*screen);
      // The library screen's, while the camera screen presents it.
      const auto library = std::dynamic_pointer_cast<KVideoManagerController>(screen->presentedViewController());
      return library ? library->viewNamed(name) : nullptr;
    }
    const auto& logo = run->delegate()->mainViewController;
    if (name == "ui_imgviewLogo1") return logo->ui_imgviewLogo1.lock();
    if (name == "ui_imgviewLogo2") return logo->ui_imgviewLogo2.lock();
    return nullptr;
  };
  // What a step did is reported once the recording's threads have done their part of it.
  host.takeReport = [&events, &run, &loop] {
    catchUpWithTheRecording(*run, loop);
    return events.take();
  };
  host.tilt = [](double x, double y, double z) {
    const auto accelerometer = media::Accelerometer::sharedAccelerometer();
    accelerometer->hold(x, y, z);
    accelerometer->inject(x, y, z);
  };
  host.interrupt = [&run]() -> foundation::Status {
    const auto session = captureSessionOf(*run);
    if (!session) return foundation::Status::failure("no capture session to interrupt");
    session->simulateInterruption();
    return foundation::Status::success();
  };
  host.settle = [&deliverDue, &loop] {
    deliverDue();
    for (int turn = 0; turn < 1000 && loop.runOnce() > 0; ++turn) {
    }
  };
  host.shotScale = options.scale;
  host.calls = options.calls;
  if (!host.calls.count("await"))
    host.calls["await"] = [&host, &loop](const std::vector<std::string>& w, std::string& said) {
      return awaitView(host, loop, w, said);
    };
  host.takeReport();  // the state at the start is the baseline, not news
  int status = kScriptExitOk;
  {
    ScriptRunner runner(host);
    // The steps turn the main loop themselves: a worker's sync onto the video queue in between
    // (the stop's last-frame request, right after the tap) waits for the next turn.
    const foundation::RunLoop::TurnedHere turned(loop);
    if (const foundation::Status played = runner.run(script, options.outDir); !played) {
      std::fprintf(stderr, "%s: %s: %s\n", options.program.c_str(), options.scriptName.c_str(), played.error().c_str());
      status = kScriptExitError;
    }
  }
  if (pacer) pacer->invalidate();
  run->finish();
  const std::string last = events.take();
  if (!last.empty()) std::printf("end: %s\n", last.c_str());
  const fs::path movies = fs::path(foundation::AppHome::documentsPath()) / kCapturedMoviesFolder;
  for (const std::string& name : moviesInHome()) std::printf("movie: %s\n", (movies / name).c_str());
  printLibrary();
  std::fflush(stdout);
  if (fresh) {
    std::error_code error;
    fs::remove_all(home, error);
  }
  return status;
}
