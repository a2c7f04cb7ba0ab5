#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"

// The error of a failed site upload, in the upload request's own codes.
struct KNSUploadError {
  static constexpr const char* kDomain = "KNSUploadRequestErrorDomain";
  enum Code {
    ConnectionFailure = 1,     // no connection, a lost one, a refused certificate, an unreadable file
    TimedOut = 2,              // nothing moved for the time-out
    AuthenticationNeeded = 3,  // the site answered 401 and there is nothing to answer it with
    Cancelled = 4,             // cancelled by the kit
  };
  int code = ConnectionFailure;
  std::string localizedDescription;
};

// A site upload: a form-data request that also keeps the bytes the kit counted as sent and the
// movie it uploads, so that the share facade can report progress and cancel by movie.
//
// The body is, in this order of precedence: the raw data and file contents appended (streamed in
// turn, with their true length), else a multipart form when a file part was added, else the text
// fields URL-encoded. Nothing is read into memory. The callbacks run on the main run loop, except
// during startSynchronous(), where the bytes-sent callback runs on the HTTP client's thread and
// neither completion nor failure is called (the caller reads the outcome).
class KNSUploadRequest : public std::enable_shared_from_this<KNSUploadRequest> {
 public:
  // bytes sent since the previous call, and the body's total (never 0)
  using BytesSentBlock = std::function<void(std::uint64_t size, std::uint64_t total)>;

  static std::shared_ptr<KNSUploadRequest> requestWithURL(const std::string& url,
                                                          std::shared_ptr<net::HttpClient> client = nullptr);
  virtual ~KNSUploadRequest() = default;
  KNSUploadRequest(const KNSUploadRequest&) = delete;
  KNSUploadRequest& operator=(const KNSUploadRequest&) = delete;

  // The kit's running count of bytes sent; 0 until its first bytes-sent callback.
  std::uint64_t alreadySend() const { return m_alreadySend.load(); }
  void setAlreadySend(std::uint64_t bytes) { m_alreadySend = bytes; }
  std::string uploadFilePath() const;
  void setUploadFilePath(const std::string& path);

  const std::string& url() const { return m_request.url; }
  // Inactivity time-out in seconds.
  void setTimeOutSeconds(double seconds) { m_request.timeoutSeconds = seconds; }
  // "GET" or "POST" as such; any other name is sent as given with the body of a POST.
  void setRequestMethod(const std::string& method);
  // Bodies are always streamed from disk; kept for the callers that ask for it.
  void setShouldStreamPostDataFromDisk(bool) {}
  // A later value under the same name (case-insensitive) replaces the earlier one.
  void addRequestHeader(const std::string& name, const std::string& value);
  // Replaces every header at once.
  void setRequestHeaders(std::vector<std::pair<std::string, std::string>> headers);
  const std::vector<std::pair<std::string, std::string>>& requestHeaders() const { return m_request.headers; }

  void appendPostData(const std::string& bytes);
  void appendPostDataFromFile(const std::string& path);
  void addPostValue(const std::string& name, const std::string& value);
  // A file part: its file name as sent is the path's last component unless given; the type is
  // found from the extension when not given.
  void addFile(const std::string& path, const std::string& key);
  void addFile(const std::string& path, const std::string& fileName, const std::string& contentType,
               const std::string& key);

  void setBytesSentBlock(BytesSentBlock block) { m_bytesSent = std::move(block); }
  void setCompletionBlock(std::function<void()> block) { m_completion = std::move(block); }
  void setFailedBlock(std::function<void()> block) { m_failed = std::move(block); }

  // The reply, once the request ended.
  int responseStatusCode() const;
  std::string responseString() const;
  std::optional<KNSUploadError> error() const;
  // Bytes of the body sent by the client so far.
  std::uint64_t totalBytesSent() const { return m_totalSent.load(); }
  // The body's length once known (from the first bytes-sent report on).
  std::uint64_t postLength() const { return m_postLength.load(); }

  // Starts on the client's thread; the callbacks come on the main run loop. Once only.
  void startAsynchronous();
  // Sends and waits on the calling thread. Once only.
  void startSynchronous();
  // Ends the request as cancelled (code 4) unless it has ended already; any thread.
  void cancel();

  // The type of a file part from its extension (jpg, jpeg, png, gif, mp4, mov; case-insensitive),
  // application/octet-stream for any other.
  static std::string contentTypeForPath(const std::string& path);

 protected:
  KNSUploadRequest(std::string url, std::shared_ptr<net::HttpClient> client);

 private:
  net::HttpRequest prepared() const;
  net::HttpHandlers handlers(bool synchronous);
  void noteSent(std::int64_t sent, std::int64_t total);
  void finish(int status, std::string body, std::optional<net::HttpError> error);

  std::shared_ptr<net::HttpClient> m_client;
  net::HttpRequest m_request;
  std::vector<net::HttpBodyPiece> m_raw;
  std::vector<net::HttpFilePart> m_files;
  BytesSentBlock m_bytesSent;
  std::function<void()> m_completion;
  std::function<void()> m_failed;

  std::atomic<std::uint64_t> m_alreadySend{0};
  std::atomic<std::uint64_t> m_totalSent{0};
  std::atomic<std::uint64_t> m_postLength{0};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_cancelled{false};
  std::atomic<net::HttpRequestId> m_id{0};

  mutable std::mutex m_mutex;  // the fields below
  std::string m_uploadFilePath;
  std::uint64_t m_lastReported = 0;
  int m_status = 0;
  std::string m_response;
  std::optional<KNSUploadError> m_error;
};

// The form upload of the social site: a KNSUploadRequest with nothing of its own.
class KNSUploadFormRequest : public KNSUploadRequest {
 public:
  static std::shared_ptr<KNSUploadFormRequest> requestWithURL(const std::string& url,
                                                              std::shared_ptr<net::HttpClient> client = nullptr);

 protected:
  using KNSUploadRequest::KNSUploadRequest;
};
