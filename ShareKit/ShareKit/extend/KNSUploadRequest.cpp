/*
 * Collects the parts of an HTTP upload, sends it once through the client and keeps the outcome for
 * the caller. The setters fill the request, raw pieces and file parts without a lock, so they
 * belong before the start, when a snapshot of them is handed to the client. Both ways of starting
 * store their result through the same function. Status, reply, error and upload path are guarded
 * by the mutex, while counters and flags are atomic, so progress can be read and a cancel sent
 * from another thread.
 */
#include "KNSUploadRequest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The client's failure in the upload's own codes: time-outs and cancels keep theirs; everything
// else (a refused certificate among them, whose client code would read as "authentication
// needed" here) is a connection failure.
KNSUploadError uploadErrorFor(const net::HttpError& error) {
  KNSUploadError out;
  out.localizedDescription = error.localizedDescription;
  switch (static_cast<net::HttpErrorCode>(error.code)) {
    case net::HttpErrorCode::TimedOut:
      out.code = KNSUploadError::TimedOut;
      break;
    case net::HttpErrorCode::Cancelled:
      out.code = KNSUploadError::Cancelled;
      break;
    default:
      out.code = KNSUploadError::ConnectionFailure;
      break;
  }
  return out;
}

}  // namespace

// A null client selects the shared one. The method is POST until it is set otherwise.
KNSUploadRequest::KNSUploadRequest(std::string url, std::shared_ptr<net::HttpClient> client)
    : m_client(client ? std::move(client) : net::HttpClient::shared()) {
  m_request.url = std::move(url);
  m_request.method = net::HttpRequest::Method::Post;
}

std::shared_ptr<KNSUploadRequest> KNSUploadRequest::requestWithURL(const std::string& url,
                                                                   std::shared_ptr<net::HttpClient> client) {
  // The constructor is protected, so std::make_shared can't reach it. Ownership by a shared_ptr is
  // required, because building the handlers calls shared_from_this().
  return std::shared_ptr<KNSUploadRequest>(new KNSUploadRequest(url, std::move(client)));
}

std::shared_ptr<KNSUploadFormRequest> KNSUploadFormRequest::requestWithURL(const std::string& url,
                                                                           std::shared_ptr<net::HttpClient> client) {
  return std::shared_ptr<KNSUploadFormRequest>(new KNSUploadFormRequest(url, std::move(client)));
}

std::string KNSUploadRequest::uploadFilePath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_uploadFilePath;
}

void KNSUploadRequest::setUploadFilePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_uploadFilePath = path;
}

void KNSUploadRequest::setRequestMethod(const std::string& method) {
  const std::string upper = [&] {
    std::string text = method;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
  }();
  // "get" becomes Get with an empty method name; "PUT" becomes Post with "PUT" kept as the name,
  // in the caller's own spelling.
  m_request.method = upper == "GET" ? net::HttpRequest::Method::Get : net::HttpRequest::Method::Post;
  m_request.methodName = upper == "GET" || upper == "POST" ? std::string() : method;
}

void KNSUploadRequest::addRequestHeader(const std::string& name, const std::string& value) {
  auto& headers = m_request.headers;
  const std::string key = lowercase(name);
  // Removes every header whose lowercased name matches, so adding "content-type" drops
  // "Content-Type". The new header goes to the end of the list.
  headers.erase(
      std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return lowercase(h.first) == key; }),
      headers.end());
  headers.emplace_back(name, value);
}

void KNSUploadRequest::setRequestHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  // Names are not compared here, so duplicates in the given list stay.
  m_request.headers = std::move(headers);
}

void KNSUploadRequest::appendPostData(const std::string& bytes) { m_raw.push_back(net::HttpBodyPiece::data(bytes)); }

void KNSUploadRequest::appendPostDataFromFile(const std::string& path) {
  m_raw.push_back(net::HttpBodyPiece::fileContent(path));
}

void KNSUploadRequest::addPostValue(const std::string& name, const std::string& value) {
  m_request.fields.push_back({name, value});
}

void KNSUploadRequest::addFile(const std::string& path, const std::string& key) {
  addFile(path, std::filesystem::path(path).filename().string(), contentTypeForPath(path), key);
}

void KNSUploadRequest::addFile(const std::string& path, const std::string& fileName, const std::string& contentType,
                               const std::string& key) {
  // An empty file name falls back to the last path component, "12.MOV" for "/tmp/12.MOV", and an
  // empty type to the one found from the extension.
  m_files.push_back({key, path, fileName.empty() ? std::filesystem::path(path).filename().string() : fileName,
                     contentType.empty() ? contentTypeForPath(path) : contentType});
}

std::string KNSUploadRequest::contentTypeForPath(const std::string& path) {
  return KNSNetBaseAPI::contentTypeForPath(path);
}

int KNSUploadRequest::responseStatusCode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}

std::string KNSUploadRequest::responseString() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_response;
}

std::optional<KNSUploadError> KNSUploadRequest::error() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_error;
}

net::HttpRequest KNSUploadRequest::prepared() const {
  // Works on a copy, which already carries the URL, headers, time-out and text fields.
  net::HttpRequest request = m_request;
  if (!m_raw.empty()) {
    request.body = net::HttpRequest::Body::Raw;
    request.raw = m_raw;
  } else if (!m_files.empty()) {
    request.body = net::HttpRequest::Body::Multipart;
    // The request has one slot for the first file and a list for the others: three parts give one
    // in the slot and two in the list. The branch guarantees at least one part.
    request.file = m_files.front();
    request.files.assign(m_files.begin() + 1, m_files.end());
  } else {
    request.body = net::HttpRequest::Body::UrlEncodedForm;
  }
  return request;
}

void KNSUploadRequest::noteSent(std::int64_t sent, std::int64_t total) {
  // Negative counts are raised to 0 first, since the cast to unsigned would turn -1 into a huge
  // number.
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(sent, 0));
  m_totalSent = now;
  m_postLength = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
  std::uint64_t since = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Measures against the highest count seen so far, so bytes counted again after a drop are not
    // reported twice: counts of 100, 80 and 150 give steps of 100, 0 and 50.
    since = now > m_lastReported ? now - m_lastReported : 0;
    m_lastReported = std::max(now, m_lastReported);
  }
  // Called after the lock is released, because a callback that reads the status or upload path
  // takes the same mutex and would deadlock.
  if (since > 0 && m_bytesSent) m_bytesSent(since, m_postLength.load());
}

void KNSUploadRequest::finish(int status, std::string body, std::optional<net::HttpError> error) {
  std::optional<KNSUploadError> failure;
  if (error) {
    failure = uploadErrorFor(*error);
  } else if (status == 401) {
    failure = KNSUploadError{KNSUploadError::AuthenticationNeeded, "Authentication needed"};
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_status = status;
  m_response = std::move(body);
  m_error = failure;
}

net::HttpHandlers KNSUploadRequest::handlers(bool synchronous) {
  net::HttpHandlers handlers;
  // The request is kept alive by its own handlers until it ends, as a started request is.
  auto self = shared_from_this();
  handlers.bytesSent = [self](std::int64_t sent, std::int64_t total) { self->noteSent(sent, total); };
  // A synchronous start takes its outcome from the return value, so only progress needs a handler.
  if (synchronous) return handlers;
  handlers.completed = [self](int status, std::string body) {
    self->finish(status, std::move(body), std::nullopt);
    const bool failed = self->error().has_value();
    // The outcome is stored before either block runs, so the block can read it. A 401 arrives here
    // as a completed exchange but runs the failure block.
    const auto& block = failed ? self->m_failed : self->m_completion;
    if (block) block();
  };
  handlers.failed = [self](const net::HttpError& error) {
    // A transport failure leaves status 0 and an empty reply.
    self->finish(0, {}, error);
    if (self->m_failed) self->m_failed();
  };
  return handlers;
}

void KNSUploadRequest::startAsynchronous() {
  if (m_started.exchange(true)) return;
  m_id = m_client->send(prepared(), handlers(false));
  // A cancel that came before the id was stored found 0 and could only set the flag, so the flag
  // is checked again once the id is known.
  if (m_cancelled.load()) m_client->cancel(m_id.load());
}

void KNSUploadRequest::startSynchronous() {
  if (m_started.exchange(true)) return;
  // The calling thread is blocked until the end, so the id is taken in a callback; without it
  // another thread would have nothing to cancel by.
  auto outcome = m_client->sendAndWait(prepared(), handlers(true), [this](net::HttpRequestId id) {
    m_id = id;
    if (m_cancelled.load()) m_client->cancel(id);
  });
  finish(outcome.status, std::move(outcome.body), std::move(outcome.error));
}

void KNSUploadRequest::cancel() {
  // The flag must be set before the id is read. Whichever way this interleaves with a start, one
  // of the two sides then sees both.
  m_cancelled = true;
  if (const auto id = m_id.load()) m_client->cancel(id);
}
