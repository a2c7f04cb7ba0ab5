// The whole journey's driver: the application started by the headless driver on the synthetic
// devices, a script played on its screens, and the checks a user's eye makes along the way as
// the script's `call` steps. Each launch of the journey is one run of this program:
//
//   journey-run --home DIR --script FILE [--received-dir DIR] OUTDIR
//
// --received-dir is where the fake video site keeps what it was sent.
// The Wi-Fi backup listens on 127.0.0.1 (a free port) with a stand-in wireless interface, and its
// page is opened by headless Chromium. Exit status as the headless driver's: 0 when every step
// played and every check held, 2 when one did not (the line and the reason are printed).
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/MovieItem.h"
#include "KVideoManager/classes/KVideoManager/KVideoManagerController.h"
#include "ShareKit/ShareKit/business/KNSWifiBackupAPI.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/QDCameraController/KUITutorialView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "shell/HeadlessDriver.h"
#include "shell/QDAppDelegate.h"
#include "shell/QDMainViewController.h"
#include "support/ChromiumPipe.h"
#include "support/StandInWireless.h"

namespace fs = std::filesystem;
using foundation::Status;

namespace {

using Words = std::vector<std::string>;

std::shared_ptr<QDCameraController> cameraScreen() {
  const auto delegate = std::dynamic_pointer_cast<QDAppDelegate>(ui::Application::shared().delegate());
  const auto& logo = delegate ? delegate->mainViewController : nullptr;
  return logo ? std::dynamic_pointer_cast<QDCameraController>(logo->presentedViewController()) : nullptr;
}

std::shared_ptr<KVideoManagerController> libraryScreen() {
  const auto screen = cameraScreen();
  return screen ? std::dynamic_pointer_cast<KVideoManagerController>(screen->presentedViewController()) : nullptr;
}

std::optional<int> wholeNumber(const Words& words, size_t at = 0) {
  if (words.size() <= at) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(words[at].c_str(), &end, 10);
  if (words[at].empty() || *end) return std::nullopt;
  return static_cast<int>(v);
}

Status expect(bool holds, const std::string& what) { return holds ? Status::success() : Status::failure(what); }

fs::path moviesFolder() { return fs::path(foundation::AppHome::documentsPath()) / "captured_movies"; }

size_t filesIn(const fs::path& folder) {
  std::error_code error;
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.') ++n;
  return n;
}

// ---- the checks ----

// call filter N / call mode N: the choice in memory, in the renderer and in the saved defaults.
Status checkIndex(const Words& words, std::string& said, bool filter) {
  const auto want = wholeNumber(words);
  if (!want) return Status::failure(filter ? "call filter N" : "call mode N");
  const auto screen = cameraScreen();
  const auto& control = screen ? screen->m_KCameraRenderControl : nullptr;
  const auto& params = control ? control->m_KRenderParamControl : nullptr;
  if (!params) return Status::failure("no camera screen");
  const int current = filter ? params->m_iCurFilterIndex() : params->m_iCurModeIndex();
  const auto defaults = foundation::UserDefaults::standard();
  const int saved = static_cast<int>(defaults->integerForKey(filter ? kFilterIndexNumber : kModeIndexNumber));
  said = fmt::format("{} {} current, {} saved", filter ? "filter" : "mode", current, saved);
  return expect(current == *want && saved == *want, fmt::format("{} is not {}", said, *want));
}

// call filter_named NAME: the current filter is the user's newest, saved under NAME, and chosen
// in the defaults.
Status checkFilterNamed(const Words& words, std::string& said) {
  const auto screen = cameraScreen();
  const auto& control = screen ? screen->m_KCameraRenderControl : nullptr;
  const auto& params = control ? control->m_KRenderParamControl : nullptr;
  if (words.size() != 1 || !params) return Status::failure("call filter_named NAME, on the camera screen");
  const int current = params->m_iCurFilterIndex();
  const std::string name = params->getFilterModeDictWithIndex(current).get(filterkey::kFilterName).stringValue();
  const long saved = foundation::UserDefaults::standard()->integerForKey(kFilterIndexNumber);
  said = fmt::format("filter {} \"{}\" of {}, {} saved", current, name, params->filterCount(), saved);
  return expect(name == words[0] && current == params->filterCount() - 1 && saved == current, said);
}

// call song TITLE [playing]: the toolbar names the song (and the music plays with the recording).
Status checkSong(const Words& words, std::string& said) {
  const auto screen = cameraScreen();
  const auto& control = screen ? screen->m_KCameraRenderControl : nullptr;
  const auto& music = control ? control->m_AudioSession : nullptr;
  if (words.empty() || !music || !screen->ui_labelMusicName) return Status::failure("call song TITLE [playing]");
  const bool wantPlaying = words.back() == "playing";
  std::string title;
  for (size_t i = 0; i + (wantPlaying ? 1 : 0) < words.size(); ++i) title += (title.empty() ? "" : " ") + words[i];
  const bool playing = music->m_player() && music->m_player()->isPlaying();
  const std::string shown = screen->ui_labelMusicName->text();
  said = fmt::format("\"{}\" shown, {}", shown, playing ? "playing" : "not playing");
  return expect(shown == title && (!wantPlaying || playing), said);
}

// call zoom X: the picture's zoom factor, to a tenth.
Status checkZoom(const Words& words, std::string& said) {
  const double want = words.empty() ? 0 : std::atof(words[0].c_str());
  const auto screen = cameraScreen();
  const auto& render = screen && screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_render : nullptr;
  if (!render) return Status::failure("no renderer");
  const double zoom = render->m_shScacleFac;
  said = fmt::format("zoom {:.2f}", zoom);
  return expect(std::fabs(zoom - want) < 0.1, said + fmt::format(", not {:.1f}", want));
}

// call badge N: the library button's counter shows N.
Status checkBadge(const Words& words, std::string& said) {
  const auto want = wholeNumber(words);
  const auto screen = cameraScreen();
  if (!want || !screen) return Status::failure("call badge N, on the camera screen");
  const auto label =
      screen->m_iCapNum % 2 == 1 || screen->m_iCapNum <= 1 ? screen->ui_labelCapNum : screen->ui_labelCapNum2.lock();
  const auto badge = screen->ui_imgviewCapNum.lock();
  const bool shown = badge && badge->superview() && !badge->superview()->isHidden();
  said = fmt::format("badge {} ({})", label ? label->text() : "?", shown ? "shown" : "hidden");
  return expect(shown && screen->m_iCapNum == *want && label && label->text() == std::to_string(*want),
                said + fmt::format(", counted {}", screen->m_iCapNum));
}

// call tutorial shown|gone: whether the first-launch tutorial is over the camera screen.
Status checkTutorial(const Words& words, std::string& said) {
  const auto screen = cameraScreen();
  if (words.size() != 1 || !screen) return Status::failure("call tutorial shown|gone, on the camera screen");
  bool shown = false;
  for (const auto& view : screen->view()->subviews())
    if (std::dynamic_pointer_cast<KUITutorialView>(view) && !view->isHidden()) shown = true;
  said = shown ? "the tutorial is shown" : "no tutorial";
  return expect(shown == (words[0] == "shown"), said);
}

// call movies N: the movies folder and the library's records hold N movies, each with its file.
Status checkMovies(const Words& words, std::string& said) {
  const auto want = wholeNumber(words);
  if (!want) return Status::failure("call movies N");
  const auto saved = KVideoDataModel::readSavedMovies();
  if (!saved.items) return Status::failure("the library can't be read: " + saved.error);
  size_t withFiles = 0;
  std::error_code error;
  for (const auto& item : *saved.items)
    if (fs::is_regular_file(item->filePath(), error)) ++withFiles;
  const size_t files = filesIn(moviesFolder());
  said = fmt::format("{} movie files, {} records", files, saved.items->size());
  return expect(files == static_cast<size_t>(*want) && saved.items->size() == files && withFiles == files, said);
}

// call library N: the library screen lists N movies, newest first, each with its thumbnail and
// a length.
Status checkLibrary(const Words& words, std::string& said) {
  const auto want = wholeNumber(words);
  const auto library = libraryScreen();
  if (!want || !library) return Status::failure("call library N, on the library screen");
  const auto& items = *library->m_marrData();
  std::error_code error;
  std::string problem;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (i > 0 && items[i - 1]->date() < item->date()) problem = "not newest first";
    if (!item->length() || *item->length() <= 0) problem = "a movie without its length";
    const std::string thumb = KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(item->filePath()));
    if (!fs::is_regular_file(thumb, error))
      problem = "no thumbnail for " + fs::path(item->filePath()).filename().string();
  }
  said = fmt::format("{} movies listed", items.size());
  for (const auto& item : items) said += fmt::format(", {:.1f} s", item->length().value_or(0));
  if (!problem.empty()) return Status::failure(said + ": " + problem);
  return expect(items.size() == static_cast<size_t>(*want), said);
}

// call album N: the photo album holds N movies.
Status checkAlbum(const Words& words, std::string& said) {
  const auto want = wholeNumber(words);
  if (!want) return Status::failure("call album N");
  const size_t n = filesIn(fs::path(foundation::AppHome::rootPath()) / "Album");
  said = fmt::format("{} in the album", n);
  return expect(n == static_cast<size_t>(*want), said);
}

// call thumbnails N: the library's thumbnail folder holds N pictures (a deleted movie's goes).
Status checkThumbnails(const Words& words, std::string& said) {
  const auto want = wholeNumber(words);
  if (!want) return Status::failure("call thumbnails N");
  const size_t n = filesIn(KVideoDataModel::getVideoThumbFolderPath());
  said = fmt::format("{} thumbnails", n);
  return expect(n == static_cast<size_t>(*want), said);
}

// call wifi_browser N: Chromium opens the backup's page, lists N movies with their thumbnails,
// and plays the first through Range requests; its two pictures join the run's shots.
Status checkWifiBrowser(const Words& words, std::string& said, const std::string& outDir, const std::string& home) {
  const auto want = wholeNumber(words);
  if (!want) return Status::failure("call wifi_browser N");
  const auto backup = KNSWifiBackupAPI::shareObject();
  if (!backup->isRunning()) return Status::failure("the Wi-Fi backup is not running");
  const std::string base = fmt::format("http://127.0.0.1:{}/", backup->port());
  testsupport::ChromiumPipe browser;
  if (!browser.start(home + "/chromium-profile", 960, 640)) return Status::failure("Chromium: " + browser.lastError());
  if (!browser.navigate(base + "index.html")) return Status::failure("Chromium: " + browser.lastError());
  const auto listed = browser.evaluate("document.querySelectorAll('.video_grid li').length");
  if (!listed || *listed != *want)
    return Status::failure(fmt::format("the page lists {}", listed ? listed->dump() : "?"));
  if (!browser.waitFor(
          "Array.from(document.querySelectorAll('.video_link img')).every(i => i.complete && i.naturalWidth > 0)"))
    return Status::failure("the thumbnails did not load");
  browser.screenshot(outDir + "/" + (words.size() > 1 ? words[1] : "wifi") + "_browser_list.png");
  if (!browser.evaluate("document.querySelector('.video_link').click(), true") ||
      !browser.waitFor("location.pathname === '/video.html' && document.readyState === 'complete'"))
    return Status::failure("the movie's page did not open");
  if (!browser.evaluate("const v = document.querySelector('video'); v.muted = true; v.play().then(() => true)") ||
      !browser.waitFor("(() => { const v = document.querySelector('video'); "
                       "return !v.paused && v.currentTime > 0 && v.readyState >= 2; })()"))
    return Status::failure("the movie did not play in the browser");
  browser.screenshot(outDir + "/" + (words.size() > 1 ? words[1] : "wifi") + "_browser_player.png");
  const auto title = browser.evaluate("document.querySelector('#video_back h3').textContent");
  said = fmt::format("{} movies on the page, {} playing", listed->dump(),
                     title && title->is_string() ? title->get<std::string>() : "?");
  return Status::success();
}

// call wifi_address: the Wi-Fi panel shows the device's address with the backup's port, once the
// server has started on its own thread (waited for in real time, with a bound).
Status checkWifiAddress(std::string& said) {
  const auto library = libraryScreen();
  if (!library || !library->ui_labelWifiAddress) return Status::failure("no Wi-Fi panel");
  const auto backup = KNSWifiBackupAPI::shareObject();
  const auto shown = [&] {
    return backup->isRunning() &&
           library->ui_labelWifiAddress->text() == fmt::format("http://192.0.2.10:{}", backup->port());
  };
  const bool came = awaitInRealTime(foundation::RunLoop::main(), shown, 20).has_value();
  said = "the panel shows " + library->ui_labelWifiAddress->text();
  return expect(came, said);
}

// call site_holds_current: the video site received exactly the library's current movie.
Status checkSiteHoldsCurrent(const std::string& receivedDir, std::string& said) {
  const auto library = libraryScreen();
  if (!library || !library->carousel || receivedDir.empty()) return Status::failure("no library, or no --received-dir");
  const int index = library->carousel->currentItemIndex();
  const auto& items = *library->m_marrData();
  if (index < 0 || index >= static_cast<int>(items.size())) return Status::failure("no current movie");
  const std::string movie = items[static_cast<size_t>(index)]->filePath();
  std::vector<fs::path> received;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(receivedDir, error))
    if (entry.path().extension() == ".mov") received.push_back(entry.path());
  said = fmt::format("{} file(s) received for {}", received.size(), fs::path(movie).filename().string());
  if (received.size() != 1) return Status::failure(said);
  constexpr std::size_t kLargest = 256u << 20;
  const auto a = foundation::readFileContents(received[0].string(), kLargest);
  const auto b = foundation::readFileContents(movie, kLargest);
  return expect(a && b && !a->empty() && *a == *b, said + ": not the same bytes");
}

// call port_refused: nothing listens on the Wi-Fi backup's last port any more.
Status checkPortRefused(int port, std::string& said) {
  if (port <= 0) return Status::failure("the backup never ran");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  said = fmt::format("port {} {}", port, connected ? "answers" : "refuses");
  return expect(!connected, said);
}

// A check of what the application's own threads finish in real time (thumbnails, the album, the
// movie files): when it does not hold at once, the loop turns, the clock with real time, until it
// does or 20 s have passed, and the last look decides.
ScriptHost::Call eventually(ScriptHost::Call check) {
  return [check = std::move(check)](const Words& words, std::string& said) {
    Status status = check(words, said);
    if (status) return status;
    awaitInRealTime(
        foundation::RunLoop::main(), [&] { return static_cast<bool>(status = check(words, said)); }, 20);
    return status;
  };
}

int usage() {
  std::fprintf(stderr, "usage: journey-run --home DIR --script FILE [--received-dir DIR] OUTDIR\n");
  return kScriptExitError;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home, scriptPath, outDir, receivedDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--home" || arg == "--script" || arg == "--received-dir") && i + 1 < argc) {
      (arg == "--home" ? home : arg == "--script" ? scriptPath : receivedDir) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
      outDir = arg;
    } else {
      return usage();
    }
  }
  if (home.empty() || scriptPath.empty() || outDir.empty()) return usage();
  const auto script = Script::load(scriptPath);
  if (!script) {
    std::fprintf(stderr, "journey-run: %s\n", script.error().c_str());
    return kScriptExitError;
  }

  // A wireless interface of the device's own, whose address the Wi-Fi panel shows; the server
  // itself listens on the loopback only.
  testsupport::useStandInWireless();
  KNSWifiBackupAPI::setListenAddressForTesting("127.0.0.1", 0);

  int lastWifiPort = 0;
  HeadlessDriverOptions options;
  options.home = home;
  options.idiom = foundation::Idiom::Phone;
  options.outDir = outDir;
  options.program = "journey-run";
  options.scriptName = scriptPath;
  options.calls["filter"] = [](const Words& w, std::string& said) { return checkIndex(w, said, true); };
  options.calls["mode"] = [](const Words& w, std::string& said) { return checkIndex(w, said, false); };
  options.calls["zoom"] = checkZoom;
  options.calls["filter_named"] = checkFilterNamed;
  options.calls["song"] = eventually(checkSong);  // the song is prepared on a queue of its own
  options.calls["badge"] = checkBadge;
  options.calls["tutorial"] = checkTutorial;
  options.calls["movies"] = eventually(checkMovies);
  options.calls["library"] = eventually(checkLibrary);
  options.calls["album"] = eventually(checkAlbum);
  options.calls["thumbnails"] = eventually(checkThumbnails);
  options.calls["wifi_browser"] = [&](const Words& w, std::string& said) {
    lastWifiPort = KNSWifiBackupAPI::shareObject()->port();
    return checkWifiBrowser(w, said, outDir, home);
  };
  options.calls["wifi_address"] = [](const Words&, std::string& said) { return checkWifiAddress(said); };
  // The site keeps what it took a moment after it answered.
  options.calls["site_holds_current"] =
      eventually([&](const Words&, std::string& said) { return checkSiteHoldsCurrent(receivedDir, said); });
  // The server stops on its own queue once the library has gone.
  options.calls["port_refused"] =
      eventually([&](const Words&, std::string& said) { return checkPortRefused(lastWifiPort, said); });
  return runHeadlessDriver(options, *script);
}
