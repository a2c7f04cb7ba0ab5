#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"

// One image download: a GET of the URL asking for gzip, whose response, pieces of data, end and
// failure go to a delegate on the main run loop. A cancelled download reports nothing more.

class LumoImageLoadConnection;

// Every call is optional.
class LumoImageLoadConnectionDelegate {
 public:
  virtual ~LumoImageLoadConnectionDelegate() = default;
  virtual void imageLoadConnectionDidReceiveResponse(LumoImageLoadConnection& connection) { (void)connection; }
  virtual void imageLoadConnectionDidReceiveData(LumoImageLoadConnection& connection) { (void)connection; }
  virtual void imageLoadConnectionDidFinishLoading(LumoImageLoadConnection& connection) { (void)connection; }
  virtual void imageLoadConnectionDidFail(LumoImageLoadConnection& connection, const net::HttpError& error) {
    (void)connection;
    (void)error;
  }
};

class LumoImageLoadConnection : public std::enable_shared_from_this<LumoImageLoadConnection> {
 public:
  static constexpr double kDefaultTimeoutInterval = 15.0;

  // Keeps both; does not start. The delegate is not owned and must outlive the connection or be
  // cleared first. No client: the shared one.
  LumoImageLoadConnection(std::string imageURL, LumoImageLoadConnectionDelegate* delegate,
                          std::shared_ptr<net::HttpClient> client = nullptr);
  ~LumoImageLoadConnection();
  LumoImageLoadConnection(const LumoImageLoadConnection&) = delete;
  LumoImageLoadConnection& operator=(const LumoImageLoadConnection&) = delete;

  const std::string& imageURL() const { return imageURL_; }
  // The response: its status and expected length (-1 when the server gave none).
  int statusCode() const { return status_; }
  std::int64_t expectedContentLength() const { return expectedLength_; }
  bool hasResponse() const { return hasResponse_; }
  // Everything received so far, decoded.
  const std::vector<std::uint8_t>& responseData() const { return data_; }
  double timeoutInterval() const { return timeout_; }
  void setTimeoutInterval(double seconds) { timeout_ = seconds; }
  LumoImageLoadConnectionDelegate* delegate() const { return delegate_; }
  void setDelegate(LumoImageLoadConnectionDelegate* delegate) { delegate_ = delegate; }

  // Sends the request (once).
  void start();
  // Ends the download; no delegate call follows.
  void cancel();
  bool isStarted() const { return started_; }

 private:
  std::string imageURL_;
  LumoImageLoadConnectionDelegate* delegate_;
  std::shared_ptr<net::HttpClient> client_;
  double timeout_ = kDefaultTimeoutInterval;
  bool started_ = false;
  bool ended_ = false;
  net::HttpRequestId request_ = 0;
  bool hasResponse_ = false;
  int status_ = 0;
  std::int64_t expectedLength_ = -1;
  std::vector<std::uint8_t> data_;
};
