/*
 * Turns script text into a list of steps and plays them as touches, keys and host calls on the
 * main run loop. Reading comes first and checks the whole text, so a malformed line is reported
 * before anything is played. Playing takes the steps in order and looks up a view's name only when
 * its step comes, so an earlier step may bring that view on screen. Fingers left down by one step
 * are kept in the runner, and a later release, or the runner's end, lifts them. Failures travel
 * back as values, and the line number is added on the way out.
 */
#include "ScriptRunner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace {

using foundation::Result;
using foundation::Status;
using Kind = ScriptStep::Kind;

// The longest script line and step time accepted: a script is written by hand, and a typo must
// not hold the driver for a day.
constexpr size_t kMaxLineLength = 4096;
// Applies to each time word on its own, not to the whole script: 3600 is accepted, 3600.5 is not.
constexpr double kMaxSeconds = 3600;

// Splits on white space of any kind, so tabs and runs of blanks count as one gap and the carriage
// return of a CRLF line disappears. No word returned is empty.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole word has to be a finite number: "5s" fails because strtod stops before its end, and
// "inf", "nan" and an overflowing "1e999" fail the finite test. The empty word is refused first,
// since strtod would stop at its end and it would pass as 0.
std::optional<double> number(const std::string& word) {
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits at the first comma. "1,2,3" is refused because "2,3" is no number, and "10," because its
// second half is empty.
std::optional<ui::Point> point(const std::string& word) {
  const size_t comma = word.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto x = number(word.substr(0, comma)), y = number(word.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return ui::Point{static_cast<float>(*x), static_cast<float>(*y)};
}

// A view's name, NAME@U,V or X,Y; nullopt for a word that is none of them.
std::optional<ScriptStep::Target> target(const std::string& word) {
  if (word.empty() || word == "hold" || number(word)) return std::nullopt;
  if (auto p = point(word)) return ScriptStep::Target{{}, *p, std::nullopt};
  const size_t at = word.find('@');
  if (at == std::string::npos) {
    // A comma without '@' is a mistyped point such as "10,x"; refusing it here reports it at
    // loading instead of as an unknown view during play.
    if (word.find(',') != std::string::npos) return std::nullopt;
    return ScriptStep::Target{word, {}, std::nullopt};
  }
  const auto fractions = point(word.substr(at + 1));
  if (at == 0 || !fractions) return std::nullopt;
  return ScriptStep::Target{word.substr(0, at), {}, fractions};
}

// Without a slash or a leading dot the name cannot lead out of the output folder. The extension is
// added when the shot is written, so the name is given without it.
bool isShotName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' ||
           ch == '.';
  });
}

// The words from `first` on, one blank between them.
std::string joined(const std::vector<std::string>& w, size_t first) {
  // The gaps of the original line are already gone by now. From {"type", "a", "b"} with first = 1
  // it makes "a b"; a `first` past the end gives an empty string.
  std::string out;
  for (size_t i = first; i < w.size(); ++i) out += (out.empty() ? "" : " ") + w[i];
  return out;
}

// Six significant digits with trailing zeros dropped: 236.0 reads "236".
std::string describe(ui::Point p) { return fmt::format("{:g},{:g}", p.x, p.y); }

// Reads one step from its words; an empty string on success, else what is wrong.
std::string readStep(const std::vector<std::string>& w, ScriptStep& step) {
  // Needs at least one word; parse() skips empty lines before it calls this. A step that fails may
  // be half filled, and the caller drops it.
  const std::string& verb = w[0];
  const size_t n = w.size();
  // Writes `out` only on success, so a default put there beforehand stands until a valid time
  // replaces it. Zero is allowed.
  auto seconds = [&](const std::string& word, double& out) -> bool {
    const auto v = number(word);
    if (!v || *v < 0 || *v > kMaxSeconds) return false;
    out = *v;
    return true;
  };
  if (verb == "wait") {
    step.kind = Kind::Wait;
    if (n != 2 || !seconds(w[1], step.seconds)) return "wait takes a number of seconds: wait S";
  } else if (verb == "tap") {
    step.kind = Kind::Tap;
    // The count is tested before the word is read, so a missing word yields an empty target and
    // the usage message, not a read past the end.
    const auto t = n == 2 ? target(w[1]) : std::nullopt;
    if (!t) return "tap takes a view name or a point: tap NAME, tap NAME@U,V, tap X,Y";
    step.from = *t;
  } else if (verb == "doubletap" || verb == "twotap") {
    step.kind = verb == "doubletap" ? Kind::DoubleTap : Kind::TwoFingerTap;
    const auto t = n == 2 ? target(w[1]) : std::nullopt;
    if (!t) return verb + " takes a view name or a point: " + verb + " NAME, " + verb + " NAME@U,V, " + verb + " X,Y";
    step.from = *t;
  } else if (verb == "hold") {
    step.kind = Kind::Press;
    const auto t = n == 2 || n == 3 ? target(w[1]) : std::nullopt;
    if (!t) return "hold takes a view name or a point and the seconds held: hold NAME [S]";
    step.from = *t;
    // A hold becomes a timed press, so play() needs no case for it. The default goes in first and
    // a third word replaces it.
    step.timed = true;
    step.seconds = ScriptRunner::kHoldSeconds;
    if (n == 3 && !seconds(w[2], step.seconds)) return "hold lasts a number of seconds: hold NAME [S]";
  } else if (verb == "press") {
    step.kind = Kind::Press;
    const auto t = n == 2 || n == 3 ? target(w[1]) : std::nullopt;
    if (!t) return "press takes a view name or a point and the seconds held: press NAME [S]";
    step.from = *t;
    // Without a time the finger stays down after the step, until a release.
    step.timed = n == 3;
    if (step.timed && !seconds(w[2], step.seconds)) return "press holds for a number of seconds: press NAME [S]";
  } else if (verb == "release") {
    step.kind = Kind::Release;
    if (n != 1) return "release takes nothing";
  } else if (verb == "drag") {
    step.kind = Kind::Drag;
    // Index of the first word not yet used; each optional part moves it on, and it has to reach
    // the end exactly.
    size_t rest = 0;
    const auto from = n >= 3 ? target(w[1]) : std::nullopt;
    // The shift is tried first. "drag knob 0 -400 0.5 hold" has six words: the shift takes words 2
    // and 3, rest becomes 4, the time makes it 5 and hold makes it 6, the end. "drag knob 5" fits
    // neither form, since a single number is no target.
    if (from && n >= 4 && number(w[2]) && number(w[3])) {
      step.from = *from;
      step.by = {static_cast<float>(*number(w[2])), static_cast<float>(*number(w[3]))};
      rest = 4;
    } else if (from && target(w[2])) {
      step.from = *from;
      step.to = target(w[2]);
      rest = 3;
    } else {
      return "drag takes a target and a shift or two targets: drag TARGET DX DY [S] [hold], drag TARGET TARGET2 [S] "
             "[hold]";
    }
    step.seconds = ScriptRunner::kDefaultDragSeconds;
    // The time has to come before "hold". In "drag a b hold 0.5" the time is left over and
    // reported as unexpected.
    if (rest < n && w[rest] != "hold") {
      // Zero passes the shared time check but not this one: a drag's time is divided among its
      // moves.
      if (!seconds(w[rest], step.seconds) || step.seconds <= 0) return "a drag lasts a positive number of seconds";
      ++rest;
    }
    if (rest < n && w[rest] == "hold") {
      step.hold = true;
      ++rest;
    }
    if (rest != n) return "unexpected \"" + w[rest] + "\" after the drag";
  } else if (verb == "tilt") {
    step.kind = Kind::Tilt;
    const auto x = n == 4 ? number(w[1]) : std::nullopt, y = n == 4 ? number(w[2]) : std::nullopt,
               z = n == 4 ? number(w[3]) : std::nullopt;
    if (!x || !y || !z) return "tilt takes three numbers in g: tilt X Y Z";
    step.x = *x, step.y = *y, step.z = *z;
  } else if (verb == "shot" || verb == "screenshot") {
    step.kind = Kind::Shot;
    // Both spellings give the same kind, so parse() also catches a name used once with each.
    if (n != 2 || !isShotName(w[1]))
      return "shot takes a file name without folders (letters, digits, '_', '-', '.'): shot NAME";
    step.name = w[1];
  } else if (verb == "home" || verb == "return" || verb == "shake" || verb == "interrupt") {
    step.kind = verb == "home"     ? Kind::Home
                : verb == "return" ? Kind::Return
                : verb == "shake"  ? Kind::Shake
                                   : Kind::Interrupt;
    if (n != 1) return verb + " takes nothing";
  } else if (verb == "orientation") {
    step.kind = Kind::Orientation;
    const auto v = n == 2 ? number(w[1]) : std::nullopt;
    // Fractions such as 2.5 are refused before the cast, which would silently cut them to 2.
    if (!v || *v != std::floor(*v) || *v < media::kDeviceOrientationPortrait || *v > media::kDeviceOrientationFaceDown)
      return "orientation takes a device orientation from 1 to 6: orientation N";
    step.orientation = static_cast<int>(*v);
  } else if (verb == "type") {
    step.kind = Kind::Type;
    if (n < 2) return "type takes the text to type: type TEXT";
    step.words = joined(w, 1);
  } else if (verb == "key") {
    step.kind = Kind::Key;
    if (n != 2 || (w[1] != "return" && w[1] != "backspace")) return "key takes return or backspace: key return";
    step.words = w[1];
  } else if (verb == "follow") {
    step.kind = Kind::Follow;
    if (n < 3 || !target(w[1]) || !target(w[1])->view.size())
      return "follow takes a web view and a link's text: follow NAME LINK TEXT";
    step.from = *target(w[1]);
    step.words = joined(w, 2);
  } else if (verb == "submit") {
    step.kind = Kind::Submit;
    // The form belongs to the web view as a whole, so a screen point or a view with fractions is
    // refused.
    if (n < 2 || !target(w[1]) || target(w[1])->view.empty() || target(w[1])->at)
      return "submit takes a web view: submit NAME [INDEX] [FIELD=VALUE ...]";
    step.from = *target(w[1]);
    size_t next = 2;
    // A third word without '=' is the form's index, otherwise the fields begin there and the index
    // stays 0. "submit page 1 user=ann" gives form 1 with one field; "submit page user=ann" gives
    // form 0 with the same field.
    if (next < n && w[next].find('=') == std::string::npos) {
      const auto index = number(w[next]);
      // Tested before the cast, since a negative number has no meaning as a size_t.
      if (!index || *index < 0 || *index != std::floor(*index) || *index > 1000)
        return "submit's form index is a whole number: submit NAME [INDEX] [FIELD=VALUE ...]";
      step.form = static_cast<size_t>(*index);
      ++next;
    }
    for (; next < n; ++next) {
      // Splits at the first '=', so "q=a=b" sets q to "a=b" and "q=" sets it to nothing. A value
      // cannot hold blanks, because the line is already split at them.
      const size_t equals = w[next].find('=');
      if (equals == std::string::npos || equals == 0) return "submit's fields are FIELD=VALUE: \"" + w[next] + "\"";
      step.fields.emplace_back(w[next].substr(0, equals), w[next].substr(equals + 1));
    }
  } else if (verb == "call") {
    step.kind = Kind::Call;
    if (n < 2) return "call takes the name of the host's call: call NAME [WORDS...]";
    step.name = w[1];
    // With no words after the name the range is empty. Whether the host knows the name is found
    // out only during play.
    step.arguments.assign(w.begin() + 2, w.end());
  } else {
    return "unknown step \"" + verb +
           "\" (wait, tap, doubletap, twotap, hold, press, release, drag, tilt, shot, screenshot, home, return, "
           "orientation, shake, interrupt, type, key, follow, submit, call)";
  }
  return {};
}

}  // namespace

// ---- reading ----

Result<Script> Script::parse(std::string_view text, std::string_view source) {
  Script script;
  // Names used so far in this script, compared exactly, so upper and lower case differ.
  std::set<std::string> shots;
  int lineNumber = 0;
  size_t start = 0;
  // The "<=" gives text that ends in a newline one last empty line, which is skipped. For "wait
  // 1\n", 7 characters long, start goes 0, 7, 8 and the loop ends. Empty text makes one pass and
  // yields a script without steps.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    auto fail = [&](const std::string& what) {
      return Result<Script>::failure(fmt::format("{}:{}: {}", source, lineNumber, what));
    };
    // Measured in bytes before the comment is cut off, so a long comment counts too.
    if (line.size() > kMaxLineLength) return fail("line too long");
    // A '#' starts a comment even inside a word: "type a#b" types only "a".
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    ScriptStep step;
    step.line = lineNumber;
    // Rebuilt from the words, so the printed line shows single blanks whatever the spacing in the
    // script.
    for (const auto& word : w) step.text += (step.text.empty() ? "" : " ") + word;
    if (std::string wrong = readStep(w, step); !wrong.empty()) return fail(wrong);
    if (step.kind == Kind::Shot && !shots.insert(step.name).second)
      return fail("a second shot named \"" + step.name + "\" would overwrite the first");
    script.steps_.push_back(std::move(step));
  }
  return script;
}

// The path also serves as the source name in parse errors. An empty file loads as a script without
// steps.
Result<Script> Script::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<Script>::failure("cannot read the script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), path);
}

// ---- playing ----

struct ScriptRunner::Fingers {
  ui::TouchScript touches;
  // Fingers left down by an untimed press or a drag with hold, in that order. They outlast the
  // step, and also a run() that fails.
  std::vector<int> held;
  // Counts up and is not reset, so a new finger cannot take the number of one still held.
  int next = 1;
};

ScriptRunner::ScriptRunner(ScriptHost host) : host_(std::move(host)), fingers_(std::make_unique<Fingers>()) {}

// Defined here because destroying the unique_ptr needs the complete Fingers type, which the header
// only declares.
ScriptRunner::~ScriptRunner() {
  for (int finger : fingers_->held) fingers_->touches.up(finger);
}

void ScriptRunner::print(const std::string& line) const {
  if (host_.print) {
    host_.print(line);
  } else {
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so that a reader of a pipe sees each step as it finishes.
    std::fflush(stdout);
  }
}

// An empty view name marks a screen point, which is returned as it is. Without a lookup hook each
// named view counts as unknown.
Result<ui::Point> ScriptRunner::locate(const ScriptStep::Target& t) const {
  if (t.view.empty()) return t.point;
  const std::shared_ptr<ui::View> view = host_.viewNamed ? host_.viewNamed(t.view) : nullptr;
  if (!view) return Result<ui::Point>::failure("no view named \"" + t.view + "\"");
  if (!view->window()) return Result<ui::Point>::failure("the view \"" + t.view + "\" is not on the screen");
  // The bounds' origin is added because it need not be zero, for instance in a scrolled view. With
  // bounds at 0,0 of 200 by 100, "@0.25,0.5" is 50,50 in the view's own coordinates, which
  // TouchScript::in then takes together with the view.
  const ui::Rect b = view->bounds();
  const ui::Point at = t.at.value_or(ui::Point{0.5f, 0.5f});
  return ui::TouchScript::in(*view, {b.origin.x + b.size.width * at.x, b.origin.y + b.size.height * at.y});
}

Status ScriptRunner::run(const Script& script, const std::string& outDir) {
  const double start = foundation::Clock::current()->now();
  for (const ScriptStep& step : script.steps()) {
    std::string done;
    const Status played = play(step, outDir, done);
    // A failing step prints no line and its report is not fetched; the lines of the steps before
    // it are already out.
    if (!played) return Status::failure(fmt::format("line {}: {}", step.line, played.error()));
    std::string line = fmt::format("{} {:.3f} {}", step.line, foundation::Clock::current()->now() - start, step.text);
    if (!done.empty()) line += ": " + done;
    // Asked once after each played step, so what it returns belongs to that step's line.
    const std::string report = host_.takeReport ? host_.takeReport() : std::string();
    if (!report.empty()) line += " -> " + report;
    print(line);
  }
  return Status::success();
}

// Targets are located before a finger goes down, so an unknown view leaves no new finger on the
// screen. `done` receives the text that run() puts after the step.
Status ScriptRunner::play(const ScriptStep& step, const std::string& outDir, std::string& done) {
  foundation::RunLoop& loop = foundation::RunLoop::main();
  ui::TouchScript& touches = fingers_->touches;
  switch (step.kind) {
    case Kind::Wait:
      // Runs the main loop for that time, so timers and other work due within it happen during the
      // step.
      loop.runFor(step.seconds);
      return Status::success();

    case Kind::Tap:
    case Kind::Press: {
      const auto at = locate(step.from);
      if (!at) return Status::failure(at.error());
      const int finger = fingers_->next++;
      touches.down(finger, *at);
      done = "at " + describe(*at);
      // Leaves before the finger is lifted and keeps its number, which is what release needs to
      // lift it.
      if (step.kind == Kind::Press && !step.timed) {
        fingers_->held.push_back(finger);
        done += ", held";
        return Status::success();
      }
      touches.wait(step.kind == Kind::Tap ? kTapHold : step.seconds).up(finger);
      return Status::success();
    }

    case Kind::DoubleTap: {
      const auto at = locate(step.from);
      if (!at) return Status::failure(at.error());
      // The second finger goes down 0.15 s after the first, the tap's 0.05 s plus the gap of 0.1
      // s, and the step lasts 0.2 s in all.
      touches.tap(*at, kTapHold).wait(kDoubleTapGap).tap(*at, kTapHold);
      done = "at " + describe(*at);
      return Status::success();
    }

    case Kind::TwoFingerTap: {
      const auto at = locate(step.from);
      if (!at) return Status::failure(at.error());
      // Half the spread to each side at the same height: a target at 100,50 puts the fingers at
      // 90,50 and 110,50.
      const ui::Point a{at->x - kTwoFingerSpread / 2, at->y}, b{at->x + kTwoFingerSpread / 2, at->y};
      touches.tap({a, b}, kTapHold);
      done = "at " + describe(a) + " and " + describe(b);
      return Status::success();
    }

    case Kind::Release: {
      if (fingers_->held.empty()) return Status::failure("release with no finger held");
      for (int finger : fingers_->held) touches.up(finger);
      done = fmt::format("{} finger{} lifted", fingers_->held.size(), fingers_->held.size() == 1 ? "" : "s");
      // Cleared only after the message has used the count. Without it the next release or the
      // destructor would lift the same fingers again.
      fingers_->held.clear();
      return Status::success();
    }

    case Kind::Drag: {
      const auto from = locate(step.from);
      if (!from) return Status::failure(from.error());
      ui::Point to = *from + step.by;
      if (step.to) {
        const auto end = locate(*step.to);
        if (!end) return Status::failure(end.error());
        to = *end;
      }
      const int finger = fingers_->next++;
      // A drag of 0.3 s makes 18 moves. The 1e-9 keeps a quotient a hair above 18 from rounding up
      // to 19, and max() gives a very short drag the one move that the divisions below need.
      const int moves = std::max(1, static_cast<int>(std::ceil(step.seconds / kMoveInterval - 1e-9)));
      touches.down(finger, *from);
      for (int i = 1; i <= moves; ++i) {
        // The time is divided evenly, so the moves add up to the drag's seconds even when those
        // are no multiple of 1/60: 0.31 s makes 19 moves of about 0.0163 s.
        touches.wait(step.seconds / moves);
        // Each position is worked out from the start rather than from the last one, so rounding
        // does not pile up and the last move, with fraction 1, reaches the end point.
        touches.move(finger, *from + (to - *from) * (static_cast<float>(i) / static_cast<float>(moves)));
      }
      done = describe(*from) + " to " + describe(to);
      if (step.hold) {
        fingers_->held.push_back(finger);
        done += ", held";
      } else {
        touches.up(finger);
      }
      return Status::success();
    }

    case Kind::Tilt:
      if (!host_.tilt) return Status::failure("this screen has no accelerometer to tilt");
      host_.tilt(step.x, step.y, step.z);
      return Status::success();

    case Kind::Home:
    case Kind::Return: {
      ui::Application& application = ui::Application::shared();
      const bool home = step.kind == Kind::Home;
      // Home is accepted only from the active state and return only from the background, so steps
      // out of order stop the run with the state they needed.
      if (home ? application.state() != ui::ApplicationState::Active
               : application.state() != ui::ApplicationState::Background)
        return Status::failure(home ? "home needs the application active"
                                    : "return needs the application in the background");
      if (home)
        application.pressHomeButton();
      else
        application.returnToForeground();
      return Status::success();
    }

    case Kind::Orientation:
      media::DeviceOrientation::set(step.orientation);
      return Status::success();

    case Kind::Shake:
      if (!ui::Application::shared().keyWindow()) return Status::failure("no key window to shake");
      ui::Application::shared().shake();
      return Status::success();

    case Kind::Interrupt:
      if (!host_.interrupt) return Status::failure("this screen has no capture session to interrupt");
      return host_.interrupt();

    case Kind::Type:
      // Asked first, so that a missing field and a field that refuses the text give different
      // messages.
      if (!ui::Keyboard::isVisible()) return Status::failure("no field is being edited to type into");
      if (!ui::Keyboard::type(step.words)) return Status::failure("the field refused \"" + step.words + "\"");
      return Status::success();

    case Kind::Key: {
      if (!ui::Keyboard::isVisible()) return Status::failure("no field is being edited for the key");
      const bool taken = step.words == "return" ? ui::Keyboard::pressReturn() : ui::Keyboard::deleteBackward();
      // A refused key does not stop the run, unlike refused text; the step's line just says so.
      if (!taken) done = "refused";
      return Status::success();
    }

    case Kind::Follow:
    case Kind::Submit: {
      const std::shared_ptr<ui::View> view = host_.viewNamed ? host_.viewNamed(step.from.view) : nullptr;
      // The cast gives null for a missing view and for a view of another kind, so both end in the
      // same message.
      const auto web = std::dynamic_pointer_cast<ui::WebView>(view);
      if (!web) return Status::failure("no web view named \"" + step.from.view + "\"");
      if (!web->window()) return Status::failure("the web view \"" + step.from.view + "\" is not on the screen");
      if (step.kind == Kind::Follow) {
        if (!web->followLink(step.words))
          return Status::failure("the page \"" + web->pageTitle() + "\" has no link \"" + step.words + "\"");
      } else if (!web->submitForm(step.form, step.fields)) {
        return Status::failure(fmt::format("the page \"{}\" has no form {}", web->pageTitle(), step.form));
      }
      // The address without its query, which may carry a site's codes.
      if (web->request()) done = "to " + web->request()->url.substr(0, web->request()->url.find('?'));
      return Status::success();
    }

    case Kind::Call: {
      const auto call = host_.calls.find(step.name);
      if (call == host_.calls.end()) return Status::failure("the host has no call named \"" + step.name + "\"");
      // The host's call writes its own text into `done`, and its failure is passed on unchanged.
      return call->second(step.arguments, done);
    }

    case Kind::Shot: {
      // Has to come before the drawing, or the picture could miss frames that are already due.
      if (host_.settle) host_.settle();
      std::error_code error;
      // The error is not read here: a folder that could not be made shows up as a failed write
      // below. An empty `outDir` means the current directory.
      std::filesystem::create_directories(outDir.empty() ? "." : outDir, error);
      const std::string path = (std::filesystem::path(outDir.empty() ? "." : outDir) / (step.name + ".png")).string();
      const std::shared_ptr<ui::Image> picture = ui::Renderer::renderScreen(host_.shotScale);
      // No picture and an empty encoding end in the same failure, so past that check `picture` is
      // not null and its size can be read.
      const std::vector<uint8_t> png = picture ? picture->pngData() : std::vector<uint8_t>();
      if (png.empty()) return Status::failure("cannot draw the screen for " + path);
      // The view only points into `png`, which has to live until the write returns.
      const Status written = foundation::writeFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      if (!written) return Status::failure("cannot write " + path + ": " + written.error());
      done = fmt::format("{}, {} x {}", path, picture->pixelWidth(), picture->pixelHeight());
      return Status::success();
    }
  }
  // Each listed kind returns from its own case, so only a kind added without one gets here.
  return Status::failure("unknown step");
}
