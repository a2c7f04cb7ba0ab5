/*
 * Runs an HTTPS server on loopback whose GET and POST requests all pass through serve() on pool
 * threads. Each request is logged, matched to a script and a route under mutex_, and then answered
 * outside that lock, so a slow or held reply does not block the others. Scripts decide timing and
 * delivery and may override the reply; routes supply the normal one. Test threads watch the log
 * and counters through waitUntil(), and stop() wakes the waiting requests before it joins the
 * listener. Routes, scripts and the log survive a restart.
 */
#include "tools/fakeservice/FakeNode.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>

namespace fakeservice {

namespace {

// The connection that the current server thread is serving, taken from its TLS handshake, so
// that a script can shut it without a reply.
thread_local int t_connection = -1;

// Runs on the thread doing the handshake, so the thread-local value belongs to the request that
// thread serves next.
void noteConnection(const SSL* ssl, int, int) { t_connection = SSL_get_fd(ssl); }

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter because tolower is undefined for negative char values.
bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Matches whole path segments: "/a" covers "/a" and "/a/b" but not "/ab", while "/a/" covers
// "/a/b". The prefix must not be empty, since its last character is read.
bool covers(const std::string& prefix, const std::string& path) {
  return path == prefix || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                            (prefix.back() == '/' || path[prefix.size()] == '/'));
}

}  // namespace

std::string decodeFormComponent(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // "a+b%21" becomes "a b!". A percent sign without two hex digits after it is kept as it
      // stands, so "100%" stays "100%" and stoi gets only valid digits.
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The first match wins. An absent header and an empty one both give an empty string; hasHeader()
// tells them apart.
std::string LoggedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalNoCase(key, name)) return value;
  }
  return {};
}

bool LoggedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return equalNoCase(entry.first, name); });
}

std::string LoggedRequest::field(const std::string& name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

bool LoggedRequest::hasField(const std::string& name) const {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& entry) { return entry.first == name; });
}

FakeNode::FakeNode(std::string name, ServerIdentity identity) : name_(std::move(name)), identity_(identity) {
  // A client that goes away mid-reply must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
}

FakeNode::~FakeNode() { stop(); }

// Returns true at once when already running. On failure server_ and port_ keep their old values,
// so a later start() can try again.
bool FakeNode::start(int port) {
  if (isRunning()) return true;
  KeyAndCertificate identity = TestPki::shared().server(identity_);
  auto server = std::make_unique<httplib::SSLServer>([identity](SSL_CTX& context) {
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
    SSL_CTX_set_info_callback(&context, noteConnection);
    return SSL_CTX_use_certificate(&context, identity.certificate) == 1 &&
           SSL_CTX_use_PrivateKey(&context, identity.key) == 1;
  });
  if (!server->is_valid()) return false;
  // A held, delayed or trickling request occupies its worker throughout, so at most 24 can be in
  // progress at once. The server owns the pool it gets here.
  server->new_task_queue = [] { return new httplib::ThreadPool(24); };
  // One request per connection: nothing idles in keep-alive, and stop() returns at once.
  server->set_keep_alive_max_count(1);
  server->set_read_timeout(10);
  server->set_write_timeout(10);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(&request, &response); };
  server->Get(".*", handler);
  server->Post(".*", handler);
  // Port 0 means the port used last, which lets restart() keep the base URL; a free port is picked
  // only when port_ is 0 too.
  int wanted = port != 0 ? port : port_;
  int bound = 0;
  if (wanted != 0) {
    bound = server->bind_to_port("127.0.0.1", wanted) ? wanted : -1;
  } else {
    bound = server->bind_to_any_port("127.0.0.1");
  }
  if (bound <= 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the listener starts, since pauses and holds end immediately while it is set.
    stopping_ = false;
    port_ = bound;
  }
  server_ = std::move(server);
  // Shared with the listener thread so that the wait below also ends when the loop exits without
  // ever being seen running.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  listener_ = std::thread([server = server_.get(), finished] {
    server->listen_after_bind();
    *finished = true;
  });
  // The server's stop() does nothing until its loop runs, so a stop right after this start
  // would leave the loop blocked in accept() for good.
  while (!server_->is_running() && !*finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakeNode::stop() {
  if (!server_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the server is stopped: joining the listener waits for the workers, and one in a
    // hold or a long pause would otherwise keep it waiting.
    stopping_ = true;
  }
  changed();
  server_->stop();
  if (listener_.joinable()) listener_.join();
  // Only after the join, because the listener thread uses the server through a plain pointer.
  server_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = 0;
  // Unused tokens are dropped, so they cannot let a request through after a restart.
  releaseTokens_ = 0;
}

bool FakeNode::restart() {
  stop();
  return start(port_);
}

bool FakeNode::isRunning() const { return server_ != nullptr; }

int FakeNode::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

std::string FakeNode::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port()); }

void FakeNode::route(const std::string& method, const std::string& path, RouteHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.push_back({method, path, std::move(handler)});
}

void FakeNode::script(const std::string& path, RouteScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One script per path: a new one replaces the old and goes to the end of the list, which matters
  // because takeScript() uses the first that covers a path.
  scripts_.erase(std::remove_if(scripts_.begin(), scripts_.end(), [&](const auto& s) { return s.path == path; }),
                 scripts_.end());
  scripts_.push_back({path, std::move(script)});
}

void FakeNode::clearScripts() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.clear();
}

std::size_t FakeNode::heldCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

void FakeNode::releaseOne() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tokens are kept until used: with nothing held, the next request to be held passes straight
    // through.
    ++releaseTokens_;
  }
  changed();
}

void FakeNode::releaseAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frees just the requests held now. Each remembers the generation it began waiting in, so
    // later arrivals are still held.
    ++releaseGeneration_;
  }
  changed();
}

std::vector<LoggedRequest> FakeNode::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::size_t FakeNode::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_.size();
}

std::size_t FakeNode::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts requests below the path as well, by the same rule that matches scripts.
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const auto& request) { return covers(path, request.path); }));
}

std::size_t FakeNode::inFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

std::size_t FakeNode::maxInFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxInFlight_;
}

void FakeNode::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  // The peak restarts from the requests still being served, not from zero, so it is never below
  // the current count.
  maxInFlight_ = inFlight_;
}

bool FakeNode::waitUntil(const std::function<bool()>& predicate, double timeoutSeconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(timeoutSeconds));
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The predicate runs unlocked because it usually calls heldCount() or requestCount(), which
    // take the same non-recursive mutex.
    lock.unlock();
    bool done = predicate();
    lock.lock();
    if (done) return true;
    // Re-checked at least every 50 ms, so that state outside the node is seen too.
    auto next = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    // A 50 ms slice running out just loops again; once the deadline has passed, the predicate gets
    // one last try.
    if (cv_.wait_until(lock, next) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return predicate();
    }
  }
}

bool FakeNode::waitForHeld(std::size_t count, double timeoutSeconds) const {
  return waitUntil([&] { return heldCount() >= count; }, timeoutSeconds);
}

bool FakeNode::waitForRequests(std::size_t count, double timeoutSeconds) const {
  return waitUntil([&] { return requestCount() >= count; }, timeoutSeconds);
}

void FakeNode::setTap(Tap tap) {
  std::lock_guard<std::mutex> lock(mutex_);
  tap_ = std::move(tap);
}

const FakeNode::Route* FakeNode::findRoute(const std::string& method, const std::string& path) const {
  for (const auto& route : routes_) {
    if (route.method != method) continue;
    if (route.path == path) return &route;
    if (route.path.size() >= 2 && route.path.compare(route.path.size() - 2, 2, "/*") == 0 &&
        path.compare(0, route.path.size() - 1, route.path, 0, route.path.size() - 1) == 0) {
      return &route;
    }
  }
  return nullptr;
}

std::optional<RouteScript> FakeNode::takeScript(const std::string& path) {
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (!covers(it->path, path)) continue;
    RouteScript script = it->script;
    // With times at 2, the first use leaves 1 and the second removes the script; at zero or below
    // it never runs out. The copy above is taken first because erase() destroys the entry. Call
    // with mutex_ held.
    if (it->script.times > 0 && --it->script.times == 0) scripts_.erase(it);
    return script;
  }
  return std::nullopt;
}

// Waits `seconds` unless the node stops first; false when it stopped.
bool FakeNode::pause(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(seconds));
  cv_.wait_until(lock, deadline, [&] { return stopping_; });
  return !stopping_;
}

void FakeNode::serve(const void* rawRequest, void* rawResponse) {
  const auto& request = *static_cast<const httplib::Request*>(rawRequest);
  auto& response = *static_cast<httplib::Response*>(rawResponse);

  LoggedRequest logged;
  logged.method = request.method;
  logged.path = request.path;
  if (const auto mark = request.target.find('?'); mark != std::string::npos)
    logged.query = request.target.substr(mark + 1);
  for (const auto& [key, value] : request.headers) logged.headers.emplace_back(key, value);
  if (request.is_multipart_form_data()) {
    for (const auto& [key, part] : request.files) {
      // A part without a filename counts as a plain form field, the others as uploaded files.
      if (part.filename.empty()) {
        logged.fields.emplace_back(key, part.content);
      } else {
        logged.files.push_back({key, part.filename, part.content_type, part.content});
      }
    }
  } else if (request.method == "POST") {
    // Each other POST body is split as a form whatever its content type: "a=1&&b" gives a as "1"
    // and b as empty, and the empty pair is skipped. The raw body is kept too.
    logged.body = request.body;
    size_t start = 0;
    while (start < request.body.size()) {
      size_t end = request.body.find('&', start);
      if (end == std::string::npos) end = request.body.size();
      std::string pair = request.body.substr(start, end - start);
      size_t equals = pair.find('=');
      if (!pair.empty()) {
        logged.fields.emplace_back(
            decodeFormComponent(pair.substr(0, equals)),
            equals == std::string::npos ? std::string() : decodeFormComponent(pair.substr(equals + 1)));
      }
      start = end + 1;
    }
  }

  std::optional<RouteScript> script;
  RouteHandler handler;
  std::string routePath = request.path;
  Tap tap;
  {
    // Logging, counting and taking the script share one lock, so limited-use scripts are spent in
    // log order. The handler and tap are copied out to be called without the lock, which lets them
    // call back into the node.
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(logged);
    ++inFlight_;
    maxInFlight_ = std::max(maxInFlight_, inFlight_);
    script = takeScript(request.path);
    if (const Route* route = findRoute(request.method, request.path)) {
      handler = route->handler;
      routePath = route->path;
    }
    tap = tap_;
  }
  changed();
  // Lowers the count on every way out of serve(), early returns included. A chunked body is sent
  // after serve() returns, so it no longer counts as in flight.
  struct Leave {
    FakeNode* node;
    ~Leave() {
      {
        std::lock_guard<std::mutex> lock(node->mutex_);
        --node->inFlight_;
      }
      node->changed();
    }
  } leave{this};
  if (tap) tap(name_, request.method, routePath);

  if (script && script->delaySeconds > 0 && !pause(script->delaySeconds)) return;
  if (script && script->hold) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    size_t generation = releaseGeneration_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return stopping_ || releaseTokens_ > 0 || releaseGeneration_ != generation; });
    // Only a request freed by a token spends one; releaseAll() and stop() leave the tokens alone.
    // With two held and one token, the first to wake takes it and the other goes on waiting.
    if (releaseTokens_ > 0 && releaseGeneration_ == generation && !stopping_) --releaseTokens_;
    --held_;
    cv_.notify_all();
  }
  if (script && script->closeWithoutReply) {
    // Shut down but not closed, as the descriptor still belongs to the server. The client sees the
    // connection end without a response.
    if (t_connection >= 0) ::shutdown(t_connection, SHUT_RDWR);
    return;
  }

  Reply reply;
  // Either value alone is enough to bypass the handler: a status of 500 without a body sends an
  // empty one, and a body alone goes out with 200. A script with neither changes only timing or
  // delivery.
  if (script && (script->status || script->body)) {
    reply.status = script->status.value_or(200);
    reply.body = script->body.value_or("");
    reply.contentType = script->contentType;
  } else if (handler) {
    reply = handler(logged);
  } else {
    reply.status = 404;
    reply.body = R"({"rst":"fail","err_msg":"no such route"})";
  }
  response.status = reply.status;
  for (const auto& [key, value] : reply.headers) response.set_header(key, value);
  bool trickle = script && script->trickleInterval > 0;
  if (trickle || (script && script->chunked)) {
    double interval = trickle ? script->trickleInterval : 0.0;
    // The provider runs after serve() has returned, so the body is moved to shared storage that
    // lives as long as the provider.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    response.set_chunked_content_provider(reply.contentType,
                                          [this, body, interval](size_t offset, httplib::DataSink& sink) {
                                            // offset is the number of bytes already sent. Without
                                            // an interval, "abc" goes out whole at offset 0, and
                                            // the next call, at offset 3, ends the body.
                                            if (offset >= body->size()) {
                                              sink.done();
                                              return true;
                                            }
                                            if (interval <= 0) {
                                              sink.write(body->data() + offset, body->size() - offset);
                                              return true;
                                            }
                                            // The pause comes before each byte, so three bytes at
                                            // 0.5 seconds take about 1.5 seconds. When the node
                                            // stops, false aborts the transfer and frees the
                                            // worker.
                                            if (!pause(interval)) return false;
                                            sink.write(body->data() + offset, 1);
                                            return true;
                                          });
  } else {
    response.set_content(reply.body, reply.contentType.c_str());
  }
}

}  // namespace fakeservice
