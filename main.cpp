// The application. Reports what the build found (version, resources, the GL renderer), then
// launches the application with its delegate and turns the main run loop on the real clock: in a
// desktop window where a display exists (see platform/ui/DesktopWindow.h for the mouse and keys),
// else without one, until the window is closed, SIGINT or SIGTERM, which end the run as the
// platform's terminate does (the camera screen then finishes a running recording).
//
//   quibcam [--idiom phone|tablet] [--run-for S] [--no-window] [--headless-if-no-display [--filter N]]
//   quibcam --headless [--idiom phone|tablet] [--script FILE] [--home DIR] [--out DIR]
//           [--real-clock] [--filter N]
//
// --run-for ends the run by itself after S seconds, as a signal would. --no-window runs without
// a window even where a display exists.
//
// --headless plays a script of user actions on the application (the headless driver, see
// shell/HeadlessDriver.h and app/ScriptRunner.h for the format), on the virtual clock unless
// --real-clock, in a new home "quibcam-home" (or "quibcam-home-2", ...) in the current folder
// unless --home, with its shots in --out (default "quibcam-shots"). Without --script it plays the
// built-in one: the camera screen, a 5-second recording through the record button, a shot of the
// screen; --filter starts the camera screen on that filter. --headless-if-no-display does that
// where no window can open (`make run`).
//
// Exit status: 0 after a clean end, 128 + the signal's number after a signal (as a shell reports
// it), 1 when the application cannot start (no GL, the home in use by another run), 2 for a bad
// command line or a script that fails (its line is named).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/ScriptRunner.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "platform/gl/Context.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/SdlMicrophone.h"
#include "platform/media/SoundOutput.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "shell/ApplicationRun.h"
#include "shell/HeadlessDriver.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: quibcam [--idiom phone|tablet] [--run-for SECONDS] [--no-window] [--headless-if-no-display "
               "[--filter N]]\n"
               "       quibcam --headless [--idiom phone|tablet] [--script FILE] [--home DIR] [--out DIR] "
               "[--real-clock] [--filter N]\n");
  return kScriptExitError;
}

// The renderer and version of a context made for asking, current on this thread for the
// question only.
bool printGlFacts() {
  const auto context = gl::Context::create();
  if (!context || !context->makeCurrent()) {
    std::printf("GL: unavailable (%s)\n", gl::Display::lastError().c_str());
    return false;
  }
  std::printf("GL renderer: %s\nGL version: %s\n", context->renderer().c_str(), context->version().c_str());
  gl::Context::clearCurrent();
  return true;
}

std::optional<double> number(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

struct Options {
  AppAssemblyOptions assembly;
  std::optional<double> runFor;
  bool noWindow = false;
  bool headless = false;
  bool headlessIfNoDisplay = false;
  bool realClock = false;
  std::optional<int> filter;
  std::string script, home, out = "quibcam-shots";
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const bool takesValue = arg == "--idiom" || arg == "--run-for" || arg == "--filter" || arg == "--script" ||
                            arg == "--home" || arg == "--out";
    if (takesValue && !value) return std::nullopt;
    if (takesValue) ++i;
    if (arg == "--idiom") {
      if (std::strcmp(value, "phone") != 0 && std::strcmp(value, "tablet") != 0) return std::nullopt;
      o.assembly.idiom = std::strcmp(value, "phone") == 0 ? foundation::Idiom::Phone : foundation::Idiom::Tablet;
    } else if (arg == "--run-for") {
      const auto seconds = number(value);
      if (!seconds || !(*seconds >= 0) || *seconds > 1e7) return std::nullopt;
      o.runFor = *seconds;
    } else if (arg == "--filter") {
      const auto index = number(value);
      if (!index || *index != static_cast<int>(*index) || *index < 0 || *index > 1000) return std::nullopt;
      o.filter = static_cast<int>(*index);
    } else if (arg == "--script") {
      o.script = value;
    } else if (arg == "--home") {
      o.home = value;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--no-window") {
      o.noWindow = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--headless-if-no-display") {
      o.headlessIfNoDisplay = true;
    } else if (arg == "--real-clock") {
      o.realClock = true;
    } else {
      return std::nullopt;
    }
  }
  // The driver's options belong to the driver.
  const bool driverOnly = !o.script.empty() || !o.home.empty() || o.realClock || o.out != "quibcam-shots";
  if (o.headless && (o.runFor || o.noWindow || o.headlessIfNoDisplay)) return std::nullopt;
  if (!o.headless && driverOnly) return std::nullopt;
  if (!o.headless && !o.headlessIfNoDisplay && o.filter) return std::nullopt;
  return o;
}

int runHeadless(const Options& o) {
  foundation::Result<Script> script =
      o.script.empty() ? Script::parse(builtInRecordingScript(), "built-in script") : Script::load(o.script);
  if (!script) {
    std::fprintf(stderr, "quibcam: %s\n", script.error().c_str());
    return kScriptExitError;
  }
  HeadlessDriverOptions driver;
  driver.home = o.home;
  if (o.home.empty()) driver.newHomeIn = ".";
  driver.idiom = o.assembly.idiom;
  driver.realClock = o.realClock;
  driver.outDir = o.out;
  driver.filterIndex = o.filter;
  driver.scriptName = o.script.empty() ? "built-in script" : o.script;
  return runHeadlessDriver(driver, *script);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread is made, so that the signals reach only their watcher.
  foundation::TerminationSignals signals([](int) { foundation::RunLoop::main().stop(); });

  std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) return usage();
  Options& options = *parsed;
  const bool windowed = !options.headless && !options.noWindow && ui::DesktopWindow::displayAvailable();
  if (options.headless || (options.headlessIfNoDisplay && !windowed)) return runHeadless(options);

  std::printf("quibcam %s\n", foundation::appVersion());
  std::printf("resources: %s\n", KAPP_DEFAULT_RESOURCES);
  if (!printGlFacts()) return 1;
  // With the window, the machine's own microphone is the default where it has one.
  const char* microphone = std::getenv("KAPP_MICROPHONE");
  if (windowed && (!microphone || !*microphone) && !media::SdlMicrophoneSource::deviceNames().empty()) {
    const char* camera = std::getenv("KAPP_CAMERA");
    options.assembly.captureDevices = AppAssemblyOptions::CaptureDevices{camera ? camera : "", "device"};
    std::printf("microphone: the machine's capture device\n");
  }
  std::fflush(stdout);

  auto launched = ApplicationRun::launch(std::move(options.assembly));
  if (!launched) {
    std::fprintf(stderr, "quibcam: %s\n", launched.error().c_str());
    return 1;
  }
  const std::unique_ptr<ApplicationRun> run = launched.take();
  foundation::RunLoop& loop = foundation::RunLoop::main();
  if (options.runFor) loop.after(*options.runFor, [&loop] { loop.stop(); });
  // Read by the render control when the camera screen makes it, 2 s from now.
  if (options.filter) foundation::UserDefaults::standard()->setInteger(kFilterIndexNumber, *options.filter);

  std::unique_ptr<ui::DesktopWindow> window;
  std::shared_ptr<foundation::Timer> frames;
  if (windowed) {
    ui::DesktopWindow::Options look;
    look.orientation = {&media::DeviceOrientation::current, &media::DeviceOrientation::set};
    auto opened = ui::DesktopWindow::open(look);
    if (!opened) {
      std::fprintf(stderr, "quibcam: %s\n", opened.error().c_str());
      return 1;
    }
    window = opened.take();
    ui::Application::shared().setURLOpener(ui::kDesktopURLOpener);
    // The players play aloud where the machine has an output device.
    if (media::SoundOutput::start()) std::printf("sound: the machine's output device\n");
    std::printf("window: %d x %d pixels\n", window->pixelWidth(), window->pixelHeight());
    std::fflush(stdout);
    // A display frame: the window's events, then a picture if the screen changed. A closed window
    // sends the application to the background first (a recording is paused and finished there,
    // as when the user leaves it), then the run ends.
    frames = loop.scheduleTimer(1.0 / 60, true, [&window, &loop] {
      window->frame();
      if (!window->closeRequested()) return;
      ui::Application::shared().pressHomeButton();
      loop.stop();
    });
  }
  loop.run();
  if (frames) frames->invalidate();
  run->finish();
  media::SoundOutput::stop();
  window.reset();
  foundation::UserDefaults::flushAll();
  if (const int number = signals.signalled()) {
    std::printf("quibcam: ended by signal %d\n", number);
    return 128 + number;
  }
  return 0;
}
