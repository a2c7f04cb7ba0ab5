#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/WebView.h"
#include "support/TempHome.h"
#include "tools/fakeservice/FakeSignInSite.h"
#include "tools/fakeservice/TestPki.h"

namespace ui::testing {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A delegate that writes down what the web view tells it, with the site's address shortened to
// "<site>", and refuses the addresses of the application's own scheme unless told otherwise.
class RecordingWebDelegate : public WebViewDelegate {
 public:
  std::string site;
  bool refuseOwnScheme = true;
  bool refuseAll = false;
  std::vector<std::string> events;
  std::vector<net::URLRequest> offered;

  std::string shorten(std::string url) const {
    if (!site.empty() && url.rfind(site, 0) == 0) url = "<site>" + url.substr(site.size());
    return url;
  }
  bool webViewShouldStartLoadWithRequest(WebView&, const net::URLRequest& request,
                                         WebViewNavigationType type) override {
    offered.push_back(request);
    events.push_back("offer " + std::to_string(static_cast<int>(type)) + " " + shorten(request.url));
    if (refuseAll) return false;
    return !(refuseOwnScheme && request.url.rfind("r382share:", 0) == 0);
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, const net::HttpError& error) override {
    events.push_back("fail " + error.domain + " " + std::to_string(error.code));
  }

  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& event : events) n += event.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Every start is followed by exactly one finish or fail before the next start.
  bool startsPaired() const {
    bool open = false;
    for (const auto& event : events) {
      const bool end = event == "finish" || event.rfind("fail", 0) == 0;
      if (event == "start") {
        if (open) return false;
        open = true;
      } else if (end) {
        if (!open) return false;
        open = false;
      }
    }
    return !open;
  }
  bool ended() const { return count("finish") + count("fail") >= count("start") && count("start") > 0; }
};

// The fake sign-in site, a client that trusts it, a cookie jar of the test's own and a web view
// with a recording delegate. Outcomes arrive on the main loop, which the test turns with a bound.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::RunLoop::main().discardAll();
    caFile_ = home_.file("test-ca.pem");
    ASSERT_TRUE(fakeservice::TestPki::shared().writeTrustedCaFile(caFile_));
    client_ = std::make_shared<net::HttpClient>();
    client_->addTrustAnchorFile(caFile_);
    ASSERT_TRUE(site_.start());
    delegate_->site = site_.baseUrl();
    view_ = makeView(WebView::Engine::Headless);
  }
  void TearDown() override {
    site_.releaseAll();
    view_.reset();
    foundation::RunLoop::main().discardAll();
  }

  std::shared_ptr<WebView> makeView(WebView::Engine engine) {
    auto view = std::make_shared<WebView>(Rect{0, 0, 480, 320});
    view->setEngine(engine);
    view->setHttpClient(client_);
    view->setCookieStorage(cookies_);
    view->setDelegate(delegate_);
    return view;
  }

  // Turns the main loop until the delegate heard the end of every load it heard start.
  bool waitForEnd(double timeout = 20.0) {
    const bool done = foundation::RunLoop::main().runUntil([&] { return delegate_->ended(); }, timeout);
    EXPECT_TRUE(done) << "the load did not end";
    return done;
  }

  bool hasCookie(const std::string& name) const {
    for (const auto& cookie : cookies_->cookies())
      if (cookie.name == name) return true;
    return false;
  }

  testsupport::TempHome home_;
  std::string caFile_;
  std::shared_ptr<net::HttpClient> client_;
  std::shared_ptr<net::CookieStorage> cookies_ = std::make_shared<net::CookieStorage>();
  fakeservice::FakeSignInSite site_;
  std::shared_ptr<RecordingWebDelegate> delegate_ = std::make_shared<RecordingWebDelegate>();
  std::shared_ptr<WebView> view_;
};

}  // namespace ui::testing
