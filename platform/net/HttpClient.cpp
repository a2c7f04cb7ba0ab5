#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStorage.h"

namespace net {

namespace {

constexpr long kMaxRedirects = 10;
// How often the worker looks at its transfers' progress for the inactivity rule.
constexpr int kTickMilliseconds = 50;

std::mutex g_observerMutex;
HttpRequestObserver g_observer;

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

HttpError makeError(HttpErrorCode code, std::string description) {
  HttpError error;
  error.code = static_cast<int>(code);
  error.localizedDescription = std::move(description);
  return error;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// Only https with a host name passes; everything else is refused before any connection.
bool isAllowedUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool allowed = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      allowed = std::string_view(scheme) == "https" && host[0] != '\0';
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return allowed;
}

std::string readFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  *ok = static_cast<bool>(in) || in.eof();
  return out.str();
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpRequest HttpRequest::get(std::string url, double timeoutSeconds) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeoutSeconds = timeoutSeconds;
  return request;
}

HttpRequest HttpRequest::postForm(std::string url, std::vector<HttpFormField> fields, double timeoutSeconds) {
  HttpRequest request;
  request.method = Method::Post;
  request.url = std::move(url);
  request.fields = std::move(fields);
  request.timeoutSeconds = timeoutSeconds;
  return request;
}

struct Task;

// A file streamed into a request body: a multipart file part, or a piece of a raw body.
struct FileSource {
  Task* task = nullptr;
  FILE* file = nullptr;
  std::int64_t size = 0;
};

// A raw body: its pieces in turn, read by position so that libcurl may rewind it.
struct RawBody {
  struct Piece {
    std::string bytes;
    FileSource* file = nullptr;  // owned by the task's files
    std::int64_t size = 0;
  };
  std::vector<Piece> pieces;
  std::int64_t total = 0;
  std::int64_t position = 0;
};

// One request from submission to its end. `ended` is claimed once, by the first of the
// completion, the failure and a cancel to get there; everything else it would report is dropped.
struct Task {
  HttpRequestId id = 0;
  HttpRequest request;
  HttpHandlers handlers;
  std::function<void()> endedHook;
  HttpClient::Deliver deliver;
  std::atomic<bool> ended{false};

  // The worker thread's alone from here on.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  std::vector<std::unique_ptr<FileSource>> files;
  RawBody raw;
  // The body's length when this side knows it ahead (a raw body), for the sent-bytes reports.
  std::int64_t uploadTotal = 0;
  std::string form;
  std::string body;
  std::string caBlob;
  std::vector<std::pair<std::string, std::string>> replyHeaders;  // of the latest reply
  bool responseReported = false;
  bool encoded = false;
  bool tooLarge = false;
  bool fileError = false;
  std::int64_t lastSent = -1;
  double timeout = kDefaultTimeoutSeconds;
  double startTime = 0.0;
  std::deque<std::pair<double, std::int64_t>> samples;  // (time, bytes moved so far)

  ~Task() { release(); }

  void release() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (mime) curl_mime_free(mime);
    mime = nullptr;
    if (headerList) curl_slist_free_all(headerList);
    headerList = nullptr;
    for (auto& source : files) {
      if (source->file) std::fclose(source->file);
      source->file = nullptr;
    }
  }

  // Reports something on the way, unless the request has ended by then.
  void report(std::function<void(HttpHandlers&)> call) {
    deliver([self = shared(), call = std::move(call)] {
      if (!self->ended.load()) call(self->handlers);
    });
  }

  // Reports the end; `claimed` is true when the caller has claimed `ended` already.
  void end(std::function<void(HttpHandlers&)> call, bool claimed) {
    deliver([self = shared(), call = std::move(call), claimed] {
      if (!claimed && self->ended.exchange(true)) return;
      if (self->endedHook) self->endedHook();
      HttpHandlers handlers = std::move(self->handlers);
      self->handlers = {};
      self->endedHook = nullptr;
      call(handlers);
    });
  }

  void fail(HttpError error, bool claimed = false) {
    end(
        [error = std::move(error)](HttpHandlers& h) {
          if (h.failed) h.failed(error);
        },
        claimed);
  }

  std::shared_ptr<Task> shared() { return self.lock(); }
  std::weak_ptr<Task> self;
};

struct HttpClient::Impl : std::enable_shared_from_this<Impl> {
  Deliver deliver;
  CURLM* multi = nullptr;
  std::thread worker;

  std::mutex mutex;
  bool stopping = false;
  HttpRequestId nextId = 1;
  std::vector<std::shared_ptr<Task>> toStart;
  std::vector<std::shared_ptr<Task>> toCancel;
  std::unordered_map<HttpRequestId, std::shared_ptr<Task>> live;
  std::vector<std::string> anchors;

  // The worker's alone.
  std::map<CURL*, std::shared_ptr<Task>> running;
  std::string blobKey;
  std::string blob;

  void run();
  void begin(const std::shared_ptr<Task>& task);
  bool configure(Task& task);
  void finish(CURL* easy, CURLcode result);
  void abort(const std::shared_ptr<Task>& task, std::optional<HttpError> error);
  void checkInactivity();
  const std::string& trustBlob(const std::vector<std::string>& files);
  void forget(HttpRequestId id) {
    std::lock_guard<std::mutex> lock(mutex);
    live.erase(id);
  }
};

HttpClient::HttpClient(Deliver deliver) : impl_(std::make_shared<Impl>()) {
  initCurlOnce();
  impl_->deliver = deliver
                       ? std::move(deliver)
                       : Deliver([](std::function<void()> call) { foundation::RunLoop::main().post(std::move(call)); });
  impl_->multi = curl_multi_init();
  if (const char* env = std::getenv("KAPP_NET_CA_FILE"); env && *env) {
    std::string list = env;
    size_t start = 0;
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      std::string item = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!item.empty()) impl_->anchors.push_back(item);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  impl_->worker = std::thread([impl = impl_] { impl->run(); });
}

HttpClient::~HttpClient() { stopWorker(); }

void HttpClient::stopWorker() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
    // Under the lock: once the worker sees the flag it frees the multi handle.
    curl_multi_wakeup(impl_->multi);
  }
  if (impl_->worker.joinable()) impl_->worker.join();
}

std::shared_ptr<HttpClient> HttpClient::shared() {
  static auto* client = [] {
    auto* made = new std::shared_ptr<HttpClient>(std::make_shared<HttpClient>());
    // The shared client lives as long as the process, but its worker must not: the TLS library
    // frees its state at exit, and a request under way then would use it. Handlers registered
    // later run earlier, so the worker stops before that clean-up (its requests end cancelled).
    std::atexit([] { HttpClient::shared()->stopWorker(); });
    return made;
  }();
  return *client;
}

HttpRequestId HttpClient::send(HttpRequest request, HttpHandlers handlers) {
  notifyObserver(request);
  return start(std::move(request), std::move(handlers), nullptr);
}

HttpClient::Outcome HttpClient::sendAndWait(HttpRequest request, HttpHandlers handlers,
                                            const std::function<void(HttpRequestId)>& started) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    Outcome outcome;
  };
  auto wait = std::make_shared<Wait>();
  auto finish = [wait](Outcome outcome) {
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->outcome = std::move(outcome);
    wait->done = true;
    wait->ended.notify_all();
  };
  handlers.completed = [finish](int status, std::string body) { finish(Outcome{status, std::move(body), {}}); };
  handlers.failed = [finish](const HttpError& error) { finish(Outcome{0, {}, error}); };
  notifyObserver(request);
  // Outcomes are delivered where they happen (the client's thread, or a cancelling one), never
  // through the main run loop, which this caller may be holding.
  const HttpRequestId id =
      start(std::move(request), std::move(handlers), nullptr, [](std::function<void()> call) { call(); });
  if (started) started(id);
  std::unique_lock<std::mutex> lock(wait->mutex);
  wait->ended.wait(lock, [&] { return wait->done; });
  return std::move(wait->outcome);
}

HttpRequestId HttpClient::start(HttpRequest request, HttpHandlers handlers, std::function<void()> ended,
                                Deliver deliver) {
  auto task = std::make_shared<Task>();
  task->self = task;
  task->request = std::move(request);
  task->handlers = std::move(handlers);
  task->endedHook = std::move(ended);
  task->deliver = deliver ? std::move(deliver) : impl_->deliver;
  bool allowed = isAllowedUrl(task->request.url);
  bool stopping = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    task->id = impl_->nextId++;
    stopping = impl_->stopping;
    if (allowed && !stopping) {
      impl_->live.emplace(task->id, task);
      impl_->toStart.push_back(task);
    }
  }
  if (!allowed) {
    task->fail(makeError(HttpErrorCode::UrlRefused, "Only https URLs are allowed"));
  } else if (stopping) {
    task->fail(makeError(HttpErrorCode::Cancelled, "cancelled"));
  } else {
    curl_multi_wakeup(impl_->multi);
  }
  return task->id;
}

void HttpClient::cancel(HttpRequestId id) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->live.find(id);
    if (it == impl_->live.end()) return;
    task = it->second;
    impl_->live.erase(it);
    impl_->toCancel.push_back(task);
  }
  curl_multi_wakeup(impl_->multi);
  if (!task->ended.exchange(true)) task->fail(makeError(HttpErrorCode::Cancelled, "cancelled"), true);
}

void HttpClient::post(std::function<void()> call) { impl_->deliver(std::move(call)); }

void HttpClient::addTrustAnchorFile(std::string path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->anchors.push_back(std::move(path));
}

std::vector<std::string> HttpClient::trustAnchorFiles() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->anchors;
}

void HttpClient::setRequestObserver(HttpRequestObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}

void HttpClient::notifyObserver(const HttpRequest& request) {
  HttpRequestObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    observer = g_observer;
  }
  if (!observer) return;
  HttpRequestRecord record;
  record.request = &request;
  record.timeoutSeconds = request.timeoutSeconds;
  record.effectiveTimeoutSeconds = effectiveTimeout(request.timeoutSeconds);
  record.clockTime = foundation::Clock::current()->now();
  observer(record);
}

double HttpClient::effectiveTimeout(double seconds) {
  return (seconds > 0.0 && std::isfinite(seconds)) ? seconds : kDefaultTimeoutSeconds;
}

std::string HttpClient::percentEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string HttpClient::encodeForm(const std::vector<HttpFormField>& fields) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out.push_back('&');
    out += percentEncode(field.name);
    out.push_back('=');
    out += percentEncode(field.value);
  }
  return out;
}

// --- the worker thread -------------------------------------------------------------------------

namespace {

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<Task*>(user);
  std::string_view line(data, size * count);
  if (startsWithNoCase(line, "HTTP/")) {
    task->encoded = false;  // a new reply (after a redirect or an interim one)
    task->replyHeaders.clear();
    return size * count;
  }
  if (startsWithNoCase(line, "content-encoding:")) {
    std::string value = trim(line.substr(17));
    task->encoded = !value.empty() && !startsWithNoCase(value, "identity");
  }
  if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0)
    task->replyHeaders.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return size * count;
}

void reportResponse(Task& task) {
  if (task.responseReported) return;
  task.responseReported = true;
  long status = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(task.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(task.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::int64_t expected = task.encoded ? -1 : static_cast<std::int64_t>(length);
  task.report([status, expected, headers = task.replyHeaders](HttpHandlers& h) {
    if (h.response) h.response(static_cast<int>(status), expected);
    if (h.responseHeaders) h.responseHeaders(headers);
  });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<Task*>(user);
  size_t bytes = size * count;
  if (task->body.size() + bytes > kMaxReplyBytes) {
    task->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  reportResponse(*task);
  task->body.append(data, bytes);
  auto total = static_cast<std::int64_t>(task->body.size());
  task->report([piece = std::string(data, bytes), total](HttpHandlers& h) {
    if (h.data) h.data(piece, total);
  });
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* task = static_cast<Task*>(user);
  if (ulnow > 0 && ulnow != task->lastSent) {
    task->lastSent = ulnow;
    // libcurl may not know the length yet (0); this side may, and the bytes sent are a floor.
    std::int64_t total = ultotal > 0 ? static_cast<std::int64_t>(ultotal) : task->uploadTotal;
    total = std::max<std::int64_t>(total, ulnow);
    task->report([sent = static_cast<std::int64_t>(ulnow), total](HttpHandlers& h) {
      if (h.bytesSent) h.bytesSent(sent, total);
    });
  }
  return 0;
}

// Opens a regular file to stream; null when it can't be read.
FileSource* openSource(Task& task, const std::string& path) {
  auto source = std::make_unique<FileSource>();
  source->task = &task;
  source->file = std::fopen(path.c_str(), "rb");
  struct stat info {};
  if (!source->file || fstat(fileno(source->file), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (source->file) std::fclose(source->file);
    return nullptr;
  }
  source->size = info.st_size;
  task.files.push_back(std::move(source));
  return task.files.back().get();
}

size_t readFilePart(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<FileSource*>(user);
  size_t read = std::fread(buffer, 1, size * count, source->file);
  if (read == 0 && std::ferror(source->file)) {
    source->task->fileError = true;
    return CURL_READFUNC_ABORT;
  }
  return read;
}

int seekFilePart(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<FileSource*>(user);
  return fseeko(source->file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// The raw body from its position on: the piece holding it, then the ones after.
size_t readRawBody(char* buffer, size_t size, size_t count, void* user) {
  auto* task = static_cast<Task*>(user);
  RawBody& raw = task->raw;
  size_t filled = 0;
  const size_t room = size * count;
  std::int64_t start = 0;
  for (auto& piece : raw.pieces) {
    if (filled == room) break;
    const std::int64_t end = start + piece.size;
    if (raw.position < end) {
      const std::int64_t offset = raw.position - start;
      const size_t want = static_cast<size_t>(std::min<std::int64_t>(end - raw.position, room - filled));
      size_t got = 0;
      if (piece.file) {
        if (fseeko(piece.file->file, static_cast<off_t>(offset), SEEK_SET) == 0) {
          got = std::fread(buffer + filled, 1, want, piece.file->file);
        }
        if (got < want) {
          // The file shrank or failed under us: the length promised can't be kept.
          task->fileError = true;
          return CURL_READFUNC_ABORT;
        }
      } else {
        std::memcpy(buffer + filled, piece.bytes.data() + offset, want);
        got = want;
      }
      filled += got;
      raw.position += static_cast<std::int64_t>(got);
    }
    start = end;
  }
  return filled;
}

int seekRawBody(void* user, curl_off_t offset, int origin) {
  auto* task = static_cast<Task*>(user);
  if (origin != SEEK_SET || offset < 0 || offset > task->raw.total) return CURL_SEEKFUNC_FAIL;
  task->raw.position = static_cast<std::int64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

HttpError errorFor(CURLcode code, const Task& task) {
  if (task.tooLarge) return makeError(HttpErrorCode::TooLarge, "The reply is too large");
  if (task.fileError) return makeError(HttpErrorCode::LocalFile, "The file could not be read");
  std::string text = curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return makeError(HttpErrorCode::TimedOut, "The request timed out");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return makeError(HttpErrorCode::Tls, text);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
      return makeError(HttpErrorCode::UrlRefused, text);
    case CURLE_READ_ERROR:
      return makeError(HttpErrorCode::LocalFile, text);
    default:
      return makeError(HttpErrorCode::Connect, text);
  }
}

}  // namespace

const std::string& HttpClient::Impl::trustBlob(const std::vector<std::string>& files) {
  std::string key;
  for (const auto& file : files) key += file + '\n';
  if (key == blobKey) return blob;
  blobKey = key;
  blob.clear();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string system = (info && info->cainfo) ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
  bool ok = false;
  blob = readFile(system, &ok);
  for (const auto& file : files) {
    std::string pem = readFile(file, &ok);
    if (!ok || pem.empty()) {
      FOUNDATION_LOG("HTTP client: trust anchor file %s could not be read", file.c_str());
      continue;
    }
    blob += '\n';
    blob += pem;
  }
  return blob;
}

bool HttpClient::Impl::configure(Task& task) {
  const HttpRequest& request = task.request;
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  task.easy = easy;
  task.timeout = effectiveTimeout(request.timeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &task);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(task.timeout * 1000.0)));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &task);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &task);
  // Decode whatever encoding arrives; what is asked for is only what the caller's header says.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

  std::vector<std::string> files;
  {
    std::lock_guard<std::mutex> lock(mutex);
    files = anchors;
  }
  if (!files.empty()) {
    task.caBlob = trustBlob(files);
    curl_blob ca{task.caBlob.data(), task.caBlob.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
  }

  bool asksEncoding = false;
  for (const auto& [name, value] : request.headers) {
    if (startsWithNoCase(name, "accept-encoding") && name.size() == 15) asksEncoding = true;
    task.headerList = curl_slist_append(task.headerList, (name + ": " + value).c_str());
  }
  if (!asksEncoding) task.headerList = curl_slist_append(task.headerList, "Accept-Encoding:");
  task.headerList = curl_slist_append(task.headerList, "Expect:");

  if (request.method == HttpRequest::Method::Post) {
    if (!request.methodName.empty()) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.methodName.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &task);
    if (request.body == HttpRequest::Body::Multipart) {
      task.mime = curl_mime_init(easy);
      for (const auto& field : request.fields) {
        curl_mimepart* part = curl_mime_addpart(task.mime);
        curl_mime_name(part, field.name.c_str());
        curl_mime_data(part, field.value.data(), field.value.size());
      }
      std::vector<const HttpFilePart*> parts;
      if (request.file) parts.push_back(&*request.file);
      for (const auto& file : request.files) parts.push_back(&file);
      for (const HttpFilePart* file : parts) {
        FileSource* source = openSource(task, file->path);
        if (!source) {
          task.fileError = true;
          return false;
        }
        curl_mimepart* part = curl_mime_addpart(task.mime);
        curl_mime_name(part, file->fieldName.c_str());
        curl_mime_data_cb(part, static_cast<curl_off_t>(source->size), readFilePart, seekFilePart, nullptr, source);
        curl_mime_filename(part, file->fileName.c_str());
        curl_mime_type(part, file->contentType.empty() ? "application/octet-stream" : file->contentType.c_str());
      }
      curl_easy_setopt(easy, CURLOPT_MIMEPOST, task.mime);
    } else if (request.body == HttpRequest::Body::Raw) {
      // Every file is opened and measured before the first byte, so the length sent is the
      // body's true one and no file is read into memory.
      for (const auto& piece : request.raw) {
        RawBody::Piece out;
        if (!piece.filePath.empty()) {
          out.file = openSource(task, piece.filePath);
          if (!out.file) {
            task.fileError = true;
            return false;
          }
          out.size = out.file->size;
        } else {
          out.bytes = piece.bytes;
          out.size = static_cast<std::int64_t>(piece.bytes.size());
        }
        task.raw.total += out.size;
        task.raw.pieces.push_back(std::move(out));
      }
      task.uploadTotal = task.raw.total;
      bool typed = false;
      for (const auto& [name, value] : request.headers)
        typed |= startsWithNoCase(name, "content-type") && name.size() == 12;
      if (!typed) task.headerList = curl_slist_append(task.headerList, "Content-Type: application/octet-stream");
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(task.raw.total));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, readRawBody);
      curl_easy_setopt(easy, CURLOPT_READDATA, &task);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seekRawBody);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &task);
    } else {
      task.form = encodeForm(request.fields);
      task.headerList =
          curl_slist_append(task.headerList, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(task.form.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, task.form.c_str());
    }
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, task.headerList);
  if (request.cookies) {
    curl_easy_setopt(easy, CURLOPT_SHARE, request.cookies->shareHandle());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
  }
  return true;
}

void HttpClient::Impl::begin(const std::shared_ptr<Task>& task) {
  if (task->ended.load()) return;  // cancelled before it started
  if (!configure(*task)) {
    forget(task->id);
    task->release();
    task->fail(task->fileError ? makeError(HttpErrorCode::LocalFile, "The file could not be read")
                               : makeError(HttpErrorCode::Connect, "The request could not be made"));
    return;
  }
  task->startTime = steadyNow();
  task->samples.clear();
  task->samples.emplace_back(task->startTime, 0);
  curl_multi_add_handle(multi, task->easy);
  running.emplace(task->easy, task);
}

void HttpClient::Impl::abort(const std::shared_ptr<Task>& task, std::optional<HttpError> error) {
  auto it = running.find(task->easy);
  if (it == running.end()) return;
  curl_multi_remove_handle(multi, task->easy);
  running.erase(it);
  task->release();
  forget(task->id);
  if (error) task->fail(std::move(*error));
}

void HttpClient::Impl::finish(CURL* easy, CURLcode result) {
  auto it = running.find(easy);
  if (it == running.end()) return;
  std::shared_ptr<Task> task = it->second;
  curl_multi_remove_handle(multi, easy);
  running.erase(it);
  if (result == CURLE_OK) {
    reportResponse(*task);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    task->end(
        [status, body = std::move(task->body)](HttpHandlers& h) mutable {
          if (h.completed) h.completed(static_cast<int>(status), std::move(body));
        },
        false);
  } else {
    task->fail(errorFor(result, *task));
  }
  task->release();
  forget(task->id);
}

// Fewer than t bytes moved in the last t seconds: the transfer has stalled.
void HttpClient::Impl::checkInactivity() {
  double now = steadyNow();
  std::vector<std::shared_ptr<Task>> stalled;
  for (auto& [easy, task] : running) {
    curl_off_t up = 0, down = 0;
    long headers = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    std::int64_t moved = static_cast<std::int64_t>(up + down) + headers;
    auto& samples = task->samples;
    if (samples.back().second != moved) samples.emplace_back(now, moved);
    double windowStart = now - task->timeout;
    while (samples.size() > 1 && samples[1].first <= windowStart) samples.pop_front();
    if (now - task->startTime < task->timeout) continue;
    std::int64_t before = samples.front().first <= windowStart ? samples.front().second : 0;
    if (static_cast<double>(moved - before) < task->timeout) stalled.push_back(task);
  }
  for (auto& task : stalled) abort(task, makeError(HttpErrorCode::TimedOut, "The request timed out"));
}

void HttpClient::Impl::run() {
  for (;;) {
    std::vector<std::shared_ptr<Task>> starting;
    std::vector<std::shared_ptr<Task>> cancelling;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) break;
      starting.swap(toStart);
      cancelling.swap(toCancel);
    }
    for (auto& task : cancelling) abort(task, std::nullopt);
    for (auto& task : starting) begin(task);
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    checkInactivity();
    curl_multi_poll(multi, nullptr, 0, kTickMilliseconds, nullptr);
  }
  // The client is going away: what is still under way ends as cancelled.
  std::vector<std::shared_ptr<Task>> remaining;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [id, task] : live) remaining.push_back(task);
    live.clear();
    toStart.clear();
    toCancel.clear();
  }
  for (auto& [easy, task] : running) curl_multi_remove_handle(multi, easy);
  for (auto& [easy, task] : running) task->release();
  running.clear();
  for (auto& task : remaining) {
    if (!task->ended.exchange(true)) task->fail(makeError(HttpErrorCode::Cancelled, "cancelled"), true);
  }
  curl_multi_cleanup(multi);
  multi = nullptr;
}

}  // namespace net
