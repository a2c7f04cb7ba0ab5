/*
 * Loads pages from a fake sign-in site into a web view and compares the full list of what its
 * delegate hears: an offer for each address, then a start, then one finish or one failure. Most
 * navigations are rows of a table run by one parameterized test, while stopping, replacing and
 * refusing loads, cookies and drawing have tests of their own. Replies arrive through the main run
 * loop, so a test has to run it before it looks at the end of a load. The expected events are
 * plain strings, built by small helpers in the form the delegate records.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WebViewTestSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"

namespace ui::testing {
namespace {

const std::string kClientDomain = net::kHttpClientErrorDomain;
const std::string kViewDomain = kWebViewErrorDomain;
// Gives the text the delegate records for a failed load, so domain and code are both part of the
// comparison.
std::string failed(const std::string& domain, int code) { return "fail " + domain + " " + std::to_string(code); }
std::string failedView(WebViewErrorCode code) { return failed(kViewDomain, static_cast<int>(code)); }

// What the view offers its delegate ("offer <navigation type> <address>") and tells it, for one
// navigation from the site's start page or from nothing.
struct NavigationCase {
  // Becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits and
  // underscores only.
  const char* name;
  // Needed by the cases that follow a link or submit a form, since those have to be on a page that
  // is already loaded.
  bool fromStartPage;
  std::function<void(WebView&, fakeservice::FakeSignInSite&)> navigate;
  // The whole list in order, so an extra or missing event fails the case. "<site>" stands in for
  // the fake site's own base address.
  std::vector<std::string> expected;
  std::string title;  // the page shown at the end; "" when the load failed
};

class WebViewNavigation : public WebViewTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(WebViewNavigation, OffersEachStepAndEndsEveryStartedLoadOnce) {
  const NavigationCase& c = GetParam();
  if (c.fromStartPage) {
    view_->loadRequest(net::URLRequest(site_.startUrl()));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(view_->pageTitle(), fakeservice::FakeSignInSite::kStartTitle);
    // Drops the events of the start page, so the list holds only those of the navigation under
    // test.
    delegate_->events.clear();
  }
  c.navigate(*view_, site_);
  // A load that never started has no end to wait for, so the wait also stops when no start was
  // recorded. This relies on the start being recorded by the time the condition is first checked.
  foundation::RunLoop::main().runUntil([&] { return delegate_->ended() || delegate_->count("start") == 0; }, 20.0);
  EXPECT_EQ(delegate_->events, c.expected);
  EXPECT_TRUE(delegate_->startsPaired());
  EXPECT_FALSE(view_->isLoading());
  if (!c.title.empty()) {
    EXPECT_EQ(view_->pageTitle(), c.title);
  }
}

// The number is the navigation type. 5 goes with requests made by code and with every redirect,
// even one that began with a link or a form; 0 goes with a followed link and 1 with a submitted
// form.
const std::string kOther = "offer 5 ";
const std::string kLink = "offer 0 ";
const std::string kForm = "offer 1 ";

// Counts down and includes both ends: chainOffers(19, 0) gives 20 offers, from chain/19 to
// chain/0.
std::vector<std::string> chainOffers(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n >= to; --n) out.push_back(kOther + "<site>/signin/chain/" + std::to_string(n));
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The two chain cases sit on either side of the redirect limit. chain/20 leads through 19 down to
// 0, which is 20 redirects, and finishes. chain/21 has its 20 redirects used up at chain/1, so
// chain/0 is not even offered and the load fails. An address the delegate refuses is still offered
// first, and the load then ends as interrupted. The plain http address is accepted and started
// before it fails as unsupported.
INSTANTIATE_TEST_SUITE_P(
    Site, WebViewNavigation,
    ::testing::Values(
        NavigationCase{"FirstRequest",
                       false,
                       [](WebView& v, fakeservice::FakeSignInSite& s) { v.loadRequest(net::URLRequest(s.startUrl())); },
                       {kOther + "<site>/signin", "start", "finish"},
                       fakeservice::FakeSignInSite::kStartTitle},
        // The link's relative Location, then an absolute one, then the application's own scheme,
        // which the delegate refuses: the load ends there.
        NavigationCase{
            "SignInLinkToTheRefusedFinalAddress",
            true,
            [](WebView& v, fakeservice::FakeSignInSite&) { ASSERT_TRUE(v.followLink("Sign in")); },
            {kLink + "<site>/signin/login", "start", kOther + "<site>/signin/step2", kOther + "<site>/signin/grant",
             kOther + "r382share://auth_done?code=1", failedView(WebViewErrorCode::LoadInterrupted)},
            ""},
        NavigationCase{
            "TheErrorAddressIsRefusedToo",
            false,
            [](WebView& v, fakeservice::FakeSignInSite& s) { v.loadRequest(net::URLRequest(s.url("/signin/deny"))); },
            {kOther + "<site>/signin/deny", "start", kOther + "r382share://auth_error?reason=denied",
             failedView(WebViewErrorCode::LoadInterrupted)},
            ""},
        NavigationCase{"AFormPostFollowsItsSeeOther",
                       true,
                       [](WebView& v, fakeservice::FakeSignInSite&) {
                         // A failed ASSERT leaves only this lambda. The test body carries on and
                         // then fails on the list of events.
                         ASSERT_TRUE(v.submitForm(0, {{"user", "ann"}}));
                       },
                       {kForm + "<site>/signin/form", "start", kOther + "<site>/signin/welcome?user=ann", "finish"},
                       "Welcome"},
        NavigationCase{
            "TwentyRedirectsAreFollowed", false,
            [](WebView& v, fakeservice::FakeSignInSite& s) { v.loadRequest(net::URLRequest(s.chainUrl(20))); },
            concat(concat({kOther + "<site>/signin/chain/20", "start"}, chainOffers(19, 0)), {"finish"}),
            "End of chain"},
        NavigationCase{
            "TheTwentyFirstRedirectEndsTheLoad", false,
            [](WebView& v, fakeservice::FakeSignInSite& s) { v.loadRequest(net::URLRequest(s.chainUrl(21))); },
            concat(concat({kOther + "<site>/signin/chain/21", "start"}, chainOffers(20, 1)),
                   {failedView(WebViewErrorCode::TooManyRedirects)}),
            ""},
        NavigationCase{"AShortTimeOut",
                       false,
                       [](WebView& v, fakeservice::FakeSignInSite& s) {
                         // The site holds this reply and nothing here releases it, so the 0.3
                         // seconds run out. The failure carries the HTTP client's domain, not the
                         // web view's.
                         v.loadRequest(net::URLRequest(s.url("/signin/slow"),
                                                       net::URLRequestCachePolicy::UseProtocolCachePolicy, 0.3));
                       },
                       {kOther + "<site>/signin/slow", "start",
                        failed(kClientDomain, static_cast<int>(net::HttpErrorCode::TimedOut))},
                       ""},
        NavigationCase{
            "APlainHttpAddressIsOfferedThenUnsupported",
            false,
            [](WebView& v, fakeservice::FakeSignInSite&) { v.loadRequest(net::URLRequest("http://127.0.0.1:9/page")); },
            {kOther + "http://127.0.0.1:9/page", "start", failedView(WebViewErrorCode::UnsupportedURL)},
            ""}),
    [](const ::testing::TestParamInfo<NavigationCase>& param) { return std::string(param.param.name); });

// The table shows the same final address refused by the delegate, which ends as interrupted. Here
// the delegate accepts it, so it is the view that cannot load the scheme, and the code differs.
TEST_F(WebViewTest, AnAcceptedAddressOfAnotherSchemeFailsAsUnsupported) {
  delegate_->refuseOwnScheme = false;
  view_->loadRequest(net::URLRequest(site_.url("/signin/grant")));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{kOther + "<site>/signin/grant", "start", kOther + "r382share://auth_done?code=1",
                                      failedView(WebViewErrorCode::UnsupportedURL)}));
}

TEST_F(WebViewTest, ARefusedFirstRequestStartsNothing) {
  delegate_->refuseAll = true;
  view_->loadRequest(net::URLRequest(site_.startUrl()));
  // No end will come to wait for, so the loop runs for a fixed time in which a request sent by
  // mistake could still show up.
  foundation::RunLoop::main().runFor(0.2);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{kOther + "<site>/signin"}));
  EXPECT_EQ(site_.requestCount(), 0u);
}

TEST_F(WebViewTest, TheRequestsTimeOutAndCachePolicyTravelWithEachRedirect) {
  view_->loadRequest(
      net::URLRequest(site_.url("/signin/login"), net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10));
  ASSERT_TRUE(waitForEnd());
  // The four are login, step2, grant and the address in the application's own scheme. The last one
  // is refused, yet it is offered with the same time-out and policy.
  ASSERT_EQ(delegate_->offered.size(), 4u);
  for (const auto& request : delegate_->offered) {
    EXPECT_EQ(request.timeoutInterval, 10);
    EXPECT_EQ(request.cachePolicy, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  }
}

TEST_F(WebViewTest, CookiesSetOnTheWayAreKeptAndSentBack) {
  view_->loadRequest(net::URLRequest(site_.startUrl()));
  ASSERT_TRUE(waitForEnd());
  ASSERT_TRUE(view_->followLink("Sign in"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(hasCookie("visit"));
  EXPECT_TRUE(hasCookie("session"));  // set by a redirect, Secure and HttpOnly
  const auto requests = site_.requests();
  // Guards the index below. Request 0 is the start page, 1 the login link and 2 the first
  // redirect, so the session cookie must be stored before the redirect is followed.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/signin/step2");
  EXPECT_NE(requests[2].header("Cookie").find("session=s3cr3t"), std::string::npos);
  EXPECT_NE(requests[2].header("Cookie").find("visit=1"), std::string::npos);
}

TEST_F(WebViewTest, StoppingALoadEndsItOnceAndItsLateReplyChangesNothing) {
  view_->loadRequest(net::URLRequest(site_.url("/signin/slow")));
  // Waits until the request has reached the site; otherwise there might be no reply left to come
  // late.
  ASSERT_TRUE(site_.waitForHeld(1, 20));
  view_->stopLoading();
  view_->stopLoading();
  // The loop has not run since the stop, so the failure must be reported within stopLoading
  // itself. The second stop adds nothing, as the count below confirms.
  EXPECT_EQ(delegate_->events.back(), failedView(WebViewErrorCode::Cancelled));
  site_.releaseAll();
  // Gives the released reply time to arrive, so that the counts below would catch a late finish.
  foundation::RunLoop::main().runFor(0.3);
  EXPECT_EQ(delegate_->count("fail"), 1);
  EXPECT_EQ(delegate_->count("finish"), 0);
  EXPECT_TRUE(view_->pageTitle().empty());
}

TEST_F(WebViewTest, ARefusedRequestLeavesTheRunningLoadToFinish) {
  view_->loadRequest(net::URLRequest(site_.url("/signin/slow")));
  ASSERT_TRUE(site_.waitForHeld(1, 20));
  // Set only after the first load is under way, so it affects the second request alone.
  delegate_->refuseAll = true;
  view_->loadRequest(net::URLRequest(site_.startUrl()));
  EXPECT_TRUE(view_->isLoading());
  site_.releaseAll();
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{kOther + "<site>/signin/slow", "start", kOther + "<site>/signin", "finish"}));
  EXPECT_EQ(view_->pageTitle(), "Slow");
}

TEST_F(WebViewTest, ANewLoadEndsTheRunningOneFirst) {
  view_->loadRequest(net::URLRequest(site_.url("/signin/slow")));
  ASSERT_TRUE(site_.waitForHeld(1, 20));
  view_->loadRequest(net::URLRequest(site_.startUrl()));
  ASSERT_TRUE(waitForEnd());
  // The new request is offered while the old load is still running, and the old one is cancelled
  // only after the delegate accepts. That order is what lets a refused request leave the running
  // load alone.
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{kOther + "<site>/signin/slow", "start", kOther + "<site>/signin",
                                      failedView(WebViewErrorCode::Cancelled), "start", "finish"}));
  EXPECT_EQ(view_->pageTitle(), fakeservice::FakeSignInSite::kStartTitle);
}

TEST_F(WebViewTest, AnEmptyHtmlStringDropsThePage) {
  view_->loadRequest(net::URLRequest(site_.startUrl()));
  ASSERT_TRUE(waitForEnd());
  const size_t heard = delegate_->events.size();
  // The loop is not run after this call, so the page, its links and its request must be gone when
  // it returns.
  view_->loadHTMLString("");
  EXPECT_TRUE(view_->pageTitle().empty());
  EXPECT_TRUE(view_->links().empty());
  EXPECT_FALSE(view_->request().has_value());
  EXPECT_EQ(delegate_->events.size(), heard);  // no request, no question
}

// Rows of the picture with dark ink in them, between y0 and y1 (points at scale 1).
int inkedRows(const Image& picture, int y0, int y1) {
  int rows = 0;
  // y1 is not included, and rows past the bottom of the picture are skipped, so a range may be
  // larger than the picture.
  for (int y = y0; y < y1 && y < picture.pixelHeight(); ++y) {
    for (int x = 0; x < picture.pixelWidth(); ++x) {
      // Only the first channel is tested. One dark pixel is enough, and the break counts each row
      // once, so the result never exceeds y1 - y0.
      if (picture.at(x, y)[0] < 128) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// A sign-in address carries the site's token in its query: the page never shows it.
TEST_F(WebViewTest, TheShownAddressLeavesOutTheQueryAndFragment) {
  EXPECT_EQ(view_->displayedAddress(), "");
  view_->loadRequest(net::URLRequest(site_.startUrl() + "?auth_token=secret123&x=1#frag"));
  ASSERT_TRUE(waitForEnd());
  ASSERT_TRUE(view_->request());
  // The request keeps the full address with its query; only the displayed text is shortened.
  EXPECT_NE(view_->request()->url.find("auth_token=secret123"), std::string::npos);
  EXPECT_EQ(view_->displayedAddress().find("secret123"), std::string::npos) << view_->displayedAddress();
  EXPECT_EQ(view_->displayedAddress(), site_.startUrl());
}

TEST_F(WebViewTest, ThePageIsDrawnWithItsTitleAboveItsAddress) {
  const auto blank = Renderer::renderView(*view_, 1);
  // An empty view has no dark rows, so ink found later comes from the page and not from the
  // background.
  EXPECT_EQ(inkedRows(*blank, 0, 320), 0);
  view_->loadRequest(net::URLRequest(site_.startUrl()));
  ASSERT_TRUE(waitForEnd());
  const auto page = Renderer::renderView(*view_, 1);
  EXPECT_GT(inkedRows(*page, 12, 34), 5);   // the title's line
  EXPECT_GT(inkedRows(*page, 36, 60), 3);   // the address below it
  EXPECT_EQ(inkedRows(*page, 80, 320), 0);  // and nothing else
  auto waiting = makeView(WebView::Engine::Browser);
  // The opener stands in for a real browser and reports success. It is set on the class, not on
  // one view, so it is reset below to keep it from reaching other tests.
  WebView::setOpener([](const std::string&) { return true; });
  {
    // The braces limit the changed variable to this one load.
    ScopedEnv runtime("XDG_RUNTIME_DIR", home_.path());
    waiting->loadRequest(net::URLRequest(site_.startUrl()));
  }
  WebView::setOpener({});
  ASSERT_TRUE(waiting->isWaitingForBrowser());
  const auto handed = Renderer::renderView(*waiting, 1);
  // While the view waits for the browser, the place of the title and address stays empty.
  EXPECT_EQ(inkedRows(*handed, 0, 140), 0);
  EXPECT_GT(inkedRows(*handed, 140, 180), 5);  // "Continue in your browser", in the middle
}

}  // namespace
}  // namespace ui::testing
