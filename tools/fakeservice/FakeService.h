#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/fakeservice/FakeNode.h"

// The makers' service nodes, faked for tests and the fake-service program: lookup servers that
// list the live nodes (Wi-Fi and mobile-data paths), a "US" node that registers, restores and
// signs devices in, "SRS" and "GC" nodes that answer request envelopes and check their auth
// token, "GC"'s file upload, and an "ET" node that takes trace reports. Every node answers a GET
// of its root (the base-URL probe).
//
// The nodes share one registry: the devices "US" knows (identifier, hardware address once a
// restore has shown it, api key) and the tokens it issued, which "SRS" and "GC" accept.

namespace fakeservice {

struct NodeEntry {
  std::string nodeId;
  std::string baseUrl;
};

// Fixed ports for a run of the fake-service program; 0 picks a free one.
struct PortPlan {
  std::vector<int> lookups;
  int us = 0;
  int srs = 0;
  int gc = 0;
  int et = 0;
};

class FakeService {
 public:
  static constexpr const char* kLookupPath = "/get_system_live_nodes";
  static constexpr const char* kLookupPath3g = "/get_system_live_nodes_3g";
  static constexpr const char* kRegisterPath = "/travel/api/register_client";
  static constexpr const char* kRestorePath = "/travel/api/restore_client";
  static constexpr const char* kSigninPath = "/travel/api/signin_client";
  static constexpr const char* kSrsPath = "/gallery/api/json";
  static constexpr const char* kGcPath = "/api/json";
  static constexpr const char* kUploadPath = "/api/upload_file";
  static constexpr const char* kTracePath = "/track/add_trace/0";

  explicit FakeService(int lookupServers = 1);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Starts every node and lists each of "US", "SRS", "GC" and "ET" with its own node on both
  // lookup paths (node ids "us-1", "srs-1", "gc-1", "et-1"). False when a port cannot be bound.
  bool start(const PortPlan& ports = {});
  void stop();

  FakeNode& lookup(std::size_t index = 0) { return *lookups_.at(index); }
  std::size_t lookupCount() const { return lookups_.size(); }
  FakeNode& us() { return *us_; }
  FakeNode& srs() { return *srs_; }
  FakeNode& gc() { return *gc_; }
  FakeNode& et() { return *et_; }
  // One more node of "US", "SRS", "GC" or "ET", answering as the first one does; call before
  // start(), which lists it after the others of its type on both lookup paths with the id
  // "<type in lower case>-<n>" (the second "SRS" is "srs-2").
  FakeNode& addNode(const std::string& nodeType);
  // The nodes of a type in the order they are listed (the first is us(), srs(), ...).
  std::vector<FakeNode*> nodesOfType(const std::string& nodeType);
  std::vector<FakeNode*> nodes();
  std::vector<std::string> lookupBaseUrls() const;

  // The live-node table of one lookup path.
  void setLiveNodes(bool mobileData, const std::string& nodeType, std::vector<NodeEntry> entries);
  // Every entry with that node id, on both paths, gets the new base URL.
  void moveNode(const std::string& nodeId, const std::string& baseUrl);
  foundation::Value liveNodesReply(bool mobileData) const;

  // "US": the devices it knows.
  void addKnownDevice(const std::string& clientId, const std::string& apiKey, const std::string& macAddress = {});
  bool isKnownDevice(const std::string& clientId) const;
  std::string apiKeyOf(const std::string& clientId) const;
  void forgetDevice(const std::string& clientId);
  // Every registration is refused as already registered (414); every sign-in as a key the
  // server no longer knows (410).
  void setRegistrationRefusal414(bool on);
  void setSigninRefusal410(bool on);
  std::vector<std::string> issuedTokens() const;

  // "SRS" and "GC": what they answer for a token they do not accept (415 or 416), and whether
  // they accept none at all; revokeTokens() makes every token issued so far invalid.
  void setTokenErrorCode(int code);
  void setRejectAllTokens(bool on);
  void revokeTokens();
  // The whole reply to a method (default {"rst":"ok","data":{}}), on "SRS" or "GC".
  void setMethodReply(const std::string& nodeType, const std::string& method, foundation::Value reply);
  // The reply to a method made from the call's parameters (the envelope's "params" element) on
  // "SRS" or "GC"; it takes the place of a set reply. Called on the node's thread.
  using MethodHandler = std::function<foundation::Value(const foundation::Value& params)>;
  void setMethodHandler(const std::string& nodeType, const std::string& method, MethodHandler handler);
  // The envelopes that passed the envelope check, per node type, in arrival order.
  std::vector<foundation::Value> envelopes(const std::string& nodeType) const;

 private:
  Reply registerClient(const LoggedRequest& request);
  Reply restoreClient(const LoggedRequest& request);
  Reply signinClient(const LoggedRequest& request);
  Reply envelopeCall(const std::string& nodeType, const LoggedRequest& request);
  Reply uploadFile(const LoggedRequest& request);
  void addProbeRoot(FakeNode& node);
  void addRoutes(const std::string& nodeType, FakeNode& node);
  bool tokenAccepted(const std::string& token) const;

  std::vector<std::unique_ptr<FakeNode>> lookups_;
  std::unique_ptr<FakeNode> us_;
  std::unique_ptr<FakeNode> srs_;
  std::unique_ptr<FakeNode> gc_;
  std::unique_ptr<FakeNode> et_;
  std::vector<std::pair<std::string, std::unique_ptr<FakeNode>>> extras_;  // (type, node)

  struct Device {
    std::string apiKey;
    std::string macAddress;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<NodeEntry>> liveNodes_[2];  // [mobileData]
  std::map<std::string, Device> devices_;
  std::set<std::string> tokens_;
  std::vector<std::string> issued_;
  bool refuse414_ = false;
  bool refuse410_ = false;
  bool rejectAllTokens_ = false;
  int tokenErrorCode_ = 415;
  std::map<std::string, foundation::Value> methodReplies_;  // "SRS/method"
  std::map<std::string, MethodHandler> methodHandlers_;     // "SRS/method"
  std::map<std::string, std::vector<foundation::Value>> envelopes_;
};

// MD5 of `text` as 32 lower-case hex digits, computed here independently of the client's code.
std::string md5Hex(const std::string& text);

}  // namespace fakeservice
