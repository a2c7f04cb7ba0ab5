/*
 * Drives the upload request against a fake server and checks the bytes that arrive, the progress
 * reports and the error codes. A request is built from appended data, from file contents, or from
 * form fields and file parts, and then started. An asynchronous start reports through the
 * completion or failed block, so the tests wait until one of them has run. A synchronous start
 * returns with the outcome in the request and leaves those two blocks uncalled. The blocks write
 * into a local record that must outlive the request's callbacks.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/extend/KNSUploadRequest.h"
#include "tests/platform/net/HttpTestSupport.h"

using fakeservice::LoggedRequest;
using fakeservice::Reply;
using fakeservice::RouteScript;
using httptest::HttpTest;

namespace {

Reply created(const LoggedRequest&) { return Reply{201, "<entry/>", "application/atom+xml"}; }

// The fixed seed gives the same bytes on each run, so a failing upload can be repeated.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// One upload's callbacks as they came.
struct Seen {
  // Bytes sent since the previous call, not a running count; they have to be added up to get the
  // amount sent.
  std::vector<std::uint64_t> sizes;
  // The length of the whole body, repeated in each report.
  std::vector<std::uint64_t> totals;
  int completions = 0;
  int failures = 0;
  bool ended() const { return completions + failures > 0; }
};

class UploadRequestTest : public HttpTest {
 protected:
  // The blocks keep a reference to seen, so the caller declares it before the request. The request
  // is returned unstarted, which leaves room to add headers and a body.
  std::shared_ptr<KNSUploadRequest> make(const std::string& path, Seen& seen) {
    auto request = KNSUploadRequest::requestWithURL(url(path), client_);
    request->setBytesSentBlock([&seen](std::uint64_t size, std::uint64_t total) {
      seen.sizes.push_back(size);
      seen.totals.push_back(total);
    });
    request->setCompletionBlock([&seen] { ++seen.completions; });
    request->setFailedBlock([&seen] { ++seen.failures; });
    return request;
  }
  void run(KNSUploadRequest& request, Seen& seen) {
    // This returns before the upload is over, and the wait below ends on either outcome. A failure
    // therefore shows up in the counters and does not leave the test waiting for a completion.
    request.startAsynchronous();
    httptest::runUntil([&] { return seen.ended(); });
  }
};

TEST_F(UploadRequestTest, ANewRequestHasCountedNothing) {
  auto request = KNSUploadRequest::requestWithURL(url("/x"), client_);
  EXPECT_EQ(request->alreadySend(), 0u);
  EXPECT_EQ(request->uploadFilePath(), "");
}

TEST_F(UploadRequestTest, AppendedDataAndAFileGoAsOneBodyAndTheSizesSinceLastCallAddUpToIt) {
  node_.route("POST", "/feeds", created);
  const std::string movie = randomBytes(2 * 1024 * 1024, 3);
  testsupport::writeWholeFile(home_.file("m.mov"), movie);
  Seen seen;
  auto request = make("/feeds", seen);
  request->addRequestHeader("Content-Type", "text/plain");
  // Header names are compared without regard to case, so this replaces the text/plain set above
  // and does not add a second header.
  request->addRequestHeader("content-type", "multipart/related; boundary=\"f93dcbA3\"");
  request->addRequestHeader("Slug", "m.mov");
  request->appendPostData("head");
  request->appendPostDataFromFile(home_.file("m.mov"));
  request->appendPostData("tail");
  run(*request, seen);
  ASSERT_EQ(seen.completions, 1);
  EXPECT_EQ(request->responseStatusCode(), 201);
  EXPECT_EQ(request->responseString(), "<entry/>");

  const LoggedRequest got = node_.requests().at(0);
  EXPECT_TRUE(got.body == "head" + movie + "tail");
  EXPECT_EQ(got.header("Content-Type"), "multipart/related; boundary=\"f93dcbA3\"");
  EXPECT_EQ(got.header("Slug"), "m.mov");

  // The 8 are the four bytes of "head" and the four of "tail", so the body is 2,097,152 + 8 =
  // 2,097,160 bytes long.
  const std::uint64_t length = movie.size() + 8;
  std::uint64_t sum = 0;
  for (auto size : seen.sizes) sum += size;
  EXPECT_EQ(sum, length);
  for (auto total : seen.totals) EXPECT_EQ(total, length);
  EXPECT_EQ(request->totalBytesSent(), length);
}

TEST_F(UploadRequestTest, ReplacingAllHeadersDropsTheEarlierOnes) {
  node_.route("POST", "/h", created);
  Seen seen;
  auto request = make("/h", seen);
  request->addRequestHeader("X-Old", "1");
  // Replaces the whole set, whereas addRequestHeader changes one entry. Headers meant to stay must
  // be added after this call.
  request->setRequestHeaders({{"X-New", "2"}});
  request->addPostValue("a", "b");
  run(*request, seen);
  const LoggedRequest got = node_.requests().at(0);
  EXPECT_FALSE(got.hasHeader("X-Old"));
  EXPECT_EQ(got.header("X-New"), "2");
  EXPECT_EQ(got.field("a"), "b");
}

TEST_F(UploadRequestTest, FilePartsTakeTheirNameAndTypeFromThePath) {
  node_.route("POST", "/form", [](const LoggedRequest&) { return Reply{200, R"({"id":"1"})"}; });
  testsupport::writeWholeFile(home_.file("clip.MOV"), randomBytes(5000, 4));
  Seen seen;
  auto request = make("/form", seen);
  request->addPostValue("title", "t");
  request->addFile(home_.file("clip.MOV"), "source");
  run(*request, seen);
  ASSERT_EQ(seen.completions, 1);
  const LoggedRequest got = node_.requests().at(0);
  ASSERT_EQ(got.files.size(), 1u);
  EXPECT_EQ(got.files[0].fieldName, "source");
  EXPECT_EQ(got.files[0].fileName, "clip.MOV");
  EXPECT_EQ(got.files[0].contentType, "video/quicktime");
  EXPECT_EQ(got.field("title"), "t");

  // The extension is matched without regard to case. An unlisted one such as .avi, or a path
  // without an extension, falls back to application/octet-stream.
  const struct {
    const char* path;
    const char* type;
  } types[] = {{"a.jpg", "image/jpeg"},
               {"a.JPEG", "image/jpeg"},
               {"a.png", "image/png"},
               {"a.gif", "image/gif"},
               {"a.mp4", "video/mp4"},
               {"a.mov", "video/quicktime"},
               {"a.avi", "application/octet-stream"},
               {"noext", "application/octet-stream"}};
  for (const auto& t : types) EXPECT_EQ(KNSUploadRequest::contentTypeForPath(t.path), t.type) << t.path;
}

TEST_F(UploadRequestTest, FailuresCarryTheUploadsCodes) {
  node_.route("POST", "/auth", [](const LoggedRequest&) { return Reply{401, "no"}; });
  RouteScript slow;
  // Long enough that the cancel further down comes before the server has answered.
  slow.delaySeconds = 5;
  node_.script("/slow", slow);

  Seen unauthorised;
  auto auth = make("/auth", unauthorised);
  auth->addPostValue("a", "b");
  run(*auth, unauthorised);
  EXPECT_EQ(unauthorised.failures, 1);
  // Asserted, not just expected, because the next line reads through the error.
  ASSERT_TRUE(auth->error());
  EXPECT_EQ(auth->error()->code, KNSUploadError::AuthenticationNeeded);
  // The status stays readable next to the error, so a refusal can be told from a request that got
  // no reply.
  EXPECT_EQ(auth->responseStatusCode(), 401);

  Seen cancelled;
  auto slowRequest = make("/slow", cancelled);
  slowRequest->addPostValue("a", "b");
  slowRequest->startAsynchronous();
  // Cancelling still ends in the failed block, and just once, so a caller that waits for an
  // outcome is not left hanging.
  slowRequest->cancel();
  httptest::runUntil([&] { return cancelled.ended(); });
  EXPECT_EQ(cancelled.failures, 1);
  EXPECT_EQ(slowRequest->error()->code, KNSUploadError::Cancelled);

  // A server whose certificate is not trusted: a connection failure, not "authentication".
  Seen untrusted;
  // Uses a client of its own, because client_ is the one set up to work with the test server.
  auto strange = KNSUploadRequest::requestWithURL(url("/auth"), std::make_shared<net::HttpClient>());
  strange->setFailedBlock([&] { ++untrusted.failures; });
  strange->startAsynchronous();
  httptest::runUntil([&] { return untrusted.failures > 0; });
  EXPECT_EQ(strange->error()->code, KNSUploadError::ConnectionFailure);

  Seen missing;
  auto noFile = make("/auth", missing);
  // Naming a file that does not exist raises nothing here. The failure comes through the failed
  // block after the start, with the same code as a broken connection.
  noFile->appendPostDataFromFile(home_.file("gone.mov"));
  run(*noFile, missing);
  EXPECT_EQ(noFile->error()->code, KNSUploadError::ConnectionFailure);
}

TEST_F(UploadRequestTest, ASynchronousStartReturnsWithTheReplyOnTheCallingThread) {
  node_.route("POST", "/sync", created);
  Seen seen;
  auto request = make("/sync", seen);
  request->appendPostData(std::string(70000, 'z'));
  // Blocks until the reply is there, so the status can be read on the next line without waiting.
  request->startSynchronous();
  EXPECT_EQ(request->responseStatusCode(), 201);
  EXPECT_FALSE(request->error());
  EXPECT_EQ(seen.completions + seen.failures, 0);  // the caller reads the outcome itself
  std::uint64_t sum = 0;
  for (auto size : seen.sizes) sum += size;
  // Progress is still reported during a synchronous start, and the pieces add up to the full
  // 70,000 bytes.
  EXPECT_EQ(sum, 70000u);
}

}  // namespace
