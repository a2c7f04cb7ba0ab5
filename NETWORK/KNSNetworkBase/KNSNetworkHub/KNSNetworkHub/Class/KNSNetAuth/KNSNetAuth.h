#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetworkRequestError.h"
#include "platform/foundation/Value.h"

class KNSNetBasicModel;

// Told of a successful sign-in or restore.
class KNSNetAuthDelegate {
 public:
  virtual ~KNSNetAuthDelegate() = default;
  virtual void didSignInClientWithData(const foundation::Value&) {}
  virtual void didRestoreClientWithData(const foundation::Value&) {}
};

// The device's credentials on node type "US": registration (the server assigns an auth key),
// restore (the key again, for a device the server knows) and sign-in (a token for the key).
// Sign-in is the entry: it registers when there is no key, restores when the registration says
// the device is known (414), and registers once more when the server no longer knows the key
// (410). Every path that set a busy flag of the model clears it before it ends.
//
// Outcomes arrive on the main loop; a refusal at a gate completes at once on the caller's thread.
// Keys, tokens and the hardware address never reach a log.
class KNSNetAuth : public std::enable_shared_from_this<KNSNetAuth> {
 public:
  static constexpr const char* kNodeType = "US";
  static constexpr const char* kRegisterPath = "/travel/api/register_client";
  static constexpr const char* kRestorePath = "/travel/api/restore_client";
  static constexpr const char* kSigninPath = "/travel/api/signin_client";
  static constexpr const char* kNotificationDidSignIn = "notification_didSignInClientWithData";
  static constexpr const char* kNotificationDidRestore = "notification_didRestoreClientWithData";
  static constexpr const char* kKeyUUID = "qd_ran_gen_ud_2011";
  // How long a sign-in waits for a running lookup or registration before it tries again.
  static constexpr double kSigninWaitSeconds = 1.0;
  static constexpr double kRegisterWaitSeconds = 0.2;

  KNSNetAuth();

  void signinClientWithCompletionHandler(KNSCompletion completion);
  void registerClientWithCompletionHandler(KNSCompletion completion);
  void restoreClient(const std::string& macAddress, KNSCompletion completion);

  std::string getUUIDString();
  void setM_strUUID(std::string uuid);

  // The sign-in's "client_timezone": from the standard offset of the system's time zone.
  static std::string timezoneText();
  // The zone's short name as the platform wrote it: "GMT" at offset 0, else "GMT+hh:mm" or
  // "GMT-hh:mm" of the standard (not summer) offset.
  static std::string standardOffsetName(long offsetSeconds);
  // The server's form of a short name: "GTM+0" for a name of at most 5 characters, else its last
  // 5, with the sign kept for a negative offset ("GMT+08:00" -> "08:00", "GMT-05:00" -> "-05:00").
  static std::string timezoneTextFromName(const std::string& name);

  // The model this object serves; it owns this object and is its delegate.
  void setModel(std::weak_ptr<KNSNetBasicModel> model) { model_ = std::move(model); }

  std::weak_ptr<KNSNetAuthDelegate> delegate;
  std::atomic<double> m_dTimeOut{20.0};
  // The re-registration guard: armed, a 410 refusal may still register once more.
  std::atomic<bool> m_bShouldRetry{true};

 private:
  std::shared_ptr<KNSNetBasicModel> model() const { return model_.lock(); }
  void sendSignin(const std::shared_ptr<KNSNetBasicModel>& model, const std::string& baseURL, KNSCompletion completion);
  void registerAgainAfter410(KNSCompletion completion);
  void storeAuthKey(const foundation::Value& reply);

  std::weak_ptr<KNSNetBasicModel> model_;
  std::mutex uuidMutex_;
  std::optional<std::string> m_strUUID;
};
