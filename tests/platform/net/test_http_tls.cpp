/*
 * Runs the HTTP client against local HTTPS nodes to pin down which servers it will talk to and
 * where its trust comes from. The first test sends a table of URLs by GET and POST through the
 * fixture's fetch and reads two things back: the recorded outcome and the request log of the node
 * concerned. The other two tests build their own HttpClient, so that the fixture's trust settings
 * play no part, and wait with runUntil for the outcome to end before checking it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpTestSupport.h"

using fakeservice::FakeNode;
using fakeservice::LoggedRequest;
using fakeservice::Reply;
using fakeservice::ServerIdentity;
using httptest::HttpTest;
using net::HttpErrorCode;
using net::HttpRequest;

namespace {

// Certificates are checked on every request and only https is spoken: a node that could not be
// trusted, or a URL of another scheme, gets nothing, not even the request line.
TEST_F(HttpTest, OnlyTrustedHttpsNodesAreReached) {
  // These two nodes fail for different reasons, one by its issuer and one by the name in its
  // certificate, yet both are expected to end in the same Tls error.
  FakeNode strangerCa{"stranger", ServerIdentity::UntrustedCa};
  FakeNode wrongName{"wrong-name", ServerIdentity::WrongName};
  ASSERT_TRUE(strangerCa.start());
  ASSERT_TRUE(wrongName.start());
  // All three nodes could answer both methods, so a failure cannot be put down to a route that was
  // not set up.
  for (FakeNode* node : {&node_, &strangerCa, &wrongName}) {
    node->route("GET", "/", [](const LoggedRequest&) { return Reply(200, "{}"); });
    node->route("POST", "/", [](const LoggedRequest&) { return Reply(200, "{}"); });
  }
  // Host and port are those of the trusted node and only the scheme differs, so UrlRefused here is
  // a verdict on the URL itself.
  std::string plainUrl = "http://127.0.0.1:" + std::to_string(node_.port()) + "/";

  struct Case {
    const char* name;
    FakeNode* node;  // the node that must log nothing on a failure
    std::string url;
    int expected;  // 0: completes
  };
  const Case cases[] = {
      {"trusted", &node_, node_.baseUrl() + "/", 0},
      {"untrusted authority", &strangerCa, strangerCa.baseUrl() + "/", static_cast<int>(HttpErrorCode::Tls)},
      {"name mismatch", &wrongName, wrongName.baseUrl() + "/", static_cast<int>(HttpErrorCode::Tls)},
      {"clear text", &node_, plainUrl, static_cast<int>(HttpErrorCode::UrlRefused)},
      {"local file", &node_, "file:///etc/hostname", static_cast<int>(HttpErrorCode::UrlRefused)},
      {"no scheme", &node_, "127.0.0.1:" + std::to_string(node_.port()) + "/",
       static_cast<int>(HttpErrorCode::UrlRefused)},
  };
  for (const Case& c : cases) {
    for (bool post : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (post ? " POST" : " GET"));
      // Four of the six cases share node_, so without emptying the log the requests counted for
      // "trusted" would spoil the zero expected by the later ones.
      c.node->clearLog();
      auto outcome =
          fetch(post ? HttpRequest::postForm(c.url, {{"client_key", "secret"}}, 5) : HttpRequest::get(c.url, 5));
      if (c.expected == 0) {
        EXPECT_EQ(outcome->completions, 1);
        EXPECT_EQ(c.node->requestCount(), 1u);
      } else {
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->errorCode(), c.expected);
        EXPECT_EQ(c.node->requestCount(), 0u);
      }
    }
  }
}

TEST_F(HttpTest, TheTestAuthorityIsTrustedOnlyWhereItIsAdded) {
  node_.route("GET", "/", [](const LoggedRequest&) { return Reply(200, "{}"); });
  auto outcome = std::make_shared<httptest::Outcome>();
  // This client is built without the test authority; the node is the one that the trusted case
  // reaches.
  net::HttpClient plain;
  plain.send(HttpRequest::get(node_.baseUrl() + "/", 5), httptest::recordInto(outcome));
  httptest::runUntil([&] { return outcome->ended(); });
  EXPECT_EQ(outcome->errorCode(), static_cast<int>(HttpErrorCode::Tls));
  EXPECT_EQ(node_.requestCount(), 0u);
}

TEST_F(HttpTest, TheCaFileSettingAddsTrustAnchors) {
  node_.route("GET", "/", [](const LoggedRequest&) { return Reply(200, "{}"); });
  // The setting is a list split at colons. The first path does not exist, which shows that such an
  // entry stays in the list and does not keep the next one from being used.
  ASSERT_EQ(setenv("KAPP_NET_CA_FILE", ("/nonexistent.pem:" + caFile_).c_str(), 1), 0);
  net::HttpClient fromSetting;
  // The client has read the variable while being constructed, so it can go before the request is
  // sent, and no later test inherits the extra authority.
  unsetenv("KAPP_NET_CA_FILE");
  EXPECT_EQ(fromSetting.trustAnchorFiles(), (std::vector<std::string>{"/nonexistent.pem", caFile_}));
  auto outcome = std::make_shared<httptest::Outcome>();
  fromSetting.send(HttpRequest::get(node_.baseUrl() + "/", 5), httptest::recordInto(outcome));
  httptest::runUntil([&] { return outcome->ended(); });
  EXPECT_EQ(outcome->completions, 1) << outcome->errorCode();
}

}  // namespace
