/*
 * Runs the HTTP client against a local node and checks both what reaches the wire and how each
 * request ends. Routes supply the replies, scripts change how a route behaves (chunked, closing or
 * held), and the node's log shows what arrived. Outcomes are delivered on the main loop, so the
 * tests read them after fetch() or runUntil(). Form encoding and the timeout rule are static
 * functions and are tested without a node. The request observer and the current clock are shared
 * by the whole process, so the test that sets them also resets them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpTestSupport.h"

using fakeservice::LoggedRequest;
using fakeservice::Reply;
using fakeservice::RouteScript;
using httptest::HttpTest;
using net::HttpClient;
using net::HttpErrorCode;
using net::HttpFilePart;
using net::HttpRequest;

namespace {

// Outcome::errorCode() is an int, with 0 for no error, hence the cast.
constexpr int code(HttpErrorCode c) { return static_cast<int>(c); }

// Returns a fixed reply and ignores the request; tests find out what was sent from the node's log.
Reply echo(const LoggedRequest&) { return Reply{200, R"({"rst":"ok"})"}; }

// Bytes that no encoding step would leave unchanged by accident.
std::string randomBytes(size_t size) {
  // The fixed seed makes each run use the same bytes, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST(HttpFormEncoding, PercentEncodesEverythingButTheUnreservedCharacters) {
  // A literal "+" has to become %2B, because form decoding reads a bare "+" as a space.
  EXPECT_EQ(HttpClient::percentEncode("a+b/c=d"), "a%2Bb%2Fc%3Dd");
  // Encoding works on UTF-8 bytes: two characters of three bytes each give six escapes.
  EXPECT_EQ(HttpClient::percentEncode("恭喜"), "%E6%81%AD%E5%96%9C");
  // A space becomes %20 and not "+", while "-", "_", "." and "~" pass unchanged.
  EXPECT_EQ(HttpClient::percentEncode("A-z_0.9~ &%"), "A-z_0.9~%20%26%25");
  // Fields keep the order given instead of being sorted, and an empty value still gets its "=".
  EXPECT_EQ(HttpClient::encodeForm({{"b", "2"}, {"a", "1"}, {"k=", ""}}), "b=2&a=1&k%3D=");
}

TEST(HttpTimeout, ZeroOrLessOrNotANumberMeansSixtySeconds) {
  struct Case {
    double given;
    double effective;
  };
  // NaN compares false with everything, so a plain "zero or less" check would let it through.
  // Infinity falls back to 60 as well, so no request can wait without limit.
  for (Case c : {Case{0.0, 60.0}, Case{-1.0, 60.0}, Case{std::nan(""), 60.0},
                 Case{std::numeric_limits<double>::infinity(), 60.0}, Case{1.5, 1.5}, Case{20.0, 20.0}}) {
    EXPECT_EQ(HttpClient::effectiveTimeout(c.given), c.effective) << c.given;
  }
}

TEST_F(HttpTest, UrlEncodedFormArrivesInOrderWithEveryCharacterIntact) {
  node_.route("POST", "/form", echo);
  // Names and values contain the separators themselves, and "a+b/c=d" occurs twice: a repeated
  // name must arrive as two fields, not as one merged or overwritten.
  std::vector<net::HttpFormField> fields = {
      {"a+b/c=d", "恭喜"}, {"恭喜", "a+b/c=d"}, {"blank", ""}, {"spaces & more", "x y&z=%"}, {"a+b/c=d", "second"}};
  auto outcome = fetch(HttpRequest::postForm(url("/form"), fields, 5));
  ASSERT_EQ(outcome->completions, 1);
  EXPECT_EQ(outcome->status, 200);
  ASSERT_EQ(node_.requestCount(), 1u);
  LoggedRequest seen = node_.requests()[0];
  // Fatal on a mismatch, because the loop below indexes the received fields by the number sent.
  ASSERT_EQ(seen.fields.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(seen.fields[i].first, fields[i].name) << i;
    EXPECT_EQ(seen.fields[i].second, fields[i].value) << i;
  }
  // The encoded name takes 13 characters, "=" one and the encoded value 18, which makes 32.
  EXPECT_EQ(seen.body.substr(0, 32), "a%2Bb%2Fc%3Dd=%E6%81%AD%E5%96%9C");
  // rfind from position 0 tests for a prefix, so parameters after the media type are accepted.
  EXPECT_EQ(seen.header("Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
  // With "Expect: 100-continue" a client would wait for an interim reply before sending the body.
  EXPECT_FALSE(seen.hasHeader("Expect"));
  // Compression is asked for only when the caller sets the header, as the gzip test does.
  EXPECT_FALSE(seen.hasHeader("Accept-Encoding"));
}

TEST_F(HttpTest, MultipartUploadStreamsTheFileByteIdenticalAndReportsBytesSent) {
  node_.route("POST", "/upload", echo);
  std::string content = randomBytes(5 * 1024 * 1024);
  std::string path = home_.file("movie.bin");
  testsupport::writeWholeFile(path, content);

  HttpRequest request = HttpRequest::postForm(url("/upload"), {{"caption", "恭喜"}, {"key", "a+b/c=d"}}, 10);
  request.body = HttpRequest::Body::Multipart;
  // The name sent to the server is independent of the name on disk: "movie.bin" is read, but
  // "恭喜.mov" is announced.
  request.file = HttpFilePart{"userfile", path, "恭喜.mov", "video/quicktime"};
  auto outcome = fetch(request);
  ASSERT_EQ(outcome->completions, 1) << outcome->errorCode();

  ASSERT_EQ(node_.requestCount(), 1u);
  LoggedRequest seen = node_.requests()[0];
  EXPECT_EQ(seen.field("caption"), "恭喜");
  EXPECT_EQ(seen.field("key"), "a+b/c=d");
  ASSERT_EQ(seen.files.size(), 1u);
  EXPECT_EQ(seen.files[0].fieldName, "userfile");
  EXPECT_EQ(seen.files[0].fileName, "恭喜.mov");
  EXPECT_EQ(seen.files[0].contentType, "video/quicktime");
  EXPECT_TRUE(seen.files[0].content == content) << "the file arrived changed";
  EXPECT_FALSE(seen.hasHeader("Expect"));

  ASSERT_FALSE(outcome->sent.empty());
  // Pairs order by their first member, so this proves that the count of bytes sent never goes
  // back.
  EXPECT_TRUE(std::is_sorted(outcome->sent.begin(), outcome->sent.end()));
  auto [sent, total] = outcome->sent.back();
  EXPECT_EQ(sent, total);
  // Not an equality, because the count also covers the form fields and the multipart framing
  // around the file.
  EXPECT_GE(sent, static_cast<std::int64_t>(content.size()));
}

TEST_F(HttpTest, AFileThatCannotBeReadFailsAsLocalFileWithoutSending) {
  node_.route("POST", "/upload", echo);
  HttpRequest request = HttpRequest::postForm(url("/upload"), {{"a", "b"}}, 5);
  request.body = HttpRequest::Body::Multipart;
  request.file = HttpFilePart{"userfile", home_.file("missing.bin"), "missing.bin", ""};
  auto outcome = fetch(request);
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->errorCode(), code(HttpErrorCode::LocalFile));
  EXPECT_EQ(node_.requestCount(), 0u);
}

TEST_F(HttpTest, GzipIsDecodedAndItsLengthIsUnknown) {
  std::string text(4000, 'x');
  // Replaces every seventh character, giving 'a' at 0, 'h' at 7 and 'o' at 14, so the text is
  // repetitive but not uniform.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  node_.route("GET", "/text", [text](const LoggedRequest&) { return Reply{200, text, "text/plain"}; });

  HttpRequest request = HttpRequest::get(url("/text"), 5);
  request.headers = {{"Accept-Encoding", "gzip"}};
  auto outcome = fetch(request);
  ASSERT_EQ(outcome->completions, 1);
  EXPECT_EQ(outcome->body, text);
  // The data handler receives decoded bytes too, not the compressed stream.
  EXPECT_EQ(outcome->data, text);
  ASSERT_EQ(outcome->responses.size(), 1u);
  // The length is reported as -1 because a Content-Length would count compressed bytes and not the
  // decoded ones that the handlers see.
  EXPECT_EQ(outcome->responses[0], std::make_pair(200, std::int64_t{-1}));
  EXPECT_EQ(node_.requests()[0].header("Accept-Encoding"), "gzip");
}

TEST_F(HttpTest, ExpectedLengthIsTheContentLengthOrMinusOneWithoutOne) {
  node_.route("GET", "/plain", [](const LoggedRequest&) { return Reply{200, "12345", "application/octet-stream"}; });
  node_.route("GET", "/chunked", [](const LoggedRequest&) { return Reply{200, "12345", "application/octet-stream"}; });
  RouteScript chunked;
  // Both routes return the same five bytes; the script changes only how they are framed.
  chunked.chunked = true;
  node_.script("/chunked", chunked);
  struct Case {
    const char* path;
    std::int64_t expected;
  };
  for (Case c : {Case{"/plain", 5}, Case{"/chunked", -1}}) {
    auto outcome = fetch(HttpRequest::get(url(c.path), 5));
    ASSERT_EQ(outcome->completions, 1) << c.path;
    EXPECT_EQ(outcome->body, "12345");
    ASSERT_EQ(outcome->responses.size(), 1u);
    EXPECT_EQ(outcome->responses[0].second, c.expected) << c.path;
    // The total passed to the data handler is a running count of bytes received, so it ends at 5
    // even when the length was unknown.
    EXPECT_EQ(outcome->dataTotals.back(), 5);
  }
}

TEST_F(HttpTest, AReplyOverSixteenMebibytesFails) {
  node_.route("GET", "/huge", [](const LoggedRequest&) {
    // One byte over the limit fails, while the route below shows that a reply of exactly the limit
    // is still accepted.
    return Reply{200, std::string(net::kMaxReplyBytes + 1, 'z'), "application/octet-stream"};
  });
  node_.route("GET", "/limit", [](const LoggedRequest&) {
    return Reply{200, std::string(net::kMaxReplyBytes, 'z'), "application/octet-stream"};
  });
  auto huge = fetch(HttpRequest::get(url("/huge"), 10));
  EXPECT_EQ(huge->failures, 1);
  EXPECT_EQ(huge->errorCode(), code(HttpErrorCode::TooLarge));
  auto limit = fetch(HttpRequest::get(url("/limit"), 10));
  ASSERT_EQ(limit->completions, 1);
  EXPECT_EQ(limit->body.size(), net::kMaxReplyBytes);
}

TEST_F(HttpTest, LostConnectionsFailAsConnect) {
  node_.route("GET", "/closes", echo);
  RouteScript close;
  close.closeWithoutReply = true;
  node_.script("/closes", close);
  auto closed = fetch(HttpRequest::get(url("/closes"), 5));
  EXPECT_EQ(closed->errorCode(), code(HttpErrorCode::Connect));
  // A count of one shows that the client did not silently send the request again after losing the
  // connection.
  EXPECT_EQ(node_.requestCount("/closes"), 1u);

  // Built while the node is up and used again after the restart, so the last step also relies on
  // the node coming back at the same address.
  std::string deadUrl = url("/");
  node_.stop();
  auto refused = fetch(HttpRequest::get(deadUrl, 5));
  EXPECT_EQ(refused->failures, 1);
  EXPECT_EQ(refused->errorCode(), code(HttpErrorCode::Connect));

  ASSERT_TRUE(node_.restart());
  node_.route("GET", "/", echo);
  auto again = fetch(HttpRequest::get(deadUrl, 5));
  EXPECT_EQ(again->completions, 1);
}

TEST_F(HttpTest, GetsFollowHttpsRedirectsAndPostsFollowNone) {
  node_.route("GET", "/target", [](const LoggedRequest&) { return Reply{200, "arrived", "text/plain"}; });
  std::string target = url("/target");
  auto moved = [target](const LoggedRequest&) {
    Reply reply{302, "", "text/plain"};
    reply.headers = {{"Location", target}};
    return reply;
  };
  node_.route("GET", "/moved", moved);
  node_.route("POST", "/moved", moved);

  auto get = fetch(HttpRequest::get(url("/moved"), 5));
  ASSERT_EQ(get->completions, 1);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "arrived");

  // The POST completes with the 302 as its own reply. "/target" therefore keeps a count of one,
  // which came from the GET.
  auto post = fetch(HttpRequest::postForm(url("/moved"), {{"data", "{}"}}, 5));
  ASSERT_EQ(post->completions, 1);
  EXPECT_EQ(post->status, 302);
  EXPECT_EQ(node_.requestCount("/target"), 1u);
}

TEST_F(HttpTest, ARedirectToAnotherSchemeIsRefused) {
  int port = node_.port();
  node_.route("GET", "/to", [port](const LoggedRequest& request) {
    // The request header picks the redirect target, so one route serves both cases.
    std::string where = request.header("X-Where");
    Reply reply{302, "", "text/plain"};
    reply.headers = {{"Location", where == "file" ? std::string("file:///etc/hostname")
                                                  : "http://127.0.0.1:" + std::to_string(port) + "/target"}};
    return reply;
  });
  for (const char* where : {"file", "http"}) {
    HttpRequest request = HttpRequest::get(url("/to"), 5);
    request.headers = {{"X-Where", where}};
    auto outcome = fetch(request);
    EXPECT_EQ(outcome->failures, 1) << where;
    EXPECT_EQ(outcome->errorCode(), code(HttpErrorCode::UrlRefused)) << where;
  }
  EXPECT_EQ(node_.requestCount("/target"), 0u);
}

TEST_F(HttpTest, CancelEndsARequestOnceWithCancelled) {
  node_.route("GET", "/held", echo);
  RouteScript hold;
  hold.hold = true;
  node_.script("/held", hold);
  auto outcome = std::make_shared<httptest::Outcome>();
  auto id = client_->send(HttpRequest::get(url("/held"), 10), httptest::recordInto(outcome));
  // Makes sure the request has reached the node, so that the cancel hits one in flight and not one
  // still to be sent.
  ASSERT_TRUE(node_.waitForHeld(1, 10));
  client_->cancel(id);
  // Repeated on purpose: the second cancel must not report another failure.
  client_->cancel(id);
  // Lets the held reply go after the cancel; it must not turn into a completion.
  node_.releaseAll();
  httptest::runUntil([&] { return outcome->ended(); });
  // A later request on the same loop delivers after anything the cancelled one could still send.
  node_.clearScripts();
  auto after = fetch(HttpRequest::get(url("/held"), 10));
  EXPECT_EQ(after->completions, 1);
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->completions, 0);
  EXPECT_EQ(outcome->errorCode(), code(HttpErrorCode::Cancelled));
}

TEST_F(HttpTest, TheObserverSeesEachRequestWithItsTimeoutAndTheClockTime) {
  // This clock moves only through advance(), so the times are exact: 42.5 for the first request
  // and 42.5 + 0.25 = 42.75 for the second.
  auto clock = std::make_shared<foundation::VirtualClock>(42.5);
  foundation::Clock::setCurrent(clock);
  std::vector<std::tuple<std::string, double, double, double>> seen;
  // Both records are checked without turning the main loop: a request is observed when it is sent,
  // not when it ends.
  HttpClient::setRequestObserver([&](const net::HttpRequestRecord& record) {
    seen.emplace_back(record.request->url, record.timeoutSeconds, record.effectiveTimeoutSeconds, record.clockTime);
  });
  client_->send(HttpRequest::get("file:///etc/hostname", 10), {});
  clock->advance(0.25);
  client_->send(HttpRequest::postForm(url("/x"), {}, 0), {});
  // The observer refers to the local vector, so it is removed before the assertions, which may
  // leave the test early.
  HttpClient::setRequestObserver(nullptr);
  foundation::Clock::setCurrent(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_tuple(std::string("file:///etc/hostname"), 10.0, 10.0, 42.5));
  // The record keeps both the timeout as given, 0, and the 60 seconds that apply in its place.
  EXPECT_EQ(seen[1], std::make_tuple(url("/x"), 0.0, 60.0, 42.75));
}

}  // namespace
