// The application: reports what the build found (version, resources, the GL renderer), then
// launches the application with its delegate and turns the main run loop on the real clock
// until SIGINT or SIGTERM, which end the run as the platform's terminate does (the camera screen
// then finishes a running recording).
//
//   quibcam [--idiom phone|tablet] [--run-for S]
//
// --run-for ends the run by itself after S seconds, as a signal would (for trying it headless).
// Exit status: 0 after a clean end, 128 + the signal's number after a signal (as a shell reports
// it), 1 when the application cannot start (no GL, the home in use by another run), 2 for a bad
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "platform/gl/Context.h"
#include "shell/ApplicationRun.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: quibcam [--idiom phone|tablet] [--run-for SECONDS]\n");
  return 2;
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

}  // namespace

int main(int argc, char** argv) {
  // Before any thread is made, so that the signals reach only their watcher.
  foundation::TerminationSignals signals([](int) { foundation::RunLoop::main().stop(); });

  AppAssemblyOptions options;
  std::optional<double> runFor;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--idiom" && value && (std::strcmp(value, "phone") == 0 || std::strcmp(value, "tablet") == 0)) {
      options.idiom = std::strcmp(value, "phone") == 0 ? foundation::Idiom::Phone : foundation::Idiom::Tablet;
      ++i;
    } else if (arg == "--run-for" && value) {
      char* end = nullptr;
      const double seconds = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(seconds >= 0) || seconds > 1e7) return usage();
      runFor = seconds;
      ++i;
    } else {
      return usage();
    }
  }

  std::printf("quibcam %s\n", foundation::appVersion());
  std::printf("resources: %s\n", KAPP_DEFAULT_RESOURCES);
  if (!printGlFacts()) return 1;
  std::fflush(stdout);

  auto launched = ApplicationRun::launch(std::move(options));
  if (!launched) {
    std::fprintf(stderr, "quibcam: %s\n", launched.error().c_str());
    return 1;
  }
  const std::unique_ptr<ApplicationRun> run = launched.take();
  foundation::RunLoop& loop = foundation::RunLoop::main();
  if (runFor) loop.after(*runFor, [&loop] { loop.stop(); });
  loop.run();
  run->finish();
  foundation::UserDefaults::flushAll();
  if (const int number = signals.signalled()) {
    std::printf("quibcam: ended by signal %d\n", number);
    return 128 + number;
  }
  return 0;
}
