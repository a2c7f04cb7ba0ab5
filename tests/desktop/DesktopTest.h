#pragma once

// What the tests of the application as a program share: its path, a folder of the test's own,
// the headless driver run to its end, and the movies and library records a run left in a home.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace desktoptest {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The environment every run of the program gets: the synthetic devices, no sound hardware.
inline std::vector<std::string> quietEnvironment() {
  return {"KAPP_CAMERA=synthetic", "KAPP_MICROPHONE=synthetic", "SDL_AUDIODRIVER=dummy",
          "DISPLAY=", "WAYLAND_DISPLAY="};
}

class DesktopTest : public testsupport::TempHomeTest {
 protected:
  // quibcam with `arguments`, run to its end.
  testsupport::ProgramResult quibcam(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    std::vector<std::string> env = quietEnvironment();
    env.insert(env.end(), environment.begin(), environment.end());
    return testsupport::runProgram({KAPP_QUIBCAM, std::move(arguments), std::move(env), home_.path()});
  }

  // Writes a script into the test's folder and answers its path.
  std::string script(const std::string& name, const std::string& text) {
    home_.writeFile(name, text);
    return home_.file(name);
  }

  // The lines "movie: PATH" of a run's report.
  static std::vector<std::string> moviesReported(const std::string& out) {
    std::vector<std::string> paths;
    static const std::regex line("^movie: (.+)$", std::regex::multiline);
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) paths.push_back((*it)[1]);
    return paths;
  }

  // Where a step tapped: the "at X,Y" of the step's line that begins with `step`.
  static std::optional<std::pair<float, float>> tappedAt(const std::string& out, const std::string& step) {
    const std::regex line(" " + step + ": at ([-0-9.]+),([-0-9.]+)");
    std::smatch match;
    if (!std::regex_search(out, match, line)) return std::nullopt;
    return std::make_pair(std::stof(match[1]), std::stof(match[2]));
  }
};

// The pager of a first launch swiped away, for scripts that run on a fresh home.
inline const char* kPastTheTutorial = R"(wait 3.5
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 1
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 1
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 1
drag ui_viewCommonCon@0.8,0.5 ui_viewCommonCon@0.2,0.5 0.2
wait 2
)";

}  // namespace desktoptest
