/*
 * Evaluates what a sharing site replied and reports the outcome to the gallery through the
 * callback addresses of an upload template. The evaluators pass their arguments straight to the
 * functions in sharerules. The reporting methods pick an address from the callback rule, let
 * sharerules build the data text, and meet in callAddress, which fills in the credentials and
 * sends a GET without waiting. The methods here keep no result between calls; what they share is
 * the HTTP client, which is either the one set on the model or the shared one.
 */
#include "KNSShareModel.h"

#include "KNSShareRules.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedObject.h"

using foundation::Value;

namespace {

constexpr const char* kResultData = "%%ResultData%%";
constexpr const char* kErrorData = "%%ErrorData%%";

// Returns a reference, so the fallback is a static null that outlives the call. A found value
// still belongs to the dictionary and is valid only as long as that entry is. Anything but a
// dictionary counts as having no entry.
const Value& member(const Value& dictionary, const char* key) {
  static const Value kNull;
  const Value* found = dictionary.isDictionary() ? dictionary.asDictionary()->find(key) : nullptr;
  return found ? *found : kNull;
}

}  // namespace

std::shared_ptr<KNSShareModel> KNSShareModel::shareShareMode() {
  return foundation::SharedSlot<KNSShareModel>::get([] { return std::make_shared<KNSShareModel>(); });
}

KNSShareModel::KNSShareModel() : KNSNetBaseAPI(kNodeType, kAppendantURL) {}

Value KNSShareModel::stringWithSNSRespnseString(const std::string& snsResponse, const Value& checkRule,
                                                const std::string& key) const {
  return sharerules::fieldPickUp(snsResponse, checkRule, key);
}

Value KNSShareModel::objectFormdepthDict(const Value& object, const std::string& key) {
  return sharerules::deepKeySearch(object, key);
}

Value KNSShareModel::depthDict(const Value& object) { return sharerules::flattened(object); }

void KNSShareModel::youtubeP3PVideoShareCallbackWithCallbackRule(const Value& callbackRule, int statusCode,
                                                                 const std::string& snsResponse, const Value& checkRule,
                                                                 DoneCallback done) {
  // Both video sites report a refusal the same way; their differences lie in the rules passed in,
  // not in code.
  refusedReplyCallback(callbackRule, statusCode, snsResponse, checkRule, std::move(done));
}

void KNSShareModel::facebookp3PVideoShareCallbackWithCallbackRule(const Value& callbackRule, int statusCode,
                                                                  const std::string& snsResponse,
                                                                  const Value& checkRule, DoneCallback done) {
  refusedReplyCallback(callbackRule, statusCode, snsResponse, checkRule, std::move(done));
}

void KNSShareModel::refusedReplyCallback(const Value& callbackRule, int statusCode, const std::string& snsResponse,
                                         const Value& checkRule, DoneCallback done) {
  callAddress(member(callbackRule, "error_url"), kErrorData,
              sharerules::refusedReplyErrorData(statusCode, snsResponse, checkRule, callbackRule), std::move(done));
}

void KNSShareModel::p3pVideoShareAuthErrorCallbackWithError(int uploadErrorCode, const Value& callbackRule,
                                                            DoneCallback done) {
  callAddress(member(callbackRule, "error_url"), kErrorData,
              sharerules::failedRequestErrorData(uploadErrorCode, callbackRule), std::move(done));
}

void KNSShareModel::p2pcallbackWithResult(bool result, const Value& checkRule, const Value& callbackRule,
                                          const std::string& snsResponse) {
  if (!callbackRule.isDictionary()) return;
  const std::string data = sharerules::photoResultData(result, snsResponse, checkRule, callbackRule);
  // The verdict picks address and placeholder together, because the data replaces only the
  // placeholder it is sent with. No done callback is given, so the caller never hears whether the
  // call arrived.
  callAddress(member(callbackRule, result ? "cb_url" : "error_url"), result ? kResultData : kErrorData, data, nullptr);
}

bool KNSShareModel::checkPhotoP3PShareResultWithResponseCode(int statusCode, const std::string& responseString,
                                                             const Value& responseCheck) const {
  return sharerules::scoreCheck(statusCode, responseString, responseCheck);
}

bool KNSShareModel::checkPhotoP3PShareResultResponse(const std::string& response, const Value& checkRule,
                                                     int statusCode) const {
  return sharerules::exactCheck(statusCode, response, checkRule);
}

void KNSShareModel::callAddress(const Value& address, const std::string& placeholder, const std::string& data,
                                DoneCallback done) {
  // A missing device identifier or token is filled in as empty text and does not stop the call.
  const std::string authId = KNSDeviceIdentifier().value_or("");
  const std::string token = KNSNetBasicModel::sharedObject()->m_strAuthToken().value_or("");
  const auto url = sharerules::callbackAddress(address, placeholder, data, authId, token, kClientType);
  if (!url) {
    KLOG("share callback without an address");
    // Posted rather than called directly, so `done` does not run inside the caller's own call,
    // just as with a request that was sent.
    if (done) foundation::RunLoop::main().post([done] { done(false); });
    return;
  }
  net::HttpHandlers handlers;
  // Status and body are ignored: `true` means the call completed, not that the gallery accepted
  // the report.
  handlers.completed = [done](int, std::string) {
    if (done) done(true);
  };
  handlers.failed = [done](const net::HttpError&) {
    if (done) done(false);
  };
  auto client = m_client ? m_client : net::HttpClient::shared();
  client->send(net::HttpRequest::get(*url, 0), std::move(handlers));
}
