#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/fakeservice/TestPki.h"

namespace httplib {
class SSLServer;
}

// One fake service node: an HTTPS server (cpp-httplib) on 127.0.0.1, for tests and the
// fake-service program, never for the application.
//
// Routes answer with handlers; a script per path overrides them (status and body, a delay, a
// close without reply, a hold until the test releases it, a body that trickles). Every request
// that reaches a handler is logged whole (method, path, headers, form fields, file parts) and
// counted while in flight, with the most seen at once. A request whose TLS handshake failed
// reaches no handler and is not logged.

namespace fakeservice {

struct LoggedFile {
  std::string fieldName;
  std::string fileName;
  std::string contentType;
  std::string content;
};

struct LoggedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw query after "?", as sent (still percent-encoded)
  std::vector<std::pair<std::string, std::string>> headers;
  // URL-encoded fields in the order they came, decoded; for a multipart form its text fields.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<LoggedFile> files;
  std::string body;  // the raw body of a URL-encoded form

  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
  bool hasHeader(const std::string& name) const;
  std::string field(const std::string& name) const;  // the first with that name; "" when absent
  bool hasField(const std::string& name) const;
};

struct Reply {
  Reply() = default;
  Reply(int statusCode, std::string text, std::string type = "application/json")
      : status(statusCode), body(std::move(text)), contentType(std::move(type)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

struct RouteScript {
  std::optional<int> status;        // with or without a body: answer this instead of the route
  std::optional<std::string> body;  // with the status (200 when none)
  std::string contentType = "application/json";
  double delaySeconds = 0.0;       // before anything else
  bool closeWithoutReply = false;  // the connection is shut, nothing is sent
  bool hold = false;               // waits until releaseOne()/releaseAll() (or the node stops)
  double trickleInterval = 0.0;    // the body one byte at a time, with this pause before each
  bool chunked = false;            // the body without a Content-Length
  int times = -1;                  // how many requests it serves; -1: all
};

using RouteHandler = std::function<Reply(const LoggedRequest& request)>;

class FakeNode {
 public:
  explicit FakeNode(std::string name, ServerIdentity identity = ServerIdentity::Trusted);
  ~FakeNode();
  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;

  // Listens on 127.0.0.1: on `port`, or on a free one when it is 0 (the first start) or on the
  // port of the previous start (later ones). False when it cannot bind.
  bool start(int port = 0);
  // Releases what is held, ends the server; its port then refuses connections.
  void stop();
  bool restart();
  bool isRunning() const;

  const std::string& name() const { return name_; }
  int port() const;
  std::string baseUrl() const;  // "https://127.0.0.1:<port>"

  // `path` is exact, or a prefix when it ends with "/*".
  void route(const std::string& method, const std::string& path, RouteHandler handler);
  // Applies to `path` and everything below it ("/a" covers "/a/b"), for every method.
  void script(const std::string& path, RouteScript script);
  void clearScripts();

  std::size_t heldCount() const;
  void releaseOne();
  void releaseAll();

  std::vector<LoggedRequest> requests() const;
  std::size_t requestCount() const;
  std::size_t requestCount(const std::string& path) const;
  std::size_t inFlight() const;
  std::size_t maxInFlight() const;
  void clearLog();

  // Blocks until `predicate` holds (checked whenever the node's state changes) or `timeout`
  // seconds have passed; returns the predicate.
  bool waitUntil(const std::function<bool()>& predicate, double timeoutSeconds) const;
  bool waitForHeld(std::size_t count, double timeoutSeconds) const;
  bool waitForRequests(std::size_t count, double timeoutSeconds) const;

  // Told of every request as (node name, method, route pattern): no values, so that nothing
  // secret reaches the fake-service program's output.
  using Tap = std::function<void(const std::string& node, const std::string& method, const std::string& route)>;
  void setTap(Tap tap);

 private:
  struct Route {
    std::string method;
    std::string path;
    RouteHandler handler;
  };
  struct Scripted {
    std::string path;
    RouteScript script;
  };

  void serve(const void* request, void* response);
  const Route* findRoute(const std::string& method, const std::string& path) const;
  std::optional<RouteScript> takeScript(const std::string& path);
  bool pause(double seconds);
  void changed() const { cv_.notify_all(); }

  std::string name_;
  ServerIdentity identity_;
  int port_ = 0;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<Route> routes_;
  std::vector<Scripted> scripts_;
  std::vector<LoggedRequest> log_;
  std::size_t inFlight_ = 0;
  std::size_t maxInFlight_ = 0;
  std::size_t held_ = 0;
  std::size_t releaseTokens_ = 0;
  std::size_t releaseGeneration_ = 0;
  Tap tap_;
};

// Form decoding as a server does it: '+' is a blank, %XX a byte.
std::string decodeFormComponent(const std::string& text);

}  // namespace fakeservice
