/*
 * Serves canned replies: the handlers ignore the request and return a copy of the reply held at
 * that moment, while FakeNode's log keeps what was sent. Handlers and setters may run on different
 * threads, so both take replyMutex_. A new reply therefore applies from the next request on.
 */
#include "tools/fakeservice/FakePhotoSite.h"

namespace fakeservice {

FakePhotoSite::FakePhotoSite(std::string name)
    : FakeNode(std::move(name)), reply_(200, "{\"id\":\"ph-1\",\"stat\":\"ok\"}") {
  route("POST", kUploadPath, [this](const LoggedRequest&) {
    std::lock_guard<std::mutex> lock(replyMutex_);
    return reply_;
  });
}

void FakePhotoSite::setReply(Reply reply) {
  std::lock_guard<std::mutex> lock(replyMutex_);
  reply_ = std::move(reply);
}

FakeCallbackEndpoint::FakeCallbackEndpoint(std::string name)
    : FakeNode(std::move(name)), reply_(200, "{\"rst\":\"ok\"}") {
  // Both paths share the one reply, so setReply() changes the answer to results and errors alike.
  for (const char* path : {kResultPath, kErrorPath}) {
    route("GET", path, [this](const LoggedRequest&) {
      std::lock_guard<std::mutex> lock(replyMutex_);
      return reply_;
    });
  }
}

std::string FakeCallbackEndpoint::resultUrl() const {
  return baseUrl() + kResultPath + "?d=%%ResultData%%&a=%%auth_id%%&t=%%auth_token%%&c=%%client_type%%";
}

std::string FakeCallbackEndpoint::errorUrl() const {
  return baseUrl() + kErrorPath + "?d=%%ErrorData%%&a=%%auth_id%%&t=%%auth_token%%&c=%%client_type%%";
}

void FakeCallbackEndpoint::setReply(Reply reply) {
  std::lock_guard<std::mutex> lock(replyMutex_);
  reply_ = std::move(reply);
}

std::map<std::string, std::string> FakeCallbackEndpoint::decodeQuery(const std::string& rawQuery) {
  std::map<std::string, std::string> out;
  size_t from = 0;
  // "<=" lets the last step start at the end of the text; an empty query or a trailing "&" then
  // gives an empty pair, which is skipped.
  while (from <= rawQuery.size()) {
    size_t end = rawQuery.find('&', from);
    if (end == std::string::npos) end = rawQuery.size();
    const std::string pair = rawQuery.substr(from, end - from);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      // emplace keeps the first of repeated names: "a=1&a=2" gives a -> "1". A pair without "="
      // gets an empty value.
      out.emplace(decodeFormComponent(pair.substr(0, equals)),
                  equals == std::string::npos ? std::string() : decodeFormComponent(pair.substr(equals + 1)));
    }
    from = end + 1;
  }
  return out;
}

}  // namespace fakeservice
