#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../ShareKit/ShareTestSupport.h"
#include "KVideoManager/classes/KVideoManager/KVideoShareController/KUIVideoShareView.h"
#include "ShareScreensSupport.h"
#include "classes/QDCameraController/KUIMessageBands.h"
#include "platform/foundation/Device.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLSchemeHandoff.h"
#include "support/TempHome.h"
#include "tools/fakeservice/FakeSignInSite.h"

namespace {

using sharetest::json;

// The library screen as the sheet sees it: what it was told, when, and how often the fake
// gallery had been asked for the site list by then.
class RecordingOwner : public KUIVideoShareViewOwner {
 public:
  std::function<size_t()> refreshes;
  std::vector<std::string> calls;
  std::vector<size_t> refreshesAtCall;
  void webviewAuthSucceeded() override { record("succeeded"); }
  void webviewAuthfailed() override { record("failed"); }

 private:
  void record(const char* what) {
    calls.push_back(what);
    refreshesAtCall.push_back(refreshes ? refreshes() : 0);
  }
};

class ShareSheetTest : public sharetest::ShareKitTest {
 protected:
  void SetUp() override {
    ShareKitTest::SetUp();
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    sharescreens::linkResourceFolders(home_.file("bundle"));
    setReply("share_support_site_list", json(R"({"rst":"ok","data":[{"share_site_enname":"Youtube"}]})"));
    ASSERT_TRUE(site_.start());
    clearCookies();
    owner_->refreshes = [this] { return envelopesOf("share_support_site_list").size(); };
  }
  void TearDown() override {
    site_.releaseAll();
    if (sheet_) sheet_->removeFromSuperview();
    sheet_.reset();
    clearCookies();
    foundation::Device::setIdiom(std::nullopt);
    ShareKitTest::TearDown();
  }

  static void clearCookies() {
    const auto cookies = net::CookieStorage::shared();
    for (const auto& cookie : cookies->cookies()) cookies->deleteCookie(cookie);
  }
  static bool hasCookie(const std::string& name) {
    for (const auto& cookie : net::CookieStorage::shared()->cookies())
      if (cookie.name == name) return true;
    return false;
  }

  // The sheet of the idiom's interface file, told its page and its owner, not yet shown.
  std::shared_ptr<KUIVideoShareView> makeSheet(const std::string& url) {
    host_ = std::make_shared<ui::View>(ui::Screen::bounds());
    sheet_ = KUIVideoShareView::loadFromInterfaceFile(nullptr);
    EXPECT_TRUE(sheet_);
    if (!sheet_) return nullptr;
    EXPECT_TRUE(sheet_->ui_webview);
    sheet_->setM_urlRequest(url);
    sheet_->setM_KVideoManagerController(owner_);
    return sheet_;
  }
  // Shown over the host, which starts the first load; waits until the page is up.
  void showAndWaitForPage() {
    host_->addSubview(sheet_);
    runUntil([&] { return !sheet_->ui_webview->isLoading(); });
    ASSERT_EQ(sheet_->ui_webview->pageTitle(), fakeservice::FakeSignInSite::kStartTitle);
  }
  bool loadingBandShown() const { return sheet_ && sheet_->viewWithTag(kLoadingBandTag) != nullptr; }
  size_t refreshes() { return envelopesOf("share_support_site_list").size(); }
  // The sheet closes over 0.25 s of the clock, then leaves the host.
  void expectClosesAfterQuarterSecond() {
    ASSERT_EQ(sheet_->superview(), host_);
    const double closedAt = foundation::Clock::current()->now();
    runUntil([&] { return sheet_->superview() == nullptr; }, 5);
    EXPECT_GE(foundation::Clock::current()->now() - closedAt, KUIVideoShareView::kCloseSeconds - 0.01);
    EXPECT_FALSE(sheet_->ui_webview) << "leaving the host releases the web view";
  }

  fakeservice::FakeSignInSite site_;
  std::shared_ptr<RecordingOwner> owner_ = std::make_shared<RecordingOwner>();
  std::shared_ptr<ui::View> host_;
  std::shared_ptr<KUIVideoShareView> sheet_;
};

TEST_F(ShareSheetTest, SignInSucceedsOnlyAfterTheKitsRefreshThenCloses) {
  for (const auto idiom : {foundation::Idiom::Phone, foundation::Idiom::Tablet}) {
    SCOPED_TRACE(idiom == foundation::Idiom::Phone ? "phone" : "tablet");
    foundation::Device::setIdiom(idiom);
    owner_->calls.clear();
    owner_->refreshesAtCall.clear();
    site_.clearLog();
    const size_t refreshesBefore = refreshes();
    makeSheet(site_.startUrl());

    host_->addSubview(sheet_);
    EXPECT_TRUE(sheet_->ui_webview->isLoading());
    EXPECT_TRUE(loadingBandShown()) << "a load puts up the loading band";
    EXPECT_EQ(sheet_->ui_webview->request()->timeoutInterval, KUIVideoShareView::kRequestTimeout);
    runUntil([&] { return !sheet_->ui_webview->isLoading(); });
    ASSERT_EQ(sheet_->ui_webview->pageTitle(), fakeservice::FakeSignInSite::kStartTitle);
    runUntil([&] { return !loadingBandShown(); }, 5);
    EXPECT_TRUE(hasCookie("visit"));

    // An ordinary page: loaded, and the kit has nothing to say about it.
    settle(0.2);
    EXPECT_TRUE(owner_->calls.empty());
    EXPECT_EQ(refreshes(), refreshesBefore);

    // "Sign in": a relative and an absolute redirect, then the site's final address.
    ASSERT_TRUE(sheet_->ui_webview->followLink("Sign in"));
    runUntil([&] { return !owner_->calls.empty(); });
    EXPECT_EQ(owner_->calls, std::vector<std::string>{"succeeded"});
    ASSERT_EQ(owner_->refreshesAtCall.size(), 1u);
    EXPECT_EQ(owner_->refreshesAtCall[0], refreshesBefore + 1) << "success comes after the kit's refresh";
    EXPECT_TRUE(net::CookieStorage::shared()->cookies().empty()) << "the site's sign-in goes with the sheet";
    ASSERT_TRUE(sheet_->ui_webview);
    EXPECT_TRUE(sheet_->ui_webview->pageHTML().empty());
    EXPECT_EQ(site_.requestCount("/signin/grant"), 1u) << "the redirects were followed to the end";
    expectClosesAfterQuarterSecond();
    EXPECT_EQ(sheet_->alpha(), 0);
    EXPECT_EQ(owner_->calls.size(), 1u);
  }
}

TEST_F(ShareSheetTest, TheSitesRefusalReportsFailureAndCloses) {
  makeSheet(site_.startUrl());
  showAndWaitForPage();
  sheet_->ui_webview->loadRequest(net::URLRequest(site_.url("/signin/deny")));
  runUntil([&] { return !owner_->calls.empty(); });
  EXPECT_EQ(owner_->calls, std::vector<std::string>{"failed"});
  EXPECT_EQ(owner_->refreshesAtCall.at(0), 1u);
  EXPECT_TRUE(net::CookieStorage::shared()->cookies().empty());
  expectClosesAfterQuarterSecond();
}

TEST_F(ShareSheetTest, WithoutNetworkTheFirstRequestClosesTheSheet) {
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  makeSheet(site_.startUrl());
  host_->addSubview(sheet_);
  // The kit answers at once on the main queue: the first turn of the loop tells the owner.
  runUntil([&] { return !owner_->calls.empty(); }, 5);
  EXPECT_EQ(owner_->calls, std::vector<std::string>{"failed"});
  EXPECT_EQ(refreshes(), 0u);
  expectClosesAfterQuarterSecond();
  net::Reachability::setStatus(net::NetworkStatus::ReachableViaWiFi);
}

// What the sheet lets the web view load, and what the kit answers for each address.
TEST_F(ShareSheetTest, LoadDecisionsAndTheKitsAnswers) {
  struct Case {
    std::string url;
    bool loads;
    std::vector<std::string> answers;
  };
  const std::vector<Case> cases = {
      {"https://site.test/login", true, {}},
      {"r382share://auth_done", false, {"succeeded"}},
      {"r382share://auth_done?code=1", false, {"succeeded"}},
      {"r382share://auth_error?reason=denied", false, {"failed"}},
      {"https://site.test/cb?next=r382share://auth_error&x=1", false, {"failed"}},
      // Both markers: the kit answers twice, and each answer is passed on.
      {"r382share://auth_done?then=r382share://auth_error", false, {"succeeded", "failed"}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    owner_->calls.clear();
    makeSheet(site_.startUrl());
    host_->addSubview(sheet_);
    runUntil([&] { return !sheet_->ui_webview->isLoading(); });
    auto webView = sheet_->ui_webview;
    EXPECT_EQ(sheet_->webViewShouldStartLoadWithRequest(*webView, net::URLRequest(c.url),
                                                        ui::WebViewNavigationType::LinkClicked),
              c.loads);
    if (c.answers.empty()) {
      settle(0.2);
    } else {
      runUntil([&] { return owner_->calls.size() >= c.answers.size(); });
      settle(0.05);
    }
    EXPECT_EQ(owner_->calls, c.answers);
    // However often the kit answered, the sheet leaves once and holds no web view after.
    if (!c.answers.empty()) {
      runUntil([&] { return sheet_->superview() == nullptr; }, 5);
      EXPECT_FALSE(sheet_->ui_webview);
      sheet_->onCloseWebview(nullptr);
    }
    sheet_->removeFromSuperview();
  }
}

// Pictures of the sheet while its page loads (the site holds it) and with the page, on both idioms.
TEST_F(ShareSheetTest, PicturesOfBothIdioms) {
  for (const auto idiom : {foundation::Idiom::Phone, foundation::Idiom::Tablet}) {
    foundation::Device::setIdiom(idiom);
    const std::string suffix = idiom == foundation::Idiom::Phone ? "phone" : "tablet";
    makeSheet(site_.url("/signin/slow"));
    host_->setBackgroundColor(ui::Color::white(0.4f));
    host_->addSubview(sheet_);
    ASSERT_TRUE(site_.waitForHeld(1, 10));
    settle(0.6);  // the band has faded in
    EXPECT_TRUE(loadingBandShown());
    sharescreens::writeShot(*host_, "sheet-loading-" + suffix);
    site_.releaseAll();
    sheet_->removeFromSuperview();

    makeSheet(site_.startUrl());
    host_->setBackgroundColor(ui::Color::white(0.4f));
    showAndWaitForPage();
    settle(0.4);  // the band has faded out
    sharescreens::writeShot(*host_, "sheet-page-" + suffix);
    sheet_->removeFromSuperview();
  }
}

TEST_F(ShareSheetTest, TheCloseControlClosesWithoutTellingTheOwner) {
  makeSheet(site_.startUrl());
  showAndWaitForPage();
  ASSERT_TRUE(hasCookie("visit"));
  sheet_->onCloseWebview(nullptr);
  EXPECT_TRUE(net::CookieStorage::shared()->cookies().empty());
  expectClosesAfterQuarterSecond();
  EXPECT_TRUE(owner_->calls.empty());
}

// Where the desktop window runs, the page goes to the user's browser and the site's final
// address comes back through the application's scheme, which the sheet registers. The browser and
// the desktop's tools are stand-ins; the runtime and data folders are the test's own.
class ShareSheetBrowserTest : public ShareSheetTest {
 protected:
  void SetUp() override {
    ShareSheetTest::SetUp();
    std::filesystem::create_directories(home_.file("runtime"));
    ::chmod(home_.file("runtime").c_str(), 0700);
    setEnv("XDG_RUNTIME_DIR", home_.file("runtime"));
    setEnv("XDG_DATA_HOME", home_.file("data"));
    ui::WebView::setOpener([this](const std::string& path) {
      handed_.push_back(path);
      return true;
    });
    ui::URLSchemeHandoff::setSpawner([](const std::vector<std::string>&) { return true; });
  }
  void TearDown() override {
    ui::URLSchemeHandoff::shared().stop();
    ui::URLSchemeHandoff::setSpawner({});
    ui::WebView::setOpener({});
    for (const auto& [name, value] : savedEnv_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ShareSheetTest::TearDown();
  }
  void setEnv(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::vector<std::string> handed_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_F(ShareSheetBrowserTest, TheSchemeIsRegisteredAndTheReturnedAddressCompletesTheSignIn) {
  makeSheet(site_.startUrl());
  sheet_->ui_webview->setEngine(ui::WebView::Engine::Browser);
  host_->addSubview(sheet_);
  EXPECT_TRUE(ui::URLSchemeHandoff::shared().isRegistered(KUIVideoShareView::kURLScheme));
  const std::string entry = testsupport::readWholeFile(home_.file("data/applications/quibcam-r382share.desktop"));
  const std::string opener =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / KUIVideoShareView::kOpenerProgram).string();
  EXPECT_NE(entry.find(opener), std::string::npos) << entry;
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_TRUE(sheet_->ui_webview->isWaitingForBrowser());

  ASSERT_TRUE(ui::URLSchemeHandoff::sendURL("r382share://auth_done?code=1"));
  runUntil([&] { return !owner_->calls.empty(); });
  EXPECT_EQ(owner_->calls, std::vector<std::string>{"succeeded"});
  EXPECT_EQ(owner_->refreshesAtCall.at(0), 1u);
  expectClosesAfterQuarterSecond();
}

}  // namespace
