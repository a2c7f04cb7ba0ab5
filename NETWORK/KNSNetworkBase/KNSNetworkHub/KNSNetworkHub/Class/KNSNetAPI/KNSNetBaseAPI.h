#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetworkRequestError.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/net/OperationQueue.h"

// The base of every service API object: one node type ("SRS", "GC") and one path on it. A call
// waits while the hub registers, signs in or looks nodes up, signs in when there is no token,
// looks up when the node type has no base URL, fails over to the next base URL when a request
// fails, and signs in once more when the server rejects the token. Its completion runs exactly
// once: refusals at the gates at once on the caller's thread, everything else on the main loop.
//
// Make it with std::make_shared: pending requests and replays keep the object alive.
class KNSNetBaseAPI : public std::enable_shared_from_this<KNSNetBaseAPI> {
 public:
  static constexpr double kDefaultTimeoutSeconds = 20.0;
  // The wait while the hub is busy, and the one after a re-sign-in that renewed the token.
  static constexpr double kBusyReplaySeconds = 0.2;
  static constexpr double kTokenReplaySeconds = 2.0;

  KNSNetBaseAPI(std::string nodeType, std::string appendantURL);
  virtual ~KNSNetBaseAPI();
  KNSNetBaseAPI(const KNSNetBaseAPI&) = delete;
  KNSNetBaseAPI& operator=(const KNSNetBaseAPI&) = delete;

  // An API call: the envelope with `method` and `param` (a dictionary, or null for none) posted
  // as the form field "data". `needAuthToken` is carried along and changes nothing: every call
  // carries the token.
  void postWithParam(const foundation::Value& param, const std::string& method, bool needAuthToken,
                     KNSCompletion completion);
  // A form of the caller's own, optionally with one file, to `appendentURL` on the node type:
  // with `forDataKey` the whole dictionary goes as JSON into the field "data", else one field per
  // entry. A file part goes only with a file key, and then the body is multipart; a file that is
  // missing or unreadable ends the upload at once with 24, without touching any node.
  void postWithRequestDictionary(const foundation::Value& dictionary, bool forDataKey,
                                 std::optional<std::string> filePath, std::optional<std::string> fileKey,
                                 const std::string& appendentURL, double timeOut, KNSCompletion completion);
  // Ends every queued and running request of this object with the client's cancellation error.
  void cancelRequest();

  // Whether an "error_code" is not a token error (415, 416) / not an unknown key (410).
  static bool isTokenValid(const foundation::Value& errorCode);
  static bool isAuthKeyValid(const foundation::Value& errorCode);

  // The envelope's "id": seconds since the reference date with six decimals, in any locale.
  static std::string envelopeId(foundation::Date date);
  static foundation::Value makeEnvelope(const std::string& method, const foundation::Value& param,
                                        const std::string& deviceIdentifier, const std::string& authToken);
  // A form field's text for a dictionary entry: a text as it is, a dictionary or array as JSON,
  // a number its shortest decimal text, a boolean "1" or "0".
  static std::string formFieldText(const foundation::Value& value);
  static std::vector<net::HttpFormField> formFields(const foundation::Value& dictionary, bool forDataKey);
  // By extension: jpg, jpeg, png, gif, mp4, mov; anything else application/octet-stream.
  static std::string contentTypeForPath(const std::string& path);

  std::shared_ptr<net::OperationQueue> m_queue() const;

  std::atomic<double> m_dTimeOut{kDefaultTimeoutSeconds};
  const std::string m_strBaseNodeType;
  const std::string m_strAppendantURL;
  // The re-sign-in guard of this object: armed, a token error may still start one re-sign-in.
  std::atomic<bool> m_bShouldRetry{true};

 private:
  struct Call;
  void run(const std::shared_ptr<Call>& call);
  void gatesAndSend(const std::shared_ptr<Call>& call);
  void replay(const std::shared_ptr<Call>& call, double seconds);
  void report(const std::shared_ptr<Call>& call, const foundation::Value& reply, const KNSOptionalError& error);
  void onFailed(const std::shared_ptr<Call>& call, const net::HttpError& error);
  void onCompleted(const std::shared_ptr<Call>& call, int status, const std::string& body);
  void onTokenError(const std::shared_ptr<Call>& call);

  mutable std::mutex queueMutex_;
  std::shared_ptr<net::OperationQueue> queue_;
};
