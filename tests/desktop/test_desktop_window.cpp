// The application in a real desktop window: quibcam under an X server of the test's own (Xvfb on
// a display number the server picks), looked at through the server's pictures of the window and
// driven by the server's mouse events and the window manager's close message.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DesktopTest.h"
#include "platform/foundation/Device.h"
#include "platform/media/AssetStill.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Window.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using desktoptest::contains;
using desktoptest::kPastTheTutorial;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr int kPhoneWidth = 480, kPhoneHeight = 320;

// An X server for one test, on a screen the size of the phone's window so that the window, placed
// in the middle, covers it.
class XServer {
 public:
  XServer()
      : process_(
            {kXvfb,
             {"-displayfd", "1", "-screen", "0",
              std::to_string(kPhoneWidth) + "x" + std::to_string(kPhoneHeight) + "x24", "-nolisten", "tcp", "-noreset"},
             {},
             {}}) {
    // The server writes its display number once it takes connections.
    if (!process_.waitForOutput("\n")) return;
    display_ = ":" + std::string(process_.out().substr(0, process_.out().find('\n')));
    connection_ = XOpenDisplay(display_.c_str());
    // A window that went while it was looked at is no reason to end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() {
    if (connection_) XCloseDisplay(connection_);
    process_.signal(SIGTERM);
    process_.wait();
  }

  Display* connection() const { return connection_; }
  const std::string& name() const { return display_; }

  // The shown top-level window of that title, or 0.
  Window windowNamed(const char* title) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(connection_, DefaultRootWindow(connection_), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(connection_, children[i], &name) && name) {
        if (std::strcmp(name, title) == 0 && XGetWindowAttributes(connection_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
          found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

 private:
  testsupport::ChildProcess process_;
  std::string display_;
  Display* connection_ = nullptr;
};

struct Rgb {
  int r, g, b;
};

// The window's picture as the server holds it.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;

  static Picture of(Display* display, Window window) {
    Picture p;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return p;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = attributes.width, p.height = attributes.height;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const unsigned long v = XGetPixel(image, x, y);
        p.pixels.push_back({static_cast<int>((v & image->red_mask) >> 16),
                            static_cast<int>((v & image->green_mask) >> 8), static_cast<int>(v & image->blue_mask)});
      }
    XDestroyImage(image);
    return p;
  }

  // Whether the synthetic camera's colour bars show: each of its saturated colours covers a good
  // part of the window.
  bool showsTheColourBars() const {
    if (pixels.empty()) return false;
    const Rgb bars[] = {{255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}};
    for (const Rgb& bar : bars) {
      size_t count = 0;
      for (const Rgb& c : pixels)
        if (std::abs(c.r - bar.r) < 40 && std::abs(c.g - bar.g) < 40 && std::abs(c.b - bar.b) < 40) ++count;
      if (count < pixels.size() / 50) return false;
    }
    return true;
  }
  // Pixels of the REC sign's red dot in the box around a point.
  int redAround(float cx, float cy, int halfWidth, int halfHeight) const {
    int red = 0;
    for (int y = static_cast<int>(cy) - halfHeight; y <= static_cast<int>(cy) + halfHeight; ++y)
      for (int x = static_cast<int>(cx) - halfWidth; x <= static_cast<int>(cx) + halfWidth; ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const Rgb& c = pixels[static_cast<size_t>(y) * width + x];
        if (c.r > 200 && c.g < 90 && c.b < 90) ++red;
      }
    return red;
  }
};

// A click of the server's own pointer (XTest, through xdotool): SDL takes no events that another
// client made up.
void click(const std::string& display, float x, float y) {
  const auto run = testsupport::runProgram(
      {kXdotool,
       {"mousemove", "--sync", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)), "click", "1"},
       {"DISPLAY=" + display},
       {}});
  EXPECT_EQ(run.status, 0) << run.err;
}

// What a window manager sends when the user closes the window.
void closeWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

class DesktopWindow : public desktoptest::DesktopTest {
 protected:
  void SetUp() override {
    if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  }
};

TEST_F(DesktopWindow, ShowsTheCameraScreenRecordsFromAClickAndSavesTheMovieOnClose) {
  const std::string home = home_.file("app");
  // A headless run in the same home first: the tutorial of the first launch is behind it, and its
  // lines tell where the record button and the REC sign are on the phone's screen.
  const auto first =
      quibcam({"--headless", "--idiom", "phone", "--home", home, "--script",
               script("first.txt", std::string(kPastTheTutorial) + "tap ui_imgviewRecSign\nwait 0.5\n")});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto rec = tappedAt(first.out, "tap ui_imgviewRecSign");
  ASSERT_TRUE(rec) << first.out;
  const auto button = quibcam({"--headless", "--idiom", "phone", "--home", home_.file("probe"), "--script",
                               script("probe.txt", std::string(kPastTheTutorial) + "press ui_btRecord\n")});
  const auto record = tappedAt(button.out, "press ui_btRecord");
  ASSERT_TRUE(record) << button.out;

  XServer server;
  ASSERT_NE(server.connection(), nullptr) << "the X server did not start";
  std::vector<std::string> environment = desktoptest::quietEnvironment();
  environment.push_back("DISPLAY=" + server.name());
  environment.push_back("KAPP_HOME=" + home);
  testsupport::ChildProcess app({KAPP_QUIBCAM, {"--idiom", "phone"}, environment, home_.path()});
  ASSERT_TRUE(app.waitForOutput("window: 480 x 320 pixels\n")) << app.out() << app.err();
  Window window = 0;
  for (int i = 0; i < 200 && !window; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    window = server.windowNamed("quibcam");
  ASSERT_NE(window, 0u);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(server.connection(), window, &attributes));
  EXPECT_EQ(attributes.width, kPhoneWidth);
  EXPECT_EQ(attributes.height, kPhoneHeight);

  // The camera screen comes 2 s after the start: the synthetic camera's colour bars fill the
  // window, and no REC sign is up. Its controls are in place 1.5 s later.
  Picture before;
  for (int i = 0; i < 600 && !before.showsTheColourBars();
       ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    before = Picture::of(server.connection(), window = server.windowNamed("quibcam"));
  ASSERT_EQ(before.width, kPhoneWidth);
  ASSERT_TRUE(before.showsTheColourBars());
  EXPECT_LT(before.redAround(rec->first, rec->second, 15, 8), 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));

  ASSERT_EQ(::access(kXdotool, X_OK), 0) << "the test clicks with xdotool (Debian package xdotool)";
  click(server.name(), record->first, record->second);
  // The REC sign blinks: up in one of the pictures of the next seconds.
  int mostRed = 0;
  for (int i = 0; i < 300 && mostRed < 10; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    mostRed = std::max(mostRed, Picture::of(server.connection(), window).redAround(rec->first, rec->second, 15, 8));
  EXPECT_GE(mostRed, 10) << "no REC sign after the click";
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));

  closeWindow(server.connection(), window);
  EXPECT_EQ(app.wait(), 0) << app.out() << app.err();

  // The movie of the click, playable, in the library's store.
  const auto listed = quibcam({"--headless", "--home", home, "--script", script("list.txt", "wait 0\n")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto movies = moviesReported(listed.out);
  ASSERT_EQ(movies.size(), 1u) << listed.out;
  EXPECT_TRUE(contains(listed.out, "library: 1 record\n  1. " + movies[0] + " ")) << listed.out;
  const auto samples = media::AssetStill::movieSamples(movies[0]);
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_TRUE(samples->videoSample);
  const auto seconds = media::AssetStill::durationSeconds(movies.back());
  ASSERT_TRUE(seconds) << seconds.error();
  EXPECT_GT(*seconds, 1.5);
}

// The window of the program's own process: a picture is drawn when the screen changes, and only
// then.
TEST_F(DesktopWindow, DrawsAPictureOnlyWhenTheScreenChanged) {
  XServer server;
  ASSERT_NE(server.connection(), nullptr) << "the X server did not start";
  ::setenv("DISPLAY", server.name().c_str(), 1);
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  ui::Application::shared().resetForTesting();
  ui::Application::shared().launch(nullptr);
  const auto screen = std::make_shared<ui::Window>();
  const auto box = std::make_shared<ui::View>(ui::Rect{40, 40, 100, 100});
  box->setBackgroundColor(ui::Color::rgba(0, 0, 1));
  screen->addSubview(box);
  screen->makeKeyAndVisible();

  ASSERT_TRUE(ui::DesktopWindow::displayAvailable());
  auto opened = ui::DesktopWindow::open({});
  ASSERT_TRUE(opened) << opened.error();
  const auto window = opened.take();
  EXPECT_EQ(window->pixelWidth(), kPhoneWidth);
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10))) window->frame();
  };
  frames(50);  // the first picture, and one more for each exposure the server reports
  const uint64_t settled = window->picturesDrawn();
  EXPECT_GE(settled, 1u);
  frames(20);
  EXPECT_EQ(window->picturesDrawn(), settled) << "nothing changed, nothing drawn";

  box->setBackgroundColor(ui::Color::rgba(1, 0, 0));
  frames(20);
  EXPECT_EQ(window->picturesDrawn(), settled + 1);
  const Picture picture = Picture::of(server.connection(), server.windowNamed("quibcam"));
  ASSERT_EQ(picture.width, kPhoneWidth);
  EXPECT_EQ(picture.redAround(90, 90, 40, 40), 81 * 81);
  EXPECT_EQ(picture.redAround(200, 200, 10, 10), 0);
  ui::Application::shared().resetForTesting();
  foundation::Device::setIdiom(std::nullopt);
}

}  // namespace
