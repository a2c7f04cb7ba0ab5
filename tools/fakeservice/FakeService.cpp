/*
 * Plays the service's side of the protocol: lookup nodes hand out the addresses of the other
 * nodes, registration or restoring yields an api key, sign-in trades that key for a token, and
 * envelope calls and uploads are checked against the issued tokens. The route handlers run on the
 * nodes' threads while a test changes the same registry, so that state is guarded by one mutex,
 * which is not recursive. Apart from malformed input, the outcome of a call depends on the
 * registry and on the switches a test has set.
 */
#include "tools/fakeservice/FakeService.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include "platform/foundation/Json.h"

namespace fakeservice {

using foundation::Json;
using foundation::Value;

namespace {

Reply json(const Value& value, int status = 200) {
  Reply reply;
  reply.status = status;
  reply.body = Json::write(value);
  return reply;
}

// A refusal travels in the JSON body under HTTP status 200, so a client has to read "rst" to
// notice it. `code` is a Value because callers send some codes as strings ("400") and others as
// numbers (414), and the body keeps that type.
Reply refusal(const Value& code, const std::string& message) {
  Value reply = Value::dictionary();
  reply.set("rst", "fail");
  reply.set("error_code", code);
  reply.set("err_msg", message);
  return json(reply);
}

// With an empty key the reply is just {"rst":"ok"}; the value is then ignored.
Reply ok(std::string key = {}, Value value = {}) {
  Value reply = Value::dictionary();
  reply.set("rst", "ok");
  if (!key.empty()) reply.set(std::move(key), std::move(value));
  return json(reply);
}

// Accepts exactly the form md5Hex() produces: 32 characters, digits or lower-case a to f.
// Upper-case hex is refused.
bool isDeviceId(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
         });
}

// Random bytes as Base64, so that keys and tokens hold '+', '/' and '=' and a client that does
// not percent-encode its form values is caught.
std::string randomSecret() {
  Value::Bytes bytes(16);
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  // Base64 of random bytes may happen to contain no '+' or '/', so the suffix puts all three
  // characters into every secret.
  return foundation::base64Encode(bytes) + "+/=";
}

// Valid JSON is not enough: an array such as [1] parses but is refused, as is the empty text of an
// absent field.
bool parsesAsObject(const std::string& text) {
  auto parsed = Json::parse(text);
  return parsed.ok() && parsed->isDictionary();
}

}  // namespace

std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half of the byte first, so 0xAF becomes "af"; the 16 bytes of the digest give 32
    // digits.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

FakeService::FakeService(int lookupServers) {
  // At least one lookup node is made even for 0 or a negative count, so that lookup() with its
  // default index has a node to return.
  for (int i = 0; i < std::max(1, lookupServers); ++i) {
    lookups_.push_back(std::make_unique<FakeNode>("lookup-" + std::to_string(i + 1)));
  }
  us_ = std::make_unique<FakeNode>("US");
  srs_ = std::make_unique<FakeNode>("SRS");
  gc_ = std::make_unique<FakeNode>("GC");
  et_ = std::make_unique<FakeNode>("ET");

  for (auto& lookup : lookups_) {
    lookup->route("GET", kLookupPath, [this](const LoggedRequest&) { return json(liveNodesReply(false)); });
    lookup->route("GET", kLookupPath3g, [this](const LoggedRequest&) { return json(liveNodesReply(true)); });
  }
  addRoutes("US", *us_);
  addRoutes("SRS", *srs_);
  addRoutes("GC", *gc_);
  addRoutes("ET", *et_);
  // Covers the nodes made here; extras do not exist yet, so addNode() registers the probe root for
  // its own node.
  for (FakeNode* node : nodes()) addProbeRoot(*node);
}

// The handlers are bound to the type, not to the single node, so a second "SRS" shares the
// envelopes, set replies and handlers of the first. An unknown type gets no routes here.
void FakeService::addRoutes(const std::string& nodeType, FakeNode& node) {
  if (nodeType == "US") {
    node.route("POST", std::string(kRegisterPath) + "/*", [this](const LoggedRequest& r) { return registerClient(r); });
    node.route("POST", kRestorePath, [this](const LoggedRequest& r) { return restoreClient(r); });
    node.route("POST", kSigninPath, [this](const LoggedRequest& r) { return signinClient(r); });
  } else if (nodeType == "SRS") {
    node.route("POST", kSrsPath, [this](const LoggedRequest& r) { return envelopeCall("SRS", r); });
  } else if (nodeType == "GC") {
    node.route("POST", kGcPath, [this](const LoggedRequest& r) { return envelopeCall("GC", r); });
    node.route("POST", kUploadPath, [this](const LoggedRequest& r) { return uploadFile(r); });
  } else if (nodeType == "ET") {
    node.route("POST", kTracePath, [](const LoggedRequest& r) {
      return parsesAsObject(r.field("data")) ? ok() : refusal("400", "malformed report");
    });
  }
}

FakeNode& FakeService::addNode(const std::string& nodeType) {
  // Counts the nodes already there, the built-in one included, so the first extra "SRS" is named
  // "SRS-2".
  std::size_t number = nodesOfType(nodeType).size() + 1;
  auto node = std::make_unique<FakeNode>(nodeType + "-" + std::to_string(number));
  addRoutes(nodeType, *node);
  addProbeRoot(*node);
  extras_.emplace_back(nodeType, std::move(node));
  // The node is owned through a pointer, so the returned reference stays good when extras_ grows.
  return *extras_.back().second;
}

std::vector<FakeNode*> FakeService::nodesOfType(const std::string& nodeType) {
  std::vector<FakeNode*> of;
  if (nodeType == "US") of.push_back(us_.get());
  if (nodeType == "SRS") of.push_back(srs_.get());
  if (nodeType == "GC") of.push_back(gc_.get());
  if (nodeType == "ET") of.push_back(et_.get());
  for (auto& [type, node] : extras_) {
    if (type == nodeType) of.push_back(node.get());
  }
  return of;
}

// The route handlers use this object's registry, and the members declared after the nodes are
// destroyed before them. Stopping the servers first keeps a late request from reaching a registry
// that is already gone.
FakeService::~FakeService() { stop(); }

std::vector<FakeNode*> FakeService::nodes() {
  std::vector<FakeNode*> all;
  for (auto& lookup : lookups_) all.push_back(lookup.get());
  for (auto* node : {us_.get(), srs_.get(), gc_.get(), et_.get()}) all.push_back(node);
  for (auto& extra : extras_) all.push_back(extra.second.get());
  return all;
}

void FakeService::addProbeRoot(FakeNode& node) {
  node.route("GET", "/", [name = node.name()](const LoggedRequest&) { return ok("node", name); });
}

// Starts all servers before it fills the live-node tables, because a base URL holds the port and a
// port picked automatically is known only once the node listens. On failure it returns at once and
// leaves the nodes started so far running until stop() or the destructor.
bool FakeService::start(const PortPlan& ports) {
  for (size_t i = 0; i < lookups_.size(); ++i) {
    // Lookup nodes beyond the ports given in the plan pass 0 and so get a port of their own.
    if (!lookups_[i]->start(i < ports.lookups.size() ? ports.lookups[i] : 0)) return false;
  }
  if (!us_->start(ports.us) || !srs_->start(ports.srs) || !gc_->start(ports.gc) || !et_->start(ports.et)) return false;
  for (auto& extra : extras_) {
    if (!extra.second->start()) return false;
  }
  // Replaces the entries of these four types on both paths, so a start() after setLiveNodes() or
  // moveNode() discards those changes.
  for (const char* type : {"US", "SRS", "GC", "ET"}) {
    std::vector<NodeEntry> entries;
    std::string prefix = type;
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (FakeNode* node : nodesOfType(type)) {
      // Numbered by position within the type: with one extra, "SRS" lists "srs-1" and then
      // "srs-2".
      entries.push_back({prefix + "-" + std::to_string(entries.size() + 1), node->baseUrl()});
    }
    for (bool mobile : {false, true}) setLiveNodes(mobile, type, entries);
  }
  return true;
}

void FakeService::stop() {
  for (FakeNode* node : nodes()) node->stop();
}

std::vector<std::string> FakeService::lookupBaseUrls() const {
  std::vector<std::string> urls;
  for (const auto& lookup : lookups_) urls.push_back(lookup->baseUrl());
  return urls;
}

void FakeService::setLiveNodes(bool mobileData, const std::string& nodeType, std::vector<NodeEntry> entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  liveNodes_[mobileData ? 1 : 0][nodeType] = std::move(entries);
}

// Changes only what the lookup nodes report; the node itself keeps listening where it was. An
// unknown id changes nothing.
void FakeService::moveNode(const std::string& nodeId, const std::string& baseUrl) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& table : liveNodes_) {
    for (auto& [type, entries] : table) {
      for (auto& entry : entries) {
        if (entry.nodeId == nodeId) entry.baseUrl = baseUrl;
      }
    }
  }
}

Value FakeService::liveNodesReply(bool mobileData) const {
  Value data = Value::dictionary();
  {
    // The lock covers only the reading of the table; the reply around it is built from local data.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [type, entries] : liveNodes_[mobileData ? 1 : 0]) {
      Value list = Value::array();
      for (const auto& entry : entries) {
        Value node = Value::dictionary();
        node.set("node_id", entry.nodeId);
        node.set("base_url", entry.baseUrl);
        list.push(node);
      }
      data.set(type, list);
    }
  }
  Value reply = Value::dictionary();
  reply.set("rst", "ok");
  reply.set("data", data);
  return reply;
}

// Adding a known identifier again replaces both its api key and its hardware address.
void FakeService::addKnownDevice(const std::string& clientId, const std::string& apiKey,
                                 const std::string& macAddress) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_[clientId] = {apiKey, macAddress};
}

bool FakeService::isKnownDevice(const std::string& clientId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(clientId) != 0;
}

std::string FakeService::apiKeyOf(const std::string& clientId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(clientId);
  return it == devices_.end() ? std::string() : it->second.apiKey;
}

// Tokens are not tied to a device, so those issued to it stay accepted; only registration,
// restoring and sign-in notice that it is gone.
void FakeService::forgetDevice(const std::string& clientId) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.erase(clientId);
}

void FakeService::setRegistrationRefusal414(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse414_ = on;
}

void FakeService::setSigninRefusal410(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse410_ = on;
}

// A history in order of issue: revokeTokens() does not shorten it, so a token listed here may no
// longer be accepted.
std::vector<std::string> FakeService::issuedTokens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return issued_;
}

void FakeService::setTokenErrorCode(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  tokenErrorCode_ = code;
}

// Leaves the issued tokens in place, so switching it off makes them acceptable again, unlike
// revokeTokens().
void FakeService::setRejectAllTokens(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  rejectAllTokens_ = on;
}

void FakeService::revokeTokens() {
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_.clear();
}

void FakeService::setMethodReply(const std::string& nodeType, const std::string& method, Value reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  methodReplies_[nodeType + "/" + method] = std::move(reply);
}

std::vector<Value> FakeService::envelopes(const std::string& nodeType) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = envelopes_.find(nodeType);
  return it == envelopes_.end() ? std::vector<Value>{} : it->second;
}

// Takes the mutex itself, so a caller must not hold it already.
bool FakeService::tokenAccepted(const std::string& token) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !rejectAllTokens_ && tokens_.count(token) != 0;
}

Reply FakeService::registerClient(const LoggedRequest& request) {
  // The identifier is the rest of the path; the + 1 skips the slash after the route's prefix.
  std::string clientId = request.path.substr(std::string(kRegisterPath).size() + 1);
  if (!isDeviceId(clientId)) return refusal("400", "malformed client id");
  if (!parsesAsObject(request.field("client_info"))) return refusal("400", "malformed client_info");
  std::lock_guard<std::mutex> lock(mutex_);
  // The check and the insertion below share one lock, so of two simultaneous registrations of one
  // identifier only the first gets a key.
  if (refuse414_ || devices_.count(clientId)) return refusal(414, "client already registered");
  std::string key = randomSecret();
  devices_[clientId] = {key, {}};
  return ok("api_key", key);
}

Reply FakeService::restoreClient(const LoggedRequest& request) {
  std::string clientId = request.field("client_id");
  std::string mac = request.field("mac_addr");
  if (!parsesAsObject(request.field("client_info"))) return refusal("400", "malformed client_info");
  // The identifier is the digest of the hardware address, so the two must agree.
  if (!isDeviceId(clientId) || md5Hex(mac) != clientId) return refusal("400", "client id does not match");
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(clientId);
  if (it == devices_.end()) return refusal("404", "client unknown");
  // Restoring hands back the existing key instead of making a new one, and records the address,
  // which a registration leaves empty.
  it->second.macAddress = mac;
  return ok("api_key", it->second.apiKey);
}

Reply FakeService::signinClient(const LoggedRequest& request) {
  // Only presence is checked in this loop: an empty value passes, and the value of "force_act" is
  // not used afterwards.
  for (const char* name : {"client_id", "client_key", "client_timezone", "client_info", "force_act"}) {
    if (!request.hasField(name)) return refusal("400", std::string("missing ") + name);
  }
  if (!parsesAsObject(request.field("client_info"))) return refusal("400", "malformed client_info");
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(request.field("client_id"));
  // The forced refusal, an unknown device and a wrong key all give the same answer, so the client
  // cannot tell them apart.
  if (refuse410_ || it == devices_.end() || it->second.apiKey != request.field("client_key")) {
    return refusal("410", "client key unknown");
  }
  std::string token = randomSecret();
  // Earlier tokens remain in the set, so a new sign-in does not invalidate them.
  tokens_.insert(token);
  issued_.push_back(token);
  return ok("auth_token", token);
}

// Checks in a fixed order: the envelope's form, then the token, then the method. A malformed
// envelope is thus refused with "400" even when its token is bad too.
Reply FakeService::envelopeCall(const std::string& nodeType, const LoggedRequest& request) {
  auto parsed = Json::parse(request.field("data"));
  if (!parsed.ok() || !parsed->isDictionary()) return refusal("400", "malformed envelope");
  const Value& envelope = parsed.value();
  Value auth = envelope.get("auth");
  Value params = envelope.get("params");
  // The order of the tests matters: `auth` is looked into only once it is known to be a
  // dictionary. `params` may be null or an array holding exactly one dictionary; [] or [{},{}] is
  // refused.
  bool valid = envelope.get("id").isString() && envelope.get("client_info").isDictionary() &&
               envelope.get("method").isString() && !envelope.get("method").asString().empty() &&
               envelope.get("callback").isString() && auth.isDictionary() && auth.get("auth_id").isString() &&
               isDeviceId(auth.get("auth_id").asString()) && auth.get("auth_token").isString() &&
               (params.isNull() || (params.isArray() && params.size() == 1 && params.at(0).isDictionary()));
  if (!valid) return refusal("400", "malformed envelope");
  // tokenAccepted() locks and unlocks by itself; the lock is taken again only to read the error
  // code.
  if (!tokenAccepted(auth.get("auth_token").asString())) {
    std::lock_guard<std::mutex> lock(mutex_);
    return refusal(tokenErrorCode_, "auth token invalid");
  }
  MethodHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded after the token check, so an envelope refused for its token does not show up in
    // envelopes().
    envelopes_[nodeType].push_back(envelope);
    const std::string key = nodeType + "/" + envelope.get("method").asString();
    if (auto found = methodHandlers_.find(key); found != methodHandlers_.end()) {
      // Copied, so that it can run after the lock is released even if setMethodHandler() replaces
      // it meanwhile.
      handler = found->second;
    } else if (auto it = methodReplies_.find(key); it != methodReplies_.end()) {
      return json(it->second);
    } else {
      return ok("data", Value::dictionary());
    }
  }
  // Outside the lock: the handler may ask the service for its state.
  return json(handler(params.isArray() && !params.empty() ? params.at(0) : Value()));
}

void FakeService::setMethodHandler(const std::string& nodeType, const std::string& method, MethodHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  methodHandlers_[nodeType + "/" + method] = std::move(handler);
}

Reply FakeService::uploadFile(const LoggedRequest& request) {
  // Only the first part named "userfile" counts; other file parts are ignored.
  auto file = std::find_if(request.files.begin(), request.files.end(),
                           [](const LoggedFile& f) { return f.fieldName == "userfile"; });
  if (file == request.files.end()) return refusal("400", "no file");
  // The token is optional here: an upload without the field passes, but one that is sent must be
  // accepted.
  if (request.hasField("auth_token") && !tokenAccepted(request.field("auth_token"))) {
    std::lock_guard<std::mutex> lock(mutex_);
    return refusal(tokenErrorCode_, "auth token invalid");
  }
  Value data = Value::dictionary();
  data.set("file_name", file->fileName);
  // Size and digest are computed from the bytes received, so a test can compare them with the file
  // it sent.
  data.set("file_size", static_cast<std::int64_t>(file->content.size()));
  data.set("file_md5", md5Hex(file->content));
  return ok("data", data);
}

}  // namespace fakeservice
