/*
 * Obtains the device's key and token from the "US" node through chained POST requests. A sign-in
 * needs a base URL first and a key second; without a key it registers, a registration refused with
 * 414 goes on to a restore, and then the sign-in starts over from its top. The busy flags live in
 * the model, and an operation must clear its own before it runs itself again, or the second run is
 * refused as busy. A transport failure or bad reply asks the node for its next base URL and
 * repeats the request until there is none. Handlers capture shared pointers, so this object and
 * the model outlive a pending request.
 */
#include "KNSNetAuth.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Crypto.h"

using foundation::Value;

namespace {

// Registration and sign-in need the "US" node's base URL. Without one they wait for a lookup under
// way, or start one; either way they let go of their busy flag and run again (`retry`) once there
// may be one, or end (`none`) when the lookup found none. False, doing nothing, when there is one.
bool waitForUsBaseURL(const std::shared_ptr<KNSNetBasicModel>& model, std::atomic<bool>& busy, double waitSeconds,
                      std::function<void()> retry, std::function<void()> none) {
  // On false the caller still holds its busy flag and goes straight on to send its request.
  if (model->getBaseUrlOfType(KNSNetAuth::kNodeType)) return false;
  if (model->m_bLookingUpServer) {
    // `busy` is a reference to a member of the model, so the captured model pointer is what keeps
    // it valid until the timer fires.
    foundation::RunLoop::main().after(waitSeconds, [model, &busy, retry] {
      busy = false;
      retry();
    });
    return true;
  }
  model->lookupBaseURLWithCompletionHandler([model, &busy, retry, none] {
    busy = false;
    // The lookup reports no error to this handler, so its success is judged by asking for the base
    // URL again.
    if (model->getBaseUrlOfType(KNSNetAuth::kNodeType)) {
      retry();
    } else {
      none();
    }
  });
  return true;
}

// Builds the error for a reply whose "rst" is not "ok". An err_msg that is missing or not text
// gives an empty message.
KNSError refusal(const Value& reply) {
  Value message = reply.get("err_msg");
  return kns::hubError(KNSNetworkRequestErrorServerRefused, message.isString() ? message.asString() : std::string());
}

// Tests the code both as text and as a number, so "414" and 414 both count. Without an error the
// answer is false whatever the reply holds.
bool isCode414(const KNSOptionalError& error, const Value& reply) {
  if (!error) return false;
  Value code = reply.get("error_code");
  return kns::errorCodeText(code) == "414" || kns::errorCodeValue(code) == 414;
}

std::string clientInfoText() { return foundation::Json::write(KNSNetBasicModel::getClientInfo()); }

// Sends one POST form to "US" and sorts its outcome into failure, bad reply, or a reply object.
struct UsHandlers {
  std::function<void(const net::HttpError&)> failed;
  // The exchange completed, but kns::isBadReply rejected its status or body.
  std::function<void()> bad;
  // Runs for acceptances and refusals alike, so the handler has to look at "rst" itself.
  std::function<void(const Value& reply)> replied;
};

void postToUs(const std::string& url, std::vector<net::HttpFormField> fields, double timeout, UsHandlers handlers) {
  net::HttpHandlers http;
  http.failed = handlers.failed;
  http.completed = [handlers](int status, const std::string& body) {
    if (kns::isBadReply(status, body)) {
      handlers.bad();
      return;
    }
    handlers.replied(kns::parseReplyObject(body));
  };
  net::HttpClient::shared()->send(net::HttpRequest::postForm(url, std::move(fields), timeout), std::move(http));
}

}  // namespace

KNSNetAuth::KNSNetAuth() = default;

// The plain key goes to the model first and its encrypted form to the user defaults second. If
// encryption fails, the new key still serves this run while the defaults keep what they held.
void KNSNetAuth::storeAuthKey(const Value& reply) {
  auto model = this->model();
  Value key = reply.get("api_key");
  // A reply without a key leaves the one stored alone.
  if (!model || !key.isString()) return;
  model->setM_strAuthKey(key.asString());
  // retrieveAuth decrypts with the same passphrase at the next start, so the two calls must change
  // together.
  auto encrypted = security::encryptText(key.asString(), security::authPassphrase());
  if (!encrypted.ok()) return;
  auto defaults = foundation::UserDefaults::standard();
  defaults->setString(KNSNetBasicModel::kKeyAuthKey, encrypted.value());
  defaults->synchronize();
}

// Passes its gates in a fixed order: model, network, busy flag, base URL, key. Retries re-enter
// here and not at the gate that stopped them, so each condition is checked afresh. With the model
// gone it returns without calling the completion.
void KNSNetAuth::signinClientWithCompletionHandler(KNSCompletion completion) {
  auto model = this->model();
  if (!model) return;
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    // Ending the chain re-arms the 410 guard, so that a later sign-in may again register once
    // more.
    m_bShouldRetry = true;
    completion({}, kns::hubError(KNSNetworkRequestErrorNoConnection, kns::kTextNoConnection));
    return;
  }
  bool expected = false;
  // The compare-exchange tests and sets the flag in one step, so of two simultaneous callers just
  // one gets through.
  if (!model->m_bDeviceSigning.compare_exchange_strong(expected, true)) {
    m_bShouldRetry = true;
    completion({}, kns::hubError(KNSNetworkRequestErrorBusy, kns::kTextSigning));
    return;
  }
  auto self = shared_from_this();
  // True means the wait or the lookup now owns both the completion and the release of the flag, so
  // this call must simply return.
  if (waitForUsBaseURL(
          model, model->m_bDeviceSigning, kSigninWaitSeconds,
          [self, completion] { self->signinClientWithCompletionHandler(completion); },
          [self, completion] {
            self->m_bShouldRetry = true;
            completion({}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoBaseURL));
          })) {
    return;
  }
  auto baseURL = model->getBaseUrlOfType(kNodeType);
  if (!model->m_strAuthKey()) {
    // A registration started elsewhere is under way and its key will serve this sign-in too. The
    // signing flag stays set during the second of waiting, so other sign-ins are refused as busy,
    // and it is released just before the rerun.
    if (model->m_bDeviceRegistering) {
      foundation::RunLoop::main().after(kSigninWaitSeconds, [self, model, completion] {
        model->m_bDeviceSigning = false;
        self->signinClientWithCompletionHandler(completion);
      });
      return;
    }
    KNETLOG("sign-in: no auth key, registering the device first");
    // The signing flag stays held while the registration runs. Registration has a flag of its own,
    // so the two do not block each other.
    registerClientWithCompletionHandler([self, model, completion](const Value& reply, const KNSOptionalError& error) {
      if (!error) {
        model->m_bDeviceSigning = false;
        // storeAuthKey ignores a reply without a key, so a registration can succeed and still
        // leave none. Without this test the rerun would register again, and so on without end.
        if (!model->m_strAuthKey()) {
          self->m_bShouldRetry = true;
          completion({}, kns::hubError(KNSNetworkRequestErrorAuthKey, kns::kTextNoAuthKey));
          return;
        }
        self->signinClientWithCompletionHandler(completion);
        return;
      }
      // The refusal says the device is known, so its key is fetched by a restore instead. The
      // restore runs under the signing flag still held here.
      if (isCode414(error, reply)) {
        self->restoreClient(DeviceMacAddress::getDeviceMacAddress(),
                            [self, model, completion](const Value& result, const KNSOptionalError& restoreError) {
                              model->m_bDeviceSigning = false;
                              if (restoreError) {
                                self->m_bShouldRetry = true;
                                completion(result, restoreError);
                                return;
                              }
                              self->signinClientWithCompletionHandler(completion);
                            });
        return;
      }
      model->m_bDeviceSigning = false;
      self->m_bShouldRetry = true;
      completion(reply, error);
    });
    return;
  }
  sendSignin(model, *baseURL, std::move(completion));
}

// Must be called with the signing flag held; each way out either releases it or, on a 410, leaves
// that to registerAgainAfter410.
void KNSNetAuth::sendSignin(const std::shared_ptr<KNSNetBasicModel>& model, const std::string& baseURL,
                            KNSCompletion completion) {
  auto id = KNSDeviceIdentifier();
  auto key = model->m_strAuthKey();
  if (!id || !key) {
    model->m_bDeviceSigning = false;
    m_bShouldRetry = true;
    completion({}, kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled));
    return;
  }
  std::vector<net::HttpFormField> fields = {{"client_id", *id},
                                            {"client_key", *key},
                                            {"client_timezone", timezoneText()},
                                            {"client_info", clientInfoText()},
                                            {"force_act", "0"}};
  auto self = shared_from_this();
  UsHandlers handlers;
  handlers.failed = [self, model, completion](const net::HttpError& error) {
    model->m_bDeviceSigning = false;
    // The rerun goes through the whole sign-in and not through this method, because it has to read
    // the node's base URL anew.
    if (model->findNextBaseUrlByNodeType(kNodeType)) {
      self->signinClientWithCompletionHandler(completion);
      return;
    }
    self->m_bShouldRetry = true;
    completion({}, error);
  };
  // Moves on like a transport failure, but has no transport error to hand over, so the last
  // attempt ends with the "no base URL" code.
  handlers.bad = [self, model, completion] {
    model->m_bDeviceSigning = false;
    if (model->findNextBaseUrlByNodeType(kNodeType)) {
      self->signinClientWithCompletionHandler(completion);
      return;
    }
    self->m_bShouldRetry = true;
    completion({}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoValidBaseURL));
  };
  handlers.replied = [self, model, completion](const Value& reply) {
    if (reply.get("rst") == Value("ok")) {
      Value token = reply.get("auth_token");
      // A reply without a token still counts as a sign-in; the token held before stays in place.
      if (token.isString()) {
        model->setM_strAuthToken(token.asString());
        auto defaults = foundation::UserDefaults::standard();
        defaults->setString(KNSNetBasicModel::kKeyAuthToken, token.asString());
        defaults->synchronize();
      }
      // Delegate, notification and completion follow in this order after the token is set, so all
      // three can already read it from the model.
      if (auto delegate = self->delegate.lock()) delegate->didSignInClientWithData(reply);
      foundation::NotificationCenter::defaultCenter().post(kNotificationDidSignIn, self.get(), reply);
      completion(reply, std::nullopt);
      // After the report, so that a caller reacting to it still sees the sign-in running.
      self->m_bShouldRetry = true;
      model->m_bDeviceSigning = false;
      return;
    }
    // The signing flag stays set through the new registration. Traced: the first 410 finds the
    // guard armed and registers, the rerun starts with the guard down, and a second 410 falls
    // through to the refusal below, which arms the guard again.
    if (kns::errorCodeText(reply.get("error_code")) == "410" && self->m_bShouldRetry) {
      KNETLOG("sign-in: the server no longer knows the key, registering again");
      self->registerAgainAfter410(completion);
      return;
    }
    self->m_bShouldRetry = true;
    completion(reply, refusal(reply));
    // Cleared after the completion here too, so a sign-in started directly from the completion is
    // refused as busy.
    model->m_bDeviceSigning = false;
  };
  postToUs(baseURL + kSigninPath, std::move(fields), m_dTimeOut, std::move(handlers));
}

// Entered with the signing flag still held by the refused sign-in. A registration or restore that
// succeeds lowers the guard before the rerun, which bounds the chain: should the reply bring no
// key, the old one is tried again, and its 410 then ends the sign-in.
void KNSNetAuth::registerAgainAfter410(KNSCompletion completion) {
  auto model = this->model();
  if (!model) return;
  auto self = shared_from_this();
  registerClientWithCompletionHandler([self, model, completion](const Value& reply, const KNSOptionalError& error) {
    if (!error) {
      model->m_bDeviceSigning = false;
      self->m_bShouldRetry = false;
      self->signinClientWithCompletionHandler(completion);
      return;
    }
    if (isCode414(error, reply)) {
      self->restoreClient(DeviceMacAddress::getDeviceMacAddress(),
                          [self, model, completion](const Value& result, const KNSOptionalError& restoreError) {
                            model->m_bDeviceSigning = false;
                            if (restoreError) {
                              self->m_bShouldRetry = true;
                              completion(result, restoreError);
                              return;
                            }
                            self->m_bShouldRetry = false;
                            self->signinClientWithCompletionHandler(completion);
                          });
      return;
    }
    model->m_bDeviceSigning = false;
    self->m_bShouldRetry = true;
    completion(reply, error);
  });
}

// Also usable on its own, outside a sign-in. It does not look whether a key exists, so a
// successful reply replaces the stored one, and it leaves the 410 guard to the sign-in paths.
void KNSNetAuth::registerClientWithCompletionHandler(KNSCompletion completion) {
  auto model = this->model();
  if (!model) return;
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    completion({}, kns::hubError(KNSNetworkRequestErrorNoConnection, kns::kTextNoConnection));
    return;
  }
  bool expected = false;
  if (!model->m_bDeviceRegistering.compare_exchange_strong(expected, true)) {
    completion({}, kns::hubError(KNSNetworkRequestErrorBusy, kns::kTextRegistering));
    return;
  }
  auto self = shared_from_this();
  if (waitForUsBaseURL(
          model, model->m_bDeviceRegistering, kRegisterWaitSeconds,
          [self, completion] { self->registerClientWithCompletionHandler(completion); },
          [completion] { completion({}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoBaseURL)); })) {
    return;
  }
  auto baseURL = model->getBaseUrlOfType(kNodeType);
  auto id = KNSDeviceIdentifier();
  // The identifier is part of the request's path, so without it there is nothing to send.
  if (!id) {
    model->m_bDeviceRegistering = false;
    completion({}, kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled));
    return;
  }
  UsHandlers handlers;
  handlers.failed = [self, model, completion](const net::HttpError& error) {
    model->m_bDeviceRegistering = false;
    if (model->findNextBaseUrlByNodeType(kNodeType)) {
      self->registerClientWithCompletionHandler(completion);
      return;
    }
    completion({}, error);
  };
  handlers.bad = [self, model, completion] {
    model->m_bDeviceRegistering = false;
    if (model->findNextBaseUrlByNodeType(kNodeType)) {
      self->registerClientWithCompletionHandler(completion);
      return;
    }
    completion({}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoValidBaseURL));
  };
  handlers.replied = [self, model, completion](const Value& reply) {
    // Cleared before the completion, unlike in the sign-in, so the completion may start another
    // registration at once.
    model->m_bDeviceRegistering = false;
    if (reply.get("rst") == Value("ok")) {
      // Must precede the completion, because the sign-in waiting there checks for the key straight
      // away.
      self->storeAuthKey(reply);
      completion(reply, std::nullopt);
      return;
    }
    completion(reply, refusal(reply));
  };
  // The identifier goes into the path as its last segment, where sign-in and restore send it as
  // the "client_id" field.
  postToUs(*baseURL + kRegisterPath + "/" + *id, {{"client_info", clientInfoText()}}, m_dTimeOut, std::move(handlers));
}

// Takes no busy flag, checks no network state and starts no lookup: in the sign-in chain the
// signing flag covers it, and a missing base URL ends it at once. On failure it calls itself with
// the same address for the next base URL.
void KNSNetAuth::restoreClient(const std::string& macAddress, KNSCompletion completion) {
  auto model = this->model();
  if (!model) return;
  auto baseURL = model->getBaseUrlOfType(kNodeType);
  if (!baseURL) {
    completion({}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoBaseURL));
    return;
  }
  auto id = KNSDeviceIdentifier();
  if (!id) {
    completion({}, kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled));
    return;
  }
  auto self = shared_from_this();
  UsHandlers handlers;
  handlers.failed = [self, model, macAddress, completion](const net::HttpError& error) {
    if (model->findNextBaseUrlByNodeType(kNodeType)) {
      self->restoreClient(macAddress, completion);
      return;
    }
    completion({}, error);
  };
  handlers.bad = [self, model, macAddress, completion] {
    if (model->findNextBaseUrlByNodeType(kNodeType)) {
      self->restoreClient(macAddress, completion);
      return;
    }
    completion({}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoValidBaseURL));
  };
  handlers.replied = [self, completion](const Value& reply) {
    if (reply.get("rst") == Value("ok")) {
      // The key is stored before anyone is told, since the completion in the sign-in chain reruns
      // the sign-in, which needs it.
      self->storeAuthKey(reply);
      if (auto delegate = self->delegate.lock()) delegate->didRestoreClientWithData(reply);
      foundation::NotificationCenter::defaultCenter().post(kNotificationDidRestore, self.get(), reply);
      completion(reply, std::nullopt);
      return;
    }
    completion(reply, refusal(reply));
  };
  postToUs(*baseURL + kRestorePath, {{"client_id", *id}, {"mac_addr", macAddress}, {"client_info", clientInfoText()}},
           m_dTimeOut, std::move(handlers));
}

// Looks in memory, then in the user defaults, and generates a value only when both have none. The
// lock is held throughout, so two first callers on this object get the same UUID.
std::string KNSNetAuth::getUUIDString() {
  std::lock_guard<std::mutex> lock(uuidMutex_);
  if (m_strUUID) return *m_strUUID;
  auto defaults = foundation::UserDefaults::standard();
  if (auto stored = defaults->stringForKey(kKeyUUID)) {
    m_strUUID = *stored;
    return *m_strUUID;
  }
  std::random_device device;
  std::uniform_int_distribution<int> nibble(0, 15);
  static const char* kHex = "0123456789ABCDEF";
  std::string uuid;
  for (int i = 0; i < 32; ++i) {
    // Hyphens before digits 8, 12, 16 and 20 give groups of 8-4-4-4-12, 36 characters in all.
    if (i == 8 || i == 12 || i == 16 || i == 20) uuid.push_back('-');
    int v = nibble(device);
    if (i == 12) v = 4;            // version 4
    // Keeps the two low random bits and sets the top ones to binary 10, so the digit is 8, 9, A or
    // B. Example: v = 14 gives 14 & 3 = 2, and 8 | 2 = 10, written "A".
    if (i == 16) v = 8 | (v & 3);  // RFC 4122 variant
    uuid.push_back(kHex[v]);
  }
  m_strUUID = uuid;
  defaults->setString(kKeyUUID, uuid);
  defaults->synchronize();
  return uuid;
}

// Replaces the copy in memory; the value under kKeyUUID stays, and a new object would read that
// one.
void KNSNetAuth::setM_strUUID(std::string uuid) {
  std::lock_guard<std::mutex> lock(uuidMutex_);
  m_strUUID = std::move(uuid);
}

// The sign is taken off first, so division and remainder work on a non-negative number. Example:
// -12600 gives 12600 / 3600 = 3 and 1800 / 60 = 30, hence "GMT-03:30". Odd seconds are dropped.
std::string KNSNetAuth::standardOffsetName(long offsetSeconds) {
  if (offsetSeconds == 0) return "GMT";
  long magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[32];
  std::snprintf(text, sizeof text, "GMT%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return text;
}

std::string KNSNetAuth::timezoneTextFromName(const std::string& name) {
  if (name.size() <= 5) return "GTM+0";
  std::string tail = name.substr(name.size() - 5);
  // The length test above guarantees this index. In "GMT-05:00", 9 characters long, it is index 3,
  // the "-"; a "+" in that place is dropped.
  if (name[name.size() - 6] == '-') return "-" + tail;
  return tail;
}

std::string KNSNetAuth::timezoneText() {
  // The standard offset is the one of a day of this year without summer time (of two days half a
  // year apart, at least one is), else the offset now.
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  long offset = today.tm_gmtoff;
  // tm_mon counts from 0, so these are January and July. Example: in New York in July the current
  // offset is -14400, but the January probe is without summer time at -18000, which ends as
  // "-05:00".
  for (int month : {0, 6}) {
    std::tm probe{};
    probe.tm_year = today.tm_year;
    probe.tm_mon = month;
    probe.tm_mday = 1;
    // Noon keeps the probe clear of clock changes around midnight.
    probe.tm_hour = 12;
    // A negative value lets mktime find out itself whether summer time applies on that day.
    probe.tm_isdst = -1;
    std::time_t t = std::mktime(&probe);
    std::tm local{};
    // -1 is mktime's failure value. If neither probe qualifies, today's offset stands.
    if (t != static_cast<std::time_t>(-1) && localtime_r(&t, &local) && local.tm_isdst == 0) {
      offset = local.tm_gmtoff;
      break;
    }
  }
  return timezoneTextFromName(standardOffsetName(offset));
}
