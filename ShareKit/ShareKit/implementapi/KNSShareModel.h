#pragma once

#include <functional>
#include <memory>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

// The gallery server's share service ("SRS", "/gallery/api/json"): the share jobs, and the
// evaluation of the upload templates they answer with: whether a site accepted an upload, which
// values its reply holds, and the callback calls that report the outcome to the gallery.
//
// The evaluators run on the calling thread and return at once; the callback calls run in the HTTP
// client and their done callbacks come on the main run loop.
class KNSShareModel : public KNSNetBaseAPI {
 public:
  static constexpr const char* kNodeType = "SRS";
  static constexpr const char* kAppendantURL = "/gallery/api/json";
  // What the callback calls put for "%%client_type%%".
  static constexpr const char* kClientType = "iphone";

  // The one instance, made on first call.
  static std::shared_ptr<KNSShareModel> shareShareMode();
  KNSShareModel();

  using DoneCallback = std::function<void(bool delivered)>;

  // The value named `key` in a site's reply, read as the check rule's format says; null for none.
  foundation::Value stringWithSNSRespnseString(const std::string& snsResponse, const foundation::Value& checkRule,
                                               const std::string& key) const;
  static foundation::Value objectFormdepthDict(const foundation::Value& object, const std::string& key);
  static foundation::Value depthDict(const foundation::Value& object);

  // The error call after a site refused an upload: the template's "error_url" with the status or
  // the named reply values. `done` hears whether the call got an answer.
  void youtubeP3PVideoShareCallbackWithCallbackRule(const foundation::Value& callbackRule, int statusCode,
                                                    const std::string& snsResponse, const foundation::Value& checkRule,
                                                    DoneCallback done);
  void facebookp3PVideoShareCallbackWithCallbackRule(const foundation::Value& callbackRule, int statusCode,
                                                     const std::string& snsResponse, const foundation::Value& checkRule,
                                                     DoneCallback done);
  // The error call after a site request failed without an answer (`uploadErrorCode` in the upload
  // request's codes; 3 reports authentication, anything else empty data).
  void p3pVideoShareAuthErrorCallbackWithError(int uploadErrorCode, const foundation::Value& callbackRule,
                                               DoneCallback done);
  // A photo upload's result or error call; nothing without a callback rule.
  void p2pcallbackWithResult(bool result, const foundation::Value& checkRule, const foundation::Value& callbackRule,
                             const std::string& snsResponse);

  // The score check of a photo upload's reply.
  bool checkPhotoP3PShareResultWithResponseCode(int statusCode, const std::string& responseString,
                                                const foundation::Value& responseCheck) const;
  // The exact evaluator's verdict.
  bool checkPhotoP3PShareResultResponse(const std::string& response, const foundation::Value& checkRule,
                                        int statusCode) const;

  // The client the callback calls go through (tests give one that trusts their own authority).
  void setHttpClient(std::shared_ptr<net::HttpClient> client) { m_client = std::move(client); }

 private:
  void callAddress(const foundation::Value& address, const std::string& placeholder, const std::string& data,
                   DoneCallback done);
  void refusedReplyCallback(const foundation::Value& callbackRule, int statusCode, const std::string& snsResponse,
                            const foundation::Value& checkRule, DoneCallback done);

  std::shared_ptr<net::HttpClient> m_client;
};
