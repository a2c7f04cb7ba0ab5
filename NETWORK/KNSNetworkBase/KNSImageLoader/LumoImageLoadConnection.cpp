/*
 * Runs one HTTP download and turns the client's four callbacks into delegate calls, gathering the
 * body in memory on the way. Two flags drive it: started_ lets the request go out once, and
 * ended_, set by completion, failure or cancel, silences every later callback. The callbacks hold
 * the connection weakly, so dropping its last owner cancels a request still in flight.
 */
#include "LumoImageLoadConnection.h"

LumoImageLoadConnection::LumoImageLoadConnection(std::string imageURL, LumoImageLoadConnectionDelegate* delegate,
                                                 std::shared_ptr<net::HttpClient> client)
    : imageURL_(std::move(imageURL)),
      delegate_(delegate),
      client_(client ? std::move(client) : net::HttpClient::shared()) {}

LumoImageLoadConnection::~LumoImageLoadConnection() {
  if (started_ && !ended_) client_->cancel(request_);
}

void LumoImageLoadConnection::start() {
  if (started_ || ended_) return;
  started_ = true;
  net::HttpRequest request = net::HttpRequest::get(imageURL_, timeout_);
  // The client decodes gzip itself; the data handler sees the decoded bytes.
  request.headers.emplace_back("Accept-Encoding", "gzip");
  // Needs a shared_ptr to own the connection already; otherwise the weak pointer is empty and
  // every handler returns at once.
  const std::weak_ptr<LumoImageLoadConnection> weak = weak_from_this();
  net::HttpHandlers handlers;
  handlers.response = [weak](int status, std::int64_t expectedLength) {
    auto self = weak.lock();
    if (!self || self->ended_) return;
    self->hasResponse_ = true;
    self->status_ = status;
    self->expectedLength_ = expectedLength;
    if (self->delegate_) self->delegate_->imageLoadConnectionDidReceiveResponse(*self);
  };
  handlers.data = [weak](std::string_view bytes, std::int64_t) {
    auto self = weak.lock();
    if (!self || self->ended_) return;
    self->data_.insert(self->data_.end(), bytes.begin(), bytes.end());
    if (self->delegate_) self->delegate_->imageLoadConnectionDidReceiveData(*self);
  };
  handlers.completed = [weak](int status, std::string) {
    auto self = weak.lock();
    if (!self || self->ended_) return;
    self->status_ = status;
    // Set before the delegate runs, so a cancel or the destructor from inside that call does not
    // cancel a finished request.
    self->ended_ = true;
    if (self->delegate_) self->delegate_->imageLoadConnectionDidFinishLoading(*self);
  };
  handlers.failed = [weak](const net::HttpError& error) {
    auto self = weak.lock();
    if (!self || self->ended_) return;
    self->ended_ = true;
    if (self->delegate_) self->delegate_->imageLoadConnectionDidFail(*self, error);
  };
  request_ = client_->send(std::move(request), std::move(handlers));
}

void LumoImageLoadConnection::cancel() {
  // Also works before start: ended_ then makes a later start return without sending.
  if (ended_) return;
  ended_ = true;
  if (started_) client_->cancel(request_);
}
