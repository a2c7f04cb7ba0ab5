#include <gtest/gtest.h>

#include <string>

#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpTestSupport.h"

using fakeservice::LoggedRequest;
using fakeservice::Reply;
using fakeservice::RouteScript;
using httptest::HttpTest;
using net::HttpErrorCode;
using net::HttpRequest;

namespace {

// The time-out is one of inactivity: a node that takes the request and says nothing ends it, a
// reply that keeps moving is never cut, however long it takes in all.
TEST_F(HttpTest, ASilentNodeTimesOut) {
  node_.route("GET", "/silent", [](const LoggedRequest&) { return Reply(200, "{}"); });
  node_.route("POST", "/silent", [](const LoggedRequest&) { return Reply(200, "{}"); });
  RouteScript hold;
  hold.hold = true;
  node_.script("/silent", hold);
  for (bool post : {false, true}) {
    auto outcome =
        fetch(post ? HttpRequest::postForm(url("/silent"), {{"a", "b"}}, 1) : HttpRequest::get(url("/silent"), 1));
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->errorCode(), static_cast<int>(HttpErrorCode::TimedOut)) << post;
  }
  EXPECT_EQ(node_.requestCount("/silent"), 2u);
  node_.releaseAll();
}

TEST_F(HttpTest, ABodyTricklingPastTheTimeoutArrivesWhole) {
  node_.route("GET", "/slow", [](const LoggedRequest&) { return Reply(200, "0123456789", "text/plain"); });
  RouteScript trickle;
  trickle.trickleInterval = 0.25;  // 2.5 s in all, a byte every 0.25 s
  node_.script("/slow", trickle);
  auto outcome = fetch(HttpRequest::get(url("/slow"), 1));
  ASSERT_EQ(outcome->completions, 1) << outcome->errorCode();
  EXPECT_EQ(outcome->body, "0123456789");
  EXPECT_EQ(outcome->dataTotals.back(), 10);
}

}  // namespace
