/*
 * Builds the gallery's replies as Values and installs them on the service's "SRS" and "GC" nodes,
 * and reads back the calls that arrived from the envelopes the service logged. It keeps no state
 * of its own beyond the service reference.
 */
#include "tools/fakeservice/FakeGallery.h"

#include "platform/foundation/Json.h"

namespace fakeservice {

using foundation::Value;

void FakeGallery::script(const std::string& method, Value reply) {
  service_.setMethodReply("SRS", method, std::move(reply));
}

Value FakeGallery::okReply(Value data) {
  Value reply = Value::dictionary();
  reply.set("rst", "ok");
  reply.set("data", std::move(data));
  return reply;
}

Value FakeGallery::refusedReply(const std::string& code, const std::string& message) {
  Value reply = Value::dictionary();
  reply.set("rst", "fail");
  reply.set("error_code", code);
  reply.set("err_msg", message);
  return reply;
}

std::vector<Value> FakeGallery::params(const std::string& method) const {
  std::vector<Value> out;
  for (const Value& envelope : service_.envelopes("SRS")) {
    if (envelope.get("method") != Value(method)) continue;
    const Value params = envelope.get("params");
    // A call without a parameter array, or with an empty one, still adds a default Value, so the
    // result keeps one entry per call.
    out.push_back(params.isArray() && params.size() > 0 ? params.at(0) : Value());
  }
  return out;
}

std::vector<std::string> FakeGallery::methods() const {
  std::vector<std::string> out;
  for (const Value& envelope : service_.envelopes("SRS")) out.push_back(envelope.get("method").stringValue());
  return out;
}

void FakeGallery::answerPhotoUploads(const std::string& photoId, int status) {
  Value entry = Value::dictionary();
  entry.set("photo_id", photoId);
  Value data = Value::array();
  data.push(entry);
  Value reply = okReply(data);
  reply.set("photo_id", photoId);
  RouteScript script;
  script.status = status;
  script.body = foundation::Json::write(reply);
  // With both status and body set, the script answers in place of the route's own handler.
  service_.gc().script(FakeService::kUploadPath, script);
}

}  // namespace fakeservice
