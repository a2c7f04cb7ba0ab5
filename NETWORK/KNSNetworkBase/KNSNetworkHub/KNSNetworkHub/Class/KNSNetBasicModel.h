#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/KNSNetAuth.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetworkRequestError.h"
#include "platform/foundation/Value.h"

// Optional receiver of the model's sign-in and restore results.
class KNSNetBasicModelDelegate {
 public:
  virtual ~KNSNetBasicModelDelegate() = default;
  virtual void didSignInClientWithData(const foundation::Value&) {}
  virtual void didRestoreClientWithData(const foundation::Value&) {}
};

// The service hub's one object: the server environment and its lookup URLs, the network kind
// whose node records are in use, the busy flags of lookup, registration and sign-in, the auth key
// and token, and the auth object. API objects on any thread read it, so the flags are atomic and
// the texts sit behind a lock.
class KNSNetBasicModel : public KNSNetAuthDelegate, public std::enable_shared_from_this<KNSNetBasicModel> {
 public:
  static constexpr const char* kDefaultServerEnvironment = "real_web";
  static constexpr const char* kKeyCurrentServerEnvironment = "current_server_environment";
  static constexpr const char* kKeyAuthKey = "user_default_auth_key";
  static constexpr const char* kKeyAuthToken = "user_default_auth_token";
  static constexpr const char* kKeyLookupIndex = "index_of_lookupurl";
  static constexpr const char* kKeyLookupIndex3G = "index_of_lookupurl_3g";
  static constexpr const char* kKeyServerList = "server_list";
  static constexpr const char* kKeyServerList3G = "server_list_3g";
  static constexpr const char* kLookupPath = "/get_system_live_nodes";
  static constexpr const char* kLookupPath3G = "/get_system_live_nodes_3g";
  static constexpr double kLookupTimeoutSeconds = 10.0;
  // What a sign-in the model starts may wait for its reply.
  static constexpr double kDefaultTimeoutSeconds = 20.0;

  // The single instance, made (and started) on first call.
  static std::shared_ptr<KNSNetBasicModel> sharedObject();
  // Forgets the instance, so that the next sharedObject() starts afresh from the defaults.
  static void resetSharedObjectForTesting();

  // 0 not reachable, 1 mobile data, 2 otherwise.
  static int getCurrentNetworkStatus();
  static bool isNetworkAvailable();
  // A new client description on every call (all values texts).
  static foundation::Value getClientInfo();
  // The bundle's environment list ("lookup_base_url_list.plist"), or null when it can't be read.
  static foundation::Value loadServerEnvironments();

  std::optional<std::string> getBaseUrlOfType(const std::string& nodeType) const;
  std::optional<std::string> findNextBaseUrlByNodeType(const std::string& nodeType) const;
  // Stores the environment, forgets every node record of the old one (both network kinds) and
  // looks up; the completion gets (null, none) once the lookup has ended.
  void changeServerEnvironment(const std::string& name, KNSCompletion completion);
  void signinClientWithCompletionHandler(KNSCompletion completion);

  // Live-node lookup over the current environment's lookup URLs; the completion runs once the
  // lookup has ended, whatever its outcome.
  void lookupBaseURLWithCompletionHandler(std::function<void()> completion);
  // The ring over `urls` from `index`: each URL at most once, ending at that same index.
  void lookupBaseURLWithLookupURLs(std::vector<std::string> urls, std::size_t index, KNSCompletion completion);

  void initializeLookupBaseURLs();
  // Whether the bundle list could be read (nothing changes when it could not).
  bool setLookupBaseUrlToServerEnvironment(const std::string& name);
  void retrieveAuth();

  void didSignInClientWithData(const foundation::Value& reply) override;
  void didRestoreClientWithData(const foundation::Value& reply) override;

  std::optional<std::string> m_strAuthKey() const;
  void setM_strAuthKey(std::optional<std::string> key);
  std::optional<std::string> m_strAuthToken() const;
  void setM_strAuthToken(std::optional<std::string> token);
  std::string m_strCurrentServerEnvironment() const;
  std::vector<std::string> m_arrayLookupBaseUrls() const;
  std::shared_ptr<KNSNetAuth> m_KNSNetAuth() const { return auth_; }

  std::atomic<int> m_iIndexLookupURL{0};
  std::atomic<bool> m_bLookingUpServer{false};
  std::atomic<bool> m_bDeviceRegistering{false};
  std::atomic<bool> m_bDeviceSigning{false};
  std::atomic<bool> m_b3G{false};
  std::atomic<double> m_dTimeOut{kDefaultTimeoutSeconds};
  std::weak_ptr<KNSNetBasicModelDelegate> delegate;

  KNSNetBasicModel();

 private:
  void start();
  void lookupAttempt(std::shared_ptr<const std::vector<std::string>> urls, std::size_t start, std::size_t index,
                     std::size_t attempt, bool is3G, KNSCompletion completion);
  void forgetNodeRecords();

  mutable std::mutex mutex_;
  std::optional<std::string> authKey_;
  std::optional<std::string> authToken_;
  std::string environment_;
  std::vector<std::string> lookupURLs_;
  std::shared_ptr<KNSNetAuth> auth_;
};
