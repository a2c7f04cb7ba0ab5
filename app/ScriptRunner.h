#pragma once

// Scripts of user actions, played on the interface on the main run loop's clock: the one
// headless driver (ui-snapshot, the recorder and the tests play their scripts through it).
//
//   auto script = Script::load("tools/scripts/widgets.txt");
//   if (!script) return fail(script.error());               // "widgets.txt:7: unknown step ..."
//   ScriptRunner runner({.viewNamed = lookup, .takeReport = report, .tilt = sink});
//   foundation::Status played = runner.run(*script, "out");  // "line 9: no view named ..."
//   return played ? kScriptExitOk : kScriptExitError;
//
// A script is text, a step a line, words separated by blanks; '#' starts a comment and blank
// lines are skipped. A TARGET is a view's name, which the host looks up (the centre of the
// view), "NAME@U,V" (the point at the fractions U and V of the view's width and height, so that
// "pager@0.25,0.5" is a quarter of the way across on any screen size), or a screen point "X,Y".
// Times are seconds of clock time: the virtual clock or the real one, as the host runs.
//
//   wait S                         lets S seconds pass
//   tap TARGET                     a finger down on the target, 0.05 s, up
//   doubletap TARGET               two taps kDoubleTapGap apart
//   twotap TARGET                  two fingers down together across the target, 0.05 s, up
//   hold TARGET [S]                a finger held still on the target for S seconds (1 unless
//                                  given), then up: a long press
//   press TARGET [S]               a finger down on the target and held: S seconds and up, or,
//                                  without S, until `release`
//   release                        lifts every held finger where it is
//   drag TARGET DX DY [S] [hold]   a finger from the target moved by (DX, DY) points
//   drag TARGET TARGET2 [S] [hold] a finger from one target to the other
//                                  A drag moves every 1/60 s for S seconds (0.3 unless given) and
//                                  lifts at the end, or with `hold` stays down until `release`.
//   tilt X Y Z                     an accelerometer reading in g, handed to the host
//   shot NAME (or screenshot NAME) writes OUTDIR/NAME.png, the screen as the interface draws it
//                                  (once the host has drawn what is due: the camera's frames)
//   home                           the home button: will resign active, did enter background
//   return                         back again: will enter foreground, did become active
//   orientation N                  the device held in orientation N (the platform's codes 1 to
//                                  6: 3 landscape left, 4 landscape right, ...)
//   shake                          a shake of the device at the key window: began, then ended
//   interrupt                      the capture session interrupted (another client took the
//                                  camera), handed to the host
//   type TEXT...                   the keyboard types the words (one blank between them) into
//                                  the field or text view being edited
//   key return|backspace           the keyboard's return or backspace key
//   follow NAME LINK TEXT...       the web view NAME follows its first link of that text, as a
//                                  tap on it would
//   submit NAME [INDEX] [F=V ...]  the web view NAME submits its form INDEX (0 unless given),
//                                  the fields F set to V
//   call NAME [WORDS...]           the host's check or action of that name (a test's look from
//                                  outside, such as a browser at the Wi-Fi address); its
//                                  failure stops the run
//
// Touch phases are spread over the clock as a finger would spread them, so recognisers see
// taps, drags and flicks; a step's clock time passes within the step. The runner prints a line
// per step: its line number, the clock time since the script began, the step, what it did (where
// the finger went, the file written) and what the host's widgets reported during it:
//   9 1.000 drag knob 0 -400 0.5 hold: 431.67,236 to 431.67,-164, held -> dial value 1.00
// Errors are values: a bad line stops loading and names its line; a step that cannot be played
// (an unknown view, a view off the screen, a shot that cannot be written) stops the run and
// names its line. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace ui {
class View;
}

// Exit codes of the programs that play scripts.
inline constexpr int kScriptExitOk = 0;
inline constexpr int kScriptExitError = 2;

// One step of a script, as read from its line.
struct ScriptStep {
  enum class Kind {
    Wait,
    Tap,
    DoubleTap,
    TwoFingerTap,
    Press,
    Release,
    Drag,
    Tilt,
    Shot,
    Home,
    Return,
    Orientation,
    Shake,
    Interrupt,
    Type,
    Key,
    Follow,
    Submit,
    Call
  };
  // Where a finger goes: a point of a named view (its centre unless `at` says otherwise), or a
  // screen point.
  struct Target {
    std::string view;             // empty for a screen point
    ui::Point point;              // the screen point
    std::optional<ui::Point> at;  // fractions of the view's bounds
  };

  int line = 0;
  Kind kind = Kind::Wait;
  std::string text;  // the step as written, without its comment
  double seconds = 0;
  bool timed = false;  // press: S given; release at once after it
  bool hold = false;   // drag: stays down at the end
  Target from;
  std::optional<Target> to;  // drag to a target; otherwise by `by`
  ui::Point by;
  double x = 0, y = 0, z = 0;                               // tilt
  std::string name;                                         // shot
  int orientation = 0;                                      // orientation
  std::string words;                                        // type: the text; key: the key; follow: the link's text
  size_t form = 0;                                          // submit
  std::vector<std::pair<std::string, std::string>> fields;  // submit
  std::vector<std::string> arguments;                       // call: the words after the name
};

class Script {
 public:
  // The steps of `text`; the first bad line fails with "<source>:<line>: <what is wrong>".
  static foundation::Result<Script> parse(std::string_view text, std::string_view source = "script");
  static foundation::Result<Script> load(const std::string& path);

  const std::vector<ScriptStep>& steps() const { return steps_; }

 private:
  std::vector<ScriptStep> steps_;
};

// What the runner needs of the program that plays a script. Every hook may be left empty.
struct ScriptHost {
  // The view of a name, or nullptr when there is none.
  std::function<std::shared_ptr<ui::View>(std::string_view name)> viewNamed;
  // What the widgets reported since it was last asked (delegate calls, values), or empty.
  std::function<std::string()> takeReport;
  // Takes an accelerometer reading in g; without it a tilt step is an error.
  std::function<void(double x, double y, double z)> tilt;
  // Interrupts the capture session; without it an interrupt step is an error.
  std::function<foundation::Status()> interrupt;
  // The host's named calls; an unknown name is an error. `said` is what the line tells.
  using Call = std::function<foundation::Status(const std::vector<std::string>& arguments, std::string& said)>;
  std::map<std::string, Call, std::less<>> calls;
  // Called before each shot, so that the picture holds what is due by now (the camera's frames
  // drawn); may be empty.
  std::function<void()> settle;
  // Each line the runner prints; stdout when empty.
  std::function<void(const std::string& line)> print;
  // Pixels per point of the shots; 0 takes the screen's.
  float shotScale = 0;
};

class ScriptRunner {
 public:
  static constexpr double kTapHold = 0.05;
  // Between the two taps of a double tap.
  static constexpr double kDoubleTapGap = 0.1;
  // A hold without its time: longer than a long press needs.
  static constexpr double kHoldSeconds = 1.0;
  // The two fingers of a two-finger tap, apart across the target.
  static constexpr float kTwoFingerSpread = 20;
  static constexpr double kDefaultDragSeconds = 0.3;
  static constexpr double kMoveInterval = 1.0 / 60;

  explicit ScriptRunner(ScriptHost host);
  // Lifts any finger a script left held.
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Plays the steps in order, shots into `outDir` (made when missing); stops at the first step
  // that fails, with "line <n>: <what went wrong>".
  foundation::Status run(const Script& script, const std::string& outDir);

 private:
  struct Fingers;

  foundation::Status play(const ScriptStep& step, const std::string& outDir, std::string& done);
  foundation::Result<ui::Point> locate(const ScriptStep::Target& target) const;
  void print(const std::string& line) const;

  ScriptHost host_;
  std::unique_ptr<Fingers> fingers_;
};
