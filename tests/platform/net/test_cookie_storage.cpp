/*
 * Exercises a cookie jar end to end against the local node, then the URL functions on their own. A
 * request that carries the shared jar fills it from the Set-Cookie headers of "/set"; a later
 * request to "/echo" shows, through the node's request log, which of those cookies went back out.
 * One test leaves a redirect unfollowed and reads its headers, and the last needs no node at all.
 * GoogleTest builds a new fixture object for each test, so the jar starts empty every time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/URLRequest.h"

namespace {

using httptest::HttpTest;

// Sorted, so that comparisons hold whatever order the jar lists its cookies in.
std::vector<std::string> names(const std::vector<net::Cookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& cookie : cookies) out.push_back(cookie.name);
  std::sort(out.begin(), out.end());
  return out;
}

class CookieStorageTest : public HttpTest {
 protected:
  void SetUp() override {
    // The base set-up creates the client and starts the node that get() depends on.
    HttpTest::SetUp();
    node_.route("GET", "/set", [](const fakeservice::LoggedRequest&) {
      fakeservice::Reply reply(200, "ok", "text/plain");
      reply.headers.emplace_back("Set-Cookie", "a=1; Path=/");
      reply.headers.emplace_back("Set-Cookie", "b=2; Path=/; Secure; HttpOnly");
      // Limited to "/set", so this cookie enters the jar but must stay out of a request to
      // "/echo".
      reply.headers.emplace_back("Set-Cookie", "c=3; Path=/set");
      return reply;
    });
    node_.route("GET", "/echo",
                [](const fakeservice::LoggedRequest&) { return fakeservice::Reply(200, "", "text/plain"); });
  }

  // The jar is attached per request. fetch() waits for the end, so the jar and the node's log can
  // be read straight after the call.
  std::shared_ptr<httptest::Outcome> get(const std::string& path, bool withCookies = true) {
    auto request = net::HttpRequest::get(url(path), 10);
    if (withCookies) request.cookies = storage_;
    return fetch(std::move(request));
  }

  std::shared_ptr<net::CookieStorage> storage_ = std::make_shared<net::CookieStorage>();
};

TEST_F(CookieStorageTest, RepliesFillTheJarAndLaterRequestsSendIt) {
  get("/set");
  EXPECT_EQ(names(storage_->cookies()), (std::vector<std::string>{"a", "b", "c"}));
  for (const auto& cookie : storage_->cookies()) {
    // A missing "b" would just be skipped here; the comparison of names above is what catches
    // that.
    if (cookie.name == "b") {
      EXPECT_TRUE(cookie.secure);
      EXPECT_TRUE(cookie.httpOnly);
    }
  }
  get("/echo");
  // The last logged request is the "/echo" just made.
  const std::string sent = node_.requests().back().header("Cookie");
  EXPECT_NE(sent.find("a=1"), std::string::npos);
  EXPECT_NE(sent.find("b=2"), std::string::npos);
  EXPECT_EQ(sent.find("c=3"), std::string::npos);  // its path is /set
  // A request without the storage sends and keeps nothing.
  get("/echo", false);
  EXPECT_FALSE(node_.requests().back().hasHeader("Cookie"));
}

TEST_F(CookieStorageTest, DeletingOneCookieKeepsTheOthersInTheJarAndOnTheWire) {
  get("/set");
  // Kept in a local copy, so the iterator found in it stays valid while the jar itself changes.
  auto all = storage_->cookies();
  auto a = std::find_if(all.begin(), all.end(), [](const net::Cookie& cookie) { return cookie.name == "a"; });
  ASSERT_NE(a, all.end());
  EXPECT_TRUE(storage_->deleteCookie(*a));
  // The second deletion finds nothing left to remove and says so with false.
  EXPECT_FALSE(storage_->deleteCookie(*a));
  EXPECT_EQ(names(storage_->cookies()), (std::vector<std::string>{"b", "c"}));
  get("/echo");
  const std::string sent = node_.requests().back().header("Cookie");
  EXPECT_EQ(sent.find("a=1"), std::string::npos);
  EXPECT_NE(sent.find("b=2"), std::string::npos);
  for (const auto& cookie : storage_->cookies()) storage_->deleteCookie(cookie);
  EXPECT_TRUE(storage_->cookies().empty());
}

TEST_F(CookieStorageTest, ARedirectIsTheReplyWhenNotFollowedWithItsLocationReported) {
  node_.route("GET", "/moved", [](const fakeservice::LoggedRequest&) {
    fakeservice::Reply reply(302, "", "text/plain");
    reply.headers.emplace_back("Location", "r382share://auth_done?code=1");
    return reply;
  });
  auto request = net::HttpRequest::get(url("/moved"), 10);
  // With this off, the 302 itself counts as the reply and ends in completed, not in failed.
  request.followRedirects = false;
  auto headers = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  auto outcome = std::make_shared<httptest::Outcome>();
  auto handlers = httptest::recordInto(outcome);
  // recordInto() sets no handler for headers, so this one is added by hand, which is why the test
  // calls send directly instead of fetch().
  handlers.responseHeaders = [headers](const std::vector<std::pair<std::string, std::string>>& h) { *headers = h; };
  client_->send(std::move(request), std::move(handlers));
  httptest::runUntil([&] { return outcome->ended(); });
  EXPECT_EQ(outcome->status, 302);
  EXPECT_EQ(outcome->completions, 1);
  auto location = std::find_if(headers->begin(), headers->end(), [](const auto& h) { return h.first == "Location"; });
  ASSERT_NE(location, headers->end());
  EXPECT_EQ(location->second, "r382share://auth_done?code=1");
}

TEST(URLResolution, LocationsResolveAgainstTheCurrentAddress) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"https://site.test/a/b?q=1", "c", "https://site.test/a/c"},
      {"https://site.test/a/b", "/root", "https://site.test/root"},
      {"https://site.test/a/b", "../up?x=1", "https://site.test/up?x=1"},
      {"https://site.test/a/b", "//other.test/p", "https://other.test/p"},
      {"https://site.test/a/b", "https://other.test/p", "https://other.test/p"},
      {"https://site.test/a/b", "r382share://auth_done?code=1", "r382share://auth_done?code=1"},
  };
  // An address that does not resolve shows up as "-" and fails the comparison. For "../up?x=1"
  // against "/a/b", the last segment goes first, leaving "/a/", then ".." climbs to "/", which
  // gives "/up?x=1".
  for (const auto& c : cases) EXPECT_EQ(net::resolveURL(c.base, c.reference).value_or("-"), c.expected) << c.reference;
  EXPECT_FALSE(net::resolveURL("not a url", "x").has_value());
  // Scheme and host come back in lower case. "Auth_Done" follows the "//", so it is parsed as the
  // host and not as a path.
  const auto parts = net::parseURL("R382SHARE://Auth_Done?code=1");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->scheme, "r382share");
  EXPECT_EQ(parts->host, "auth_done");
  EXPECT_EQ(parts->query, "code=1");
}

}  // namespace
