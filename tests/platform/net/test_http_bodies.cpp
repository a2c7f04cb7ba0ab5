/*
 * Checks how request bodies are put together and streamed, and how a blocking request ends. Raw
 * bodies made of memory and file pieces, and multipart forms with several files, go to the local
 * node, whose log is compared with the bytes that were given. The first tests use fetch(), which
 * turns the main loop until the outcome arrives; the last two call sendAndWait, which blocks the
 * calling thread and returns the outcome as a value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpTestSupport.h"

using fakeservice::LoggedRequest;
using fakeservice::Reply;
using fakeservice::RouteScript;
using httptest::HttpTest;
using net::HttpBodyPiece;
using net::HttpErrorCode;
using net::HttpFilePart;
using net::HttpRequest;

namespace {

// HttpError carries its code as a plain int, so the enum is cast before it is compared.
constexpr int code(HttpErrorCode c) { return static_cast<int>(c); }

Reply ok(const LoggedRequest&) { return Reply{200, R"({"rst":"ok"})"}; }

// The same size and seed give the same bytes again, so a test can rebuild the expected content
// instead of keeping it.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// The pieces go out in vector order. No Content-Type is set here; a caller that wants one adds the
// header.
HttpRequest rawPost(const std::string& url, std::vector<HttpBodyPiece> pieces) {
  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.url = url;
  request.body = HttpRequest::Body::Raw;
  request.raw = std::move(pieces);
  request.timeoutSeconds = 20;
  return request;
}

TEST_F(HttpTest, ARawBodyStreamsBytesAndAFileInTurnWithItsTrueLength) {
  node_.route("POST", "/feeds/upload", ok);
  const std::string movie = randomBytes(3 * 1024 * 1024, 7);
  testsupport::writeWholeFile(home_.file("movie.mov"), movie);
  const std::string preamble = "--b\r\nContent-Type: video/mp4\r\n\r\n";
  const std::string closing = "\r\n--b--\r\n";

  HttpRequest request =
      rawPost(url("/feeds/upload"), {HttpBodyPiece::data(preamble), HttpBodyPiece::fileContent(home_.file("movie.mov")),
                                     HttpBodyPiece::data(closing)});
  request.headers.emplace_back("Content-Type", "multipart/related; boundary=\"b\"");
  auto outcome = fetch(request);
  ASSERT_EQ(outcome->completions, 1) << outcome->errorCode();

  ASSERT_EQ(node_.requestCount(), 1u);
  const LoggedRequest seen = node_.requests()[0];
  // 32 bytes of preamble, 3145728 of file and 9 of closing make 3145769, which must also be the
  // Content-Length.
  const std::string expected = preamble + movie + closing;
  EXPECT_EQ(seen.body.size(), expected.size());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(seen.body == expected) << "the body arrived changed";
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(seen.header("Content-Type"), "multipart/related; boundary=\"b\"");

  ASSERT_FALSE(outcome->sent.empty());
  // Each progress report carries the length of the whole body as its total, not that of the
  // current piece.
  for (const auto& [sent, total] : outcome->sent) {
    EXPECT_GT(sent, 0);
    EXPECT_EQ(total, static_cast<std::int64_t>(expected.size()));
  }
  EXPECT_EQ(outcome->sent.back().first, static_cast<std::int64_t>(expected.size()));
}

TEST_F(HttpTest, ARawBodyWithoutATypeGoesAsOctetStreamAndAMissingPieceSendsNothing) {
  node_.route("POST", "/raw", ok);
  auto typed = fetch(rawPost(url("/raw"), {HttpBodyPiece::data("abc")}));
  ASSERT_EQ(typed->completions, 1);
  EXPECT_EQ(node_.requests()[0].header("Content-Type"), "application/octet-stream");

  // The first piece is available, yet the missing second one must stop the whole request: the
  // node's count stays at the one request made above.
  auto missing =
      fetch(rawPost(url("/raw"), {HttpBodyPiece::data("abc"), HttpBodyPiece::fileContent(home_.file("gone.mov"))}));
  EXPECT_EQ(missing->errorCode(), code(HttpErrorCode::LocalFile));
  EXPECT_EQ(node_.requestCount(), 1u);
}

TEST_F(HttpTest, SeveralFilePartsArriveInOrderUnderTheirOwnNames) {
  node_.route("POST", "/form", ok);
  testsupport::writeWholeFile(home_.file("a.mov"), randomBytes(200000, 1));
  testsupport::writeWholeFile(home_.file("b.jpg"), randomBytes(1000, 2));
  HttpRequest request = HttpRequest::postForm(url("/form"), {{"title", "t"}}, 10);
  // Switches the form to multipart; the "title" field stays and travels beside the files.
  request.body = HttpRequest::Body::Multipart;
  request.file = HttpFilePart{"source", home_.file("a.mov"), "a.mov", "video/quicktime"};
  // Entries in files follow the single file, so "source" arrives at index 0 and "thumb" at index
  // 1.
  request.files.push_back(HttpFilePart{"thumb", home_.file("b.jpg"), "b.jpg", "image/jpeg"});
  auto outcome = fetch(request);
  ASSERT_EQ(outcome->completions, 1) << outcome->errorCode();
  const LoggedRequest seen = node_.requests()[0];
  ASSERT_EQ(seen.files.size(), 2u);
  EXPECT_EQ(seen.files[0].fieldName, "source");
  EXPECT_TRUE(seen.files[0].content == randomBytes(200000, 1));
  EXPECT_EQ(seen.files[1].fieldName, "thumb");
  EXPECT_EQ(seen.files[1].contentType, "image/jpeg");
  EXPECT_TRUE(seen.files[1].content == randomBytes(1000, 2));
}

TEST_F(HttpTest, WaitingForARequestReturnsItsOutcomeWithoutTheMainLoop) {
  node_.route("POST", "/wait", [](const LoggedRequest&) { return Reply{201, "made"}; });
  std::vector<std::int64_t> sent;
  net::HttpHandlers handlers;
  // Writes to a local by reference, which relies on sendAndWait not returning before the last
  // report.
  handlers.bytesSent = [&](std::int64_t bytes, std::int64_t) { sent.push_back(bytes); };
  auto done = client_->sendAndWait(rawPost(url("/wait"), {HttpBodyPiece::data(std::string(100000, 'x'))}), handlers);
  EXPECT_FALSE(done.error);
  EXPECT_EQ(done.status, 201);
  EXPECT_EQ(done.body, "made");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 100000);

  // A plain http address is refused, and the error comes back in the return value just as a reply
  // would.
  auto refused = client_->sendAndWait(HttpRequest::get("http://127.0.0.1/plain", 5));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, code(HttpErrorCode::UrlRefused));
}

TEST_F(HttpTest, AWaitingRequestEndsAsCancelledWhenAnotherThreadCancelsIt) {
  RouteScript slow;
  slow.delaySeconds = 5.0;
  node_.script("/slow", slow);
  // Zero means that the request has not started yet, so the loop below relies on real ids being
  // non-zero.
  std::atomic<net::HttpRequestId> id{0};
  // The main thread is blocked in sendAndWait, so the cancel has to come from another one. It
  // spins until the started callback has stored the id.
  std::thread canceller([&] {
    while (id.load() == 0) std::this_thread::yield();
    client_->cancel(id.load());
  });
  // The reply is delayed by 5 seconds and the timeout is 20, which leaves the cancel time to end
  // the request first.
  auto cancelled =
      client_->sendAndWait(HttpRequest::get(url("/slow"), 20), {}, [&](net::HttpRequestId started) { id = started; });
  // Joined before the first ASSERT, since returning early with a joinable std::thread would
  // terminate the program.
  canceller.join();
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->code, code(HttpErrorCode::Cancelled));
}

}  // namespace
