#pragma once

// The headless driver: the application launched from its delegate as the process entry does,
// with the platform's capture devices (the synthetic camera and microphone unless KAPP_CAMERA or
// KAPP_MICROPHONE say otherwise) in a home of its own, and a script of user actions
// (app/ScriptRunner.h) played on its screens. `quibcam --headless --script FILE` and
// `ui-snapshot --app` are its two fronts.
//
// Scripts name the outlets of the camera screen while it is presented ("ui_btRecord",
// "ui_btInfo", ...), the library's views while the camera screen shows it (its viewNamed), and
// the logo screen's outlets before ("ui_imgviewLogo1", "ui_imgviewLogo2"). Each
// step's line tells what the application did during it: its lifecycle moves, shakes, the capture
// session's notifications, the recording's state ("recording", "paused", "not recording"), each
// movie that appears and each that is finished with its length, whether the camera screen draws
// frames, and each alert shown ("alert TITLE: MESSAGE"). At the end the application terminates as
// on a signal (a running recording is finished), and the driver prints "movie: PATH" for each
// movie the run left in the home and "library: N records" with a line per record of the library's
// store.
//
// On the virtual clock (the default) the camera delivers its frames as the clock passes them;
// before each frame, each shot and each step's report the sound and movie-writing threads finish
// what they were handed, and every shot is taken once the frames due by then are drawn, so a run,
// recordings included, gives the same pictures and lines every time. On the real clock the
// devices run on their own threads and waits are real seconds.
//
// Exit status: kScriptExitOk when every step played, kScriptExitError (2) when a step failed (the
// line is named), 1 when the application cannot start. Main thread only, once per process.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/ScriptRunner.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"

struct HeadlessDriverOptions {
  // The application home. Empty: a new one in `newHomeIn` ("quibcam-home", else "quibcam-home-2",
  // ...), kept; without that, a fresh folder under /tmp, removed at the end.
  std::string home;
  std::string newHomeIn;
  std::optional<foundation::Idiom> idiom;
  bool realClock = false;
  // Seconds the clock runs after the logo screen appears, before the first step.
  double startAt = 0;
  // Pixels per point of the shots; 0 takes the screen's.
  float scale = 0;
  // Where shots go.
  std::string outDir = ".";
  // The filter index the camera screen starts with (its saved choice), where given.
  std::optional<int> filterIndex;
  // How the program's error lines begin ("quibcam", "ui-snapshot") and the script's name in them.
  std::string program = "quibcam";
  std::string scriptName = "script";
  // The embedding program's calls for the script's `call` steps (none for the two fronts).
  std::map<std::string, ScriptHost::Call, std::less<>> calls;
};

int runHeadlessDriver(const HeadlessDriverOptions& options, const Script& script);

// Turns `loop` for at most `seconds` of real time until `ready()` holds, the clock moving along
// with real time, so that what a network or a thread brings in real time arrives whatever the
// script's clock (the `call await` of the scripts, and the checks of programs that embed the
// driver). Returns the real seconds it took, or nullopt when it did not come.
std::optional<double> awaitInRealTime(foundation::RunLoop& loop, const std::function<bool()>& ready, double seconds);

// The script that `make run` plays where there is no display: the start, the tutorial pager
// swiped away on a first launch, 5 seconds of recording through the record button, and a shot of
// the camera screen ("camera_screen.png").
const char* builtInRecordingScript();
