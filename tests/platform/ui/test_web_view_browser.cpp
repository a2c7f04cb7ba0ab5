#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WebViewTestSupport.h"
#include "platform/ui/URLSchemeHandoff.h"
#include "support/ChildProcess.h"

namespace ui::testing {
namespace {

// What an opener that does not keep to the limit would do: writes `bytes` to the socket itself.
bool writeRaw(const std::string& bytes) {
  const auto path = URLSchemeHandoff::socketPath();
  if (!path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    ok = n > 0;
    at += ok ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  return ok;
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

// The address a hand-off page sends the browser to: its refresh's "url=".
std::string refreshTarget(const std::string& page) {
  const std::string marker = "content=\"0;url=";
  const size_t at = page.find(marker);
  if (at == std::string::npos) return {};
  const size_t end = page.find('"', at + marker.size());
  std::string target = page.substr(at + marker.size(), end - at - marker.size());
  for (size_t amp = target.find("&amp;"); amp != std::string::npos; amp = target.find("&amp;", amp + 1))
    target.replace(amp, 5, "&");
  return target;
}

// Browser mode with a stand-in browser: the opener hook keeps the file it was given (and what it
// held) instead of starting one. The runtime and data folders are the test's own.
class WebViewBrowserTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    std::filesystem::create_directories(home_.file("runtime"));
    ::chmod(home_.file("runtime").c_str(), 0700);
    WebView::setOpener([this](const std::string& path) {
      opened_.push_back(path);
      handedPage_ = testsupport::readWholeFile(path);
      handedMode_ = modeOf(path);
      return openerWorks_;
    });
    URLSchemeHandoff::setSpawner([this](const std::vector<std::string>& argv) {
      spawned_.push_back(argv);
      return true;
    });
  }
  void TearDown() override {
    URLSchemeHandoff::shared().stop();
    URLSchemeHandoff::setSpawner({});
    WebView::setOpener({});
    WebViewTest::TearDown();
  }

  ScopedEnv runtime_{"XDG_RUNTIME_DIR", home_.file("runtime")};
  ScopedEnv data_{"XDG_DATA_HOME", home_.file("data")};
  std::vector<std::string> opened_;
  std::string handedPage_;
  unsigned handedMode_ = 0;
  bool openerWorks_ = true;
  std::vector<std::vector<std::string>> spawned_;
};

TEST_F(WebViewBrowserTest, TheRequestIsOfferedThenHandedOverInAPrivateFileThatRedirectsToThePage) {
  auto view = makeView(WebView::Engine::Browser);
  const std::string address = site_.startUrl() + "?auth_id=abc&auth_token=t0ken";
  view->loadRequest(net::URLRequest(address, net::URLRequestCachePolicy::UseProtocolCachePolicy, 10));
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{"offer 5 <site>/signin?auth_id=abc&auth_token=t0ken", "start", "finish"}));
  EXPECT_TRUE(view->isWaitingForBrowser());
  ASSERT_EQ(opened_.size(), 1u);
  const std::string file = opened_[0];
  EXPECT_EQ(view->handoffFile(), file);
  // The token stands in the file, which only this user can read, in a folder only this user
  // can enter; the opener was given the file, never the address.
  EXPECT_EQ(std::filesystem::path(file).parent_path(), home_.file("runtime") + "/quibcam");
  EXPECT_EQ(handedMode_, 0600u);
  EXPECT_EQ(modeOf(home_.file("runtime") + "/quibcam"), 0700u);
  EXPECT_EQ(file.find("t0ken"), std::string::npos);
  EXPECT_EQ(site_.requestCount(), 0u);
  // The browser's side: the file sends it to the page.
  const std::string target = refreshTarget(handedPage_);
  ASSERT_EQ(target, address);
  auto follower = makeView(WebView::Engine::Headless);
  delegate_->events.clear();
  follower->loadRequest(net::URLRequest(target));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(follower->pageTitle(), fakeservice::FakeSignInSite::kStartTitle);
  EXPECT_EQ(site_.requests().at(0).query, "auth_id=abc&auth_token=t0ken");
  // The file goes with the view.
  view.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WebViewBrowserTest, ABrowserThatCannotBeStartedFailsTheLoadAndLeavesNoFile) {
  openerWorks_ = false;
  auto view = makeView(WebView::Engine::Browser);
  view->loadRequest(net::URLRequest(site_.startUrl()));
  EXPECT_EQ(delegate_->events.back(),
            "fail WebViewErrorDomain " + std::to_string(static_cast<int>(WebViewErrorCode::HandoffFailed)));
  EXPECT_TRUE(delegate_->startsPaired());
  EXPECT_FALSE(view->isWaitingForBrowser());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(opened_[0]));
}

TEST_F(WebViewBrowserTest, TheSchemeIsRegisteredWithAHiddenDesktopEntryMadeDefaultByXdgMime) {
  const std::string opener = "/opt/quib cam/bin/quib-open-url";
  ASSERT_TRUE(URLSchemeHandoff::shared().registerScheme("r382share", opener));
  const std::string entry = testsupport::readWholeFile(home_.file("data") + "/applications/quibcam-r382share.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/r382share;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/quib cam/bin/quib-open-url\" %u\n"), std::string::npos);
  ASSERT_EQ(spawned_.size(), 1u);
  EXPECT_EQ(spawned_[0], (std::vector<std::string>{"xdg-mime", "default", "quibcam-r382share.desktop",
                                                   "x-scheme-handler/r382share"}));
  EXPECT_EQ(modeOf(home_.file("runtime") + "/quibcam/open-url.sock") & 0777, 0600u);
}

TEST_F(WebViewBrowserTest, QuibOpenUrlHandsTheSitesReturnToTheWaitingView) {
  ASSERT_TRUE(URLSchemeHandoff::shared().registerScheme("r382share", KAPP_QUIB_OPEN_URL));
  auto view = makeView(WebView::Engine::Browser);
  view->loadRequest(net::URLRequest(site_.startUrl()));
  ASSERT_TRUE(view->isWaitingForBrowser());
  delegate_->events.clear();

  auto run = [&](const std::string& url) {
    testsupport::ChildProcess child({KAPP_QUIB_OPEN_URL, {url}, {}, {}});
    return child.wait();
  };
  // Another scheme is not the application's to take; it reaches nobody.
  EXPECT_EQ(run("https://elsewhere.invalid/x"), 0);
  EXPECT_EQ(run("r382share://auth_done?x"), 0);
  ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !delegate_->events.empty(); }, 20.0));
  foundation::RunLoop::main().runFor(0.1);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"offer 5 r382share://auth_done?x"}));
  // A URL longer than a connection may carry is turned down by the opener itself.
  EXPECT_EQ(run("r382share://auth_done?" + std::string(URLSchemeHandoff::kMaxURLBytes, 'a')), 2);
}

TEST_F(WebViewBrowserTest, TheSocketTakesOneUrlOfAtMostEightKilobytes) {
  ASSERT_TRUE(URLSchemeHandoff::shared().registerScheme("r382share", KAPP_QUIB_OPEN_URL));
  auto view = makeView(WebView::Engine::Browser);
  view->loadRequest(net::URLRequest(site_.startUrl()));
  delegate_->events.clear();
  delegate_->offered.clear();
  const std::string longest = "r382share://auth_done?" + std::string(URLSchemeHandoff::kMaxURLBytes - 22, 'b');
  ASSERT_EQ(longest.size(), URLSchemeHandoff::kMaxURLBytes);
  // One byte more is dropped whole, as is a second line after a URL; the longest one arrives.
  ASSERT_TRUE(writeRaw(longest + "b"));
  ASSERT_TRUE(writeRaw("r382share://auth_done?a\nr382share://auth_done?b"));
  ASSERT_TRUE(URLSchemeHandoff::sendURL(longest));
  ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !delegate_->events.empty(); }, 20.0));
  foundation::RunLoop::main().runFor(0.1);
  ASSERT_EQ(delegate_->offered.size(), 1u);
  EXPECT_EQ(delegate_->offered.back().url, longest);
  // A view that no longer waits (another load replaced the hand-off) is offered nothing.
  view->loadHTMLString("");
  delegate_->events.clear();
  ASSERT_TRUE(URLSchemeHandoff::sendURL("r382share://auth_done?late"));
  foundation::RunLoop::main().runFor(0.3);
  EXPECT_TRUE(delegate_->events.empty());
}

}  // namespace
}  // namespace ui::testing
