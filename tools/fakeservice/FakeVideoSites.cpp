/*
 * Plays two upload targets for a movie and builds the templates that describe them. Each site
 * registers an upload route and the shared callback route in its constructor, and its
 * uploadTemplate() returns a nested dictionary whose URLs lead back to the same node and whose
 * expected status is the one its handler sends on success. The Atom site takes the raw body apart
 * and keeps each result under a mutex, while the form site relies on the request's already
 * separated files and only counts ids.
 */
#include "tools/fakeservice/FakeVideoSites.h"

#include "platform/foundation/XmlDictionary.h"

using foundation::Value;

namespace fakeservice {

namespace {

Value callbackRule(const std::string& baseUrl) {
  Value cb = Value::dictionary();
  cb.set("error_url", baseUrl + "/callback/error?data=%%ErrorData%%&who=%%auth_id%%");
  cb.set("cb_url", baseUrl + "/callback/done?data=%%ResultData%%");
  Value fields = Value::array();
  fields.push("status");
  cb.set("error_fields", fields);
  cb.set("cb_fields", Value::array());
  return cb;
}

// statusCheckRule(201) yields a chk_ok with the single item {status: 201}; chk_ng has the same
// method but an empty list, so it names no failing status.
Value statusCheckRule(int status) {
  Value item = Value::dictionary();
  item.set("status", status);
  Value items = Value::array();
  items.push(item);
  Value ok = Value::dictionary();
  ok.set("chk_method", "status_match");
  ok.set("chk_items", items);
  Value rule = Value::dictionary();
  rule.set("content_format", "json");
  rule.set("chk_ok", ok);
  Value ng = Value::dictionary();
  ng.set("chk_method", "status_match");
  ng.set("chk_items", Value::array());
  rule.set("chk_ng", ng);
  return rule;
}

// The wildcard covers both URLs from callbackRule(), /callback/error and /callback/done.
void routeErrorCall(FakeNode& node) {
  node.route("GET", "/callback/*", [](const LoggedRequest&) { return Reply(200, R"({"rst":"ok"})"); });
}

// Moves `at` only on a match. It must not exceed the body's size, since compare() throws beyond
// that.
bool takePrefix(const std::string& body, std::size_t& at, const std::string& expected) {
  if (body.compare(at, expected.size(), expected) != 0) return false;
  at += expected.size();
  return true;
}

std::string elementText(const Value& group, const char* name) { return group.get(name).get("text").stringValue(); }

}  // namespace

// Works front to back and returns at the first mismatch, so the fields filled by then tell how far
// it got: no boundary, a boundary only, or laidOut with both parts. Part headers and line breaks
// must match byte for byte.
ReceivedMovie parseRelatedUpload(const std::string& contentType, const std::string& body) {
  ReceivedMovie movie;
  const std::string marker = "boundary=";
  const auto at = contentType.find(marker);
  if (at == std::string::npos) return movie;
  std::string boundary = contentType.substr(at + marker.size());
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    movie.boundaryQuoted = true;
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  movie.boundary = boundary;
  const std::string delimiter = "--" + boundary;
  std::size_t cursor = 0;
  if (!takePrefix(body, cursor, delimiter + "\r\nContent-Type: application/atom+xml; charset=UTF-8\r\n\r\n")) {
    return movie;
  }
  const std::string between =
      "\r\n" + delimiter + "\r\nContent-Type: video/mp4\r\nContent-Transfer-Encoding: binary\r\n\r\n";
  const auto entryEnd = body.find(between, cursor);
  const std::string closing = "\r\n" + delimiter + "--\r\n";
  // The separator ends and the closing delimiter begins with a line break, so in a short body the
  // two could overlap. The size test rules that out and keeps the subtractions here and below from
  // wrapping under zero.
  if (entryEnd == std::string::npos || body.size() < entryEnd + between.size() + closing.size() ||
      body.compare(body.size() - closing.size(), closing.size(), closing) != 0) {
    return movie;
  }
  movie.atomEntry = body.substr(cursor, entryEnd - cursor);
  const std::size_t movieStart = entryEnd + between.size();
  // With boundary "b" the closing is 9 bytes, so a 200-byte body whose movie starts at 150 yields
  // 200 - 9 - 150 = 41 movie bytes.
  movie.movie = body.substr(movieStart, body.size() - closing.size() - movieStart);
  movie.laidOut = true;
  // An entry that is not readable XML leaves atomParsed false while laidOut stays true, which lets
  // a test tell bad XML from a bad layout.
  if (auto parsed = foundation::dictionaryFromXml(movie.atomEntry)) {
    const Value group = parsed.value().get("entry").get("media:group");
    movie.atomParsed = group.isDictionary();
    movie.title = elementText(group, "media:title");
    movie.description = elementText(group, "media:description");
    movie.category = elementText(group, "media:category");
    movie.keywords = elementText(group, "media:keywords");
  }
  return movie;
}

FakeAtomVideoSite::FakeAtomVideoSite(std::string name) : FakeNode(std::move(name)) {
  route("POST", kUploadPath, [this](const LoggedRequest& request) { return upload(request); });
  routeErrorCall(*this);
}

Reply FakeAtomVideoSite::upload(const LoggedRequest& request) {
  ReceivedMovie movie = parseRelatedUpload(request.header("Content-Type"), request.body);
  const bool ok = movie.laidOut && movie.atomParsed;
  std::size_t count = 0;
  {
    // The count is read under the same lock as the push, so each upload gets its own number.
    // Refused uploads are kept and counted too: after one bad upload, the first good one is
    // answered with video-2.
    std::lock_guard<std::mutex> lock(receivedMutex_);
    received_.push_back(std::move(movie));
    count = received_.size();
  }
  if (!ok) return Reply(400, "<errors><error>bad upload</error></errors>", "application/xml");
  return Reply(201,
               "<?xml version=\"1.0\"?><entry xmlns=\"http://www.w3.org/2005/Atom\"><id>video-" +
                   std::to_string(count) + "</id></entry>",
               "application/atom+xml");
}

std::vector<ReceivedMovie> FakeAtomVideoSite::received() const {
  std::lock_guard<std::mutex> lock(receivedMutex_);
  return received_;
}

Value FakeAtomVideoSite::uploadTemplate(const std::string& settingId, const std::string& moviePath) const {
  Value header = Value::dictionary();
  header.set("Authorization", "Bearer site-token");
  header.set("Content-Type", "multipart/related; boundary=@@boundary@@");
  header.set("Slug", "@@" + moviePath + "@@");
  header.set("Content-Length", "1");
  Value request = Value::dictionary();
  request.set("api_url", baseUrl() + kUploadPath);
  request.set("header", header);
  Value requests = Value::array();
  requests.push(request);
  Value uploadTemplate = Value::dictionary();
  uploadTemplate.set("setting_id", settingId);
  uploadTemplate.set("request", requests);
  uploadTemplate.set("resp_chk", statusCheckRule(201));
  uploadTemplate.set("cb", callbackRule(baseUrl()));
  return uploadTemplate;
}

FakeFormVideoSite::FakeFormVideoSite(std::string name) : FakeNode(std::move(name)) {
  route("POST", kUploadPath, [this](const LoggedRequest& request) {
    // Checked before the counter is touched, so a refused post uses up no id and the first
    // accepted one gets 1.
    if (request.files.empty()) return Reply(400, R"({"error":{"message":"no file"}})");
    std::lock_guard<std::mutex> lock(mutex_);
    return Reply(200, "{\"id\":\"" + std::to_string(nextId_++) + "\"}");
  });
  routeErrorCall(*this);
}

Value FakeFormVideoSite::uploadTemplate(const std::string& settingId, const std::string& moviePath) const {
  Value args = Value::dictionary();
  args.set("access_token", "site-token");
  args.set("title", "from the template");
  args.set("source", "@@" + moviePath + "@@");
  Value request = Value::dictionary();
  request.set("api_url", baseUrl() + kUploadPath);
  request.set("form_args", args);
  Value requests = Value::array();
  requests.push(request);
  Value uploadTemplate = Value::dictionary();
  uploadTemplate.set("setting_id", settingId);
  uploadTemplate.set("request", requests);
  uploadTemplate.set("resp_chk", statusCheckRule(200));
  uploadTemplate.set("cb", callbackRule(baseUrl()));
  return uploadTemplate;
}

}  // namespace fakeservice
