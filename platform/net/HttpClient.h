#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

// The HTTP client of the service hub and the image loader: libcurl's multi interface on one
// thread of its own, outcomes delivered on the main run loop.
//
// Every request goes over https with the server's certificate and host name checked; no setting
// turns the checks off. The trust anchors are the system's store plus the files named by the
// platform setting KAPP_NET_CA_FILE (several separated by ':') and those a test adds. Any other
// scheme, in the URL or in a redirect, is refused before a byte is sent. GETs follow https
// redirects; POSTs follow none, so a form never travels to an address the caller did not give.
//
// The time-out is one of inactivity, as the platform's is: the connection must be made within t
// seconds, and a transfer is aborted once fewer than t bytes moved (either way) in the last t
// seconds, so an upload or a download that keeps moving is never cut. A time-out of 0 or less
// (or not a number) means 60 s: no request waits without limit.

namespace net {

class CookieStorage;

// The client's own error domain and codes.
inline constexpr const char* kHttpClientErrorDomain = "HttpClientErrorDomain";
enum class HttpErrorCode {
  Connect = 1,     // no connection, or the connection was lost before a complete reply
  TimedOut = 2,    // see the time-out rule above
  Tls = 3,         // the handshake failed or the server's certificate was not trusted
  Cancelled = 4,   // cancelled by the caller
  LocalFile = 5,   // the file of a multipart upload could not be read
  UrlRefused = 6,  // not an https URL (or a redirect to one that is not)
  TooLarge = 7,    // the reply's body grew past kMaxReplyBytes
};

struct HttpError {
  std::string domain = kHttpClientErrorDomain;
  int code = 0;
  std::string localizedDescription;
};

// A body larger than this (after decoding) ends the request with TooLarge.
inline constexpr std::size_t kMaxReplyBytes = 16u * 1024u * 1024u;
// What a time-out of 0 or less stands for.
inline constexpr double kDefaultTimeoutSeconds = 60.0;

struct HttpFormField {
  std::string name;
  std::string value;
};

// A file part of a multipart form, streamed from disk.
struct HttpFilePart {
  std::string fieldName;
  std::string path;
  std::string fileName;     // as the server sees it
  std::string contentType;  // "application/octet-stream" when empty
};

// One piece of a raw body: bytes, or the whole content of a file, streamed from disk.
struct HttpBodyPiece {
  std::string bytes;
  std::string filePath;  // when set, the file's content stands here instead of `bytes`

  static HttpBodyPiece data(std::string bytes) { return {std::move(bytes), {}}; }
  static HttpBodyPiece fileContent(std::string path) { return {{}, std::move(path)}; }
};

struct HttpRequest {
  enum class Method { Get, Post };
  // How a POST's body travels: its fields as "application/x-www-form-urlencoded" in UTF-8, or as
  // "multipart/form-data" (the kind a file part needs), or the raw pieces in turn (the caller's
  // headers give their type).
  enum class Body { UrlEncodedForm, Multipart, Raw };

  Method method = Method::Get;
  // Sent in place of "POST" when set ("PUT"); the body travels as for a POST.
  std::string methodName;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  Body body = Body::UrlEncodedForm;
  std::vector<HttpFormField> fields;  // in this order
  std::optional<HttpFilePart> file;   // Multipart only: the first file part
  std::vector<HttpFilePart> files;    // Multipart only: further file parts, after `file`
  std::vector<HttpBodyPiece> raw;     // Raw only; its length is known before the first byte
  double timeoutSeconds = kDefaultTimeoutSeconds;
  // The dictionary the request was made from, for its owner's duplicate checks; never sent.
  foundation::Value parameters;
  // The jar whose cookies the request sends and into which its replies' cookies go; none: no
  // cookies at all.
  std::shared_ptr<CookieStorage> cookies;
  // A GET follows https redirects unless this is off; then a redirect is the reply (the web
  // view follows them itself, asking its delegate at each step).
  bool followRedirects = true;

  static HttpRequest get(std::string url, double timeoutSeconds);
  static HttpRequest postForm(std::string url, std::vector<HttpFormField> fields, double timeoutSeconds);
};

// What a request reports, each on the main run loop, each only while the request has not ended.
// Exactly one of completed and failed ends every request that was sent.
struct HttpHandlers {
  // The reply's status and its length, or -1 when the server gave none or the body is encoded
  // (the decoded length is not known ahead).
  std::function<void(int status, std::int64_t expectedLength)> response;
  // The header fields of that reply, in order, just after `response`.
  std::function<void(const std::vector<std::pair<std::string, std::string>>& headers)> responseHeaders;
  // The next piece of the decoded body, and the decoded bytes received so far.
  std::function<void(std::string_view bytes, std::int64_t receivedSoFar)> data;
  // The bytes of the request body sent so far, of its total (never 0: reported once bytes moved).
  std::function<void(std::int64_t sent, std::int64_t total)> bytesSent;
  std::function<void(int status, std::string body)> completed;
  std::function<void(const HttpError& error)> failed;
};

// One request as its owner submits it, for the request observer.
struct HttpRequestRecord {
  const HttpRequest* request = nullptr;  // valid during the observer call only
  double timeoutSeconds = 0.0;           // as given
  double effectiveTimeoutSeconds = 0.0;  // after the 0-or-less rule
  double clockTime = 0.0;                // foundation::Clock::current()->now() at submission
};
using HttpRequestObserver = std::function<void(const HttpRequestRecord& record)>;

using HttpRequestId = std::uint64_t;

class HttpClient {
 public:
  // Runs `call` where the request's outcomes belong; the default posts to RunLoop::main().
  using Deliver = std::function<void(std::function<void()> call)>;

  explicit HttpClient(Deliver deliver = {});
  // Stops the thread; requests still under way end as cancelled.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The client that every part of the application shares, made on first use. Its thread stops
  // when the process exits.
  static std::shared_ptr<HttpClient> shared();

  // Starts a request; the request observer sees it first.
  HttpRequestId send(HttpRequest request, HttpHandlers handlers);

  // What a request ended with, for the waiting form below.
  struct Outcome {
    int status = 0;
    std::string body;
    std::optional<HttpError> error;  // set when the request failed
  };
  // Sends the request and waits on the calling thread for its end. The handlers' response, data
  // and bytesSent calls run on the client's own thread meanwhile (never on the main run loop, which
  // the caller may be blocking); completed and failed are not called, the outcome is returned.
  // `started` receives the request's id before the wait, for a cancel from another thread.
  Outcome sendAndWait(HttpRequest request, HttpHandlers handlers = {},
                      const std::function<void(HttpRequestId)>& started = {});
  // Ends the request with Cancelled unless it has ended already; safe from any thread.
  void cancel(HttpRequestId id);

  // Trust anchors (PEM files) added to the system's store for requests started from now on.
  void addTrustAnchorFile(std::string path);
  std::vector<std::string> trustAnchorFiles() const;

  // Sees every request as it is submitted, on the submitting thread; one at a time, process-wide.
  static void setRequestObserver(HttpRequestObserver observer);
  static void notifyObserver(const HttpRequest& request);

  // The time-out a request gets: `seconds`, or kDefaultTimeoutSeconds when it is 0 or less.
  static double effectiveTimeout(double seconds);
  // RFC 3986 percent-encoding of UTF-8 text: all but A-Z a-z 0-9 - . _ ~ as %XX.
  static std::string percentEncode(std::string_view text);
  // "name=value&..." in the fields' order, both percent-encoded.
  static std::string encodeForm(const std::vector<HttpFormField>& fields);

 private:
  friend class OperationQueue;
  // send() without the observer: for an owner that reported the request when it was queued.
  // `ended` runs on delivery just before the completed or failed handler.
  HttpRequestId start(HttpRequest request, HttpHandlers handlers, std::function<void()> ended, Deliver deliver = {});
  // Runs `call` where this client delivers outcomes.
  void post(std::function<void()> call);
  // Stops and joins the thread once; requests under way end as cancelled.
  void stopWorker();

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace net
