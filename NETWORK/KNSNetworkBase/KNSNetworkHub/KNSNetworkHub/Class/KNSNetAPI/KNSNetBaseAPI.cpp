/*
 * Takes each API call or upload through a row of gates and sends it only when all of them are
 * passed. A gate ends the call, replays it later or starts the sign-in or lookup it lacks, and a
 * resumed call begins again at the first gate. Results then lead to a report, a failover to the
 * next node or, for a refused token, a new sign-in. The token, key and base URLs live in a model
 * shared by all API objects, while the request queue and the retry guard belong to one object.
 */
#include "KNSNetBaseAPI.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

using foundation::Value;

// The state of one call, shared by its handlers and replays. No field is assigned after the two
// post methods have filled it in, so run can be repeated with the same object.
struct KNSNetBaseAPI::Call {
  bool upload = false;
  Value param;  // P of a call, D of an upload: what the duplicate test compares
  std::string method;
  bool needAuthToken = true;
  KNSCompletion completion;
  // Uploads only.
  bool forDataKey = false;
  std::optional<std::string> filePath;
  std::optional<std::string> fileKey;
  std::string path;
  double timeOut = 0.0;
};

KNSNetBaseAPI::KNSNetBaseAPI(std::string nodeType, std::string appendantURL)
    : m_strBaseNodeType(std::move(nodeType)), m_strAppendantURL(std::move(appendantURL)) {}

KNSNetBaseAPI::~KNSNetBaseAPI() = default;

// Returns a shared copy, so the caller can use the queue after the lock is released. It is null
// until a call first gets as far as the duplicate test.
std::shared_ptr<net::OperationQueue> KNSNetBaseAPI::m_queue() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_;
}

bool KNSNetBaseAPI::isTokenValid(const Value& errorCode) {
  auto code = kns::errorCodeValue(errorCode);
  // Codes other than these two count as valid here, so an ordinary server error is reported and
  // doesn't start a new sign-in.
  return code != 415 && code != 416;
}

// This code makes onTokenError drop the stored key, not merely renew the token.
bool KNSNetBaseAPI::isAuthKeyValid(const Value& errorCode) { return kns::errorCodeValue(errorCode) != 410; }

std::string KNSNetBaseAPI::envelopeId(foundation::Date date) {
  // to_chars never consults the locale, so the separator is "." everywhere.
  char text[64];
  // Fixed notation with precision 6 writes six decimals even for round values: 12.5 seconds
  // becomes "12.500000". A failed conversion gives an empty text.
  auto result =
      std::to_chars(text, text + sizeof text, date.timeIntervalSinceReferenceDate(), std::chars_format::fixed, 6);
  return std::string(text, result.ec == std::errc() ? result.ptr : text);
}

Value KNSNetBaseAPI::makeEnvelope(const std::string& method, const Value& param, const std::string& deviceIdentifier,
                                  const std::string& authToken) {
  Value envelope = Value::dictionary();
  envelope.set("id", envelopeId(foundation::Date::now()));
  envelope.set("client_info", KNSNetBasicModel::getClientInfo());
  envelope.set("method", method);
  // A null parameter leaves "params" out altogether; otherwise it becomes the single element of an
  // array, so {"a":1} is sent as [{"a":1}].
  if (!param.isNull()) {
    Value params = Value::array();
    params.push(param);
    envelope.set("params", params);
  }
  envelope.set("callback", "");
  Value auth = Value::dictionary();
  auth.set("auth_id", deviceIdentifier);
  auth.set("auth_token", authToken);
  envelope.set("auth", auth);
  return envelope;
}

std::string KNSNetBaseAPI::formFieldText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String:
      return value.asString();
    case Value::Kind::Array:
    case Value::Kind::Dictionary:
      return foundation::Json::write(value);
    case Value::Kind::Bool:
      return value.boolValue() ? "1" : "0";
    case Value::Kind::Integer:
      return std::to_string(value.integerValue());
    case Value::Kind::Real: {
      char text[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // so 0.1 stays "0.1".
      auto result = std::to_chars(text, text + sizeof text, value.doubleValue());
      return std::string(text, result.ec == std::errc() ? result.ptr : text);
    }
    case Value::Kind::Null:
      return {};
    default:
      return value.stringValue();
  }
}

std::vector<net::HttpFormField> KNSNetBaseAPI::formFields(const Value& dictionary, bool forDataKey) {
  // A null dictionary still yields the "data" field, holding an empty object; in the other mode it
  // yields no fields.
  if (forDataKey) return {{"data", foundation::Json::write(dictionary.isNull() ? Value::dictionary() : dictionary)}};
  std::vector<net::HttpFormField> fields;
  if (const auto* entries = dictionary.asDictionary()) {
    for (const auto& [key, value] : *entries) fields.push_back({key, formFieldText(value)});
  }
  return fields;
}

std::string KNSNetBaseAPI::contentTypeForPath(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lower-casing lets ".JPG" match ".jpg". The unsigned char parameter matters, since tolower is
  // undefined for negative char values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".png") return "image/png";
  if (extension == ".gif") return "image/gif";
  if (extension == ".mp4") return "video/mp4";
  if (extension == ".mov") return "video/quicktime";
  return "application/octet-stream";
}

void KNSNetBaseAPI::postWithParam(const Value& param, const std::string& method, bool needAuthToken,
                                  KNSCompletion completion) {
  auto call = std::make_shared<Call>();
  call->param = param;
  call->method = method;
  call->needAuthToken = needAuthToken;
  // Wrapped before the first gate, because the end paths can overlap: the catch in run may report
  // a call whose completion has already been started by a gate.
  call->completion = kns::once(std::move(completion));
  run(call);
}

void KNSNetBaseAPI::postWithRequestDictionary(const Value& dictionary, bool forDataKey,
                                              std::optional<std::string> filePath, std::optional<std::string> fileKey,
                                              const std::string& appendentURL, double timeOut,
                                              KNSCompletion completion) {
  // The method name stays empty, as an upload gets no envelope: its fields go out as the caller
  // gave them. It still has to pass the token and identifier gates.
  auto call = std::make_shared<Call>();
  call->upload = true;
  call->param = dictionary;
  call->forDataKey = forDataKey;
  call->filePath = std::move(filePath);
  call->fileKey = std::move(fileKey);
  call->path = appendentURL;
  call->timeOut = timeOut;
  call->completion = kns::once(std::move(completion));
  run(call);
}

void KNSNetBaseAPI::cancelRequest() {
  // Reaches only requests handed to the queue. A call that is waiting for a replay, a sign-in or a
  // lookup goes on.
  if (auto queue = m_queue()) queue->cancelAll();
}

void KNSNetBaseAPI::report(const std::shared_ptr<Call>& call, const Value& reply, const KNSOptionalError& error) {
  // Rearms the guard before the completion runs, so a call started from inside the completion may
  // again sign in once on a token error.
  m_bShouldRetry = true;
  call->completion(reply, error);
}

void KNSNetBaseAPI::replay(const std::shared_ptr<Call>& call, double seconds) {
  // The timer's closure owns both the object and the call, so they outlive the wait even if the
  // caller has let go of the object.
  auto self = shared_from_this();
  foundation::RunLoop::main().after(seconds, [self, call] { self->run(call); });
}

void KNSNetBaseAPI::run(const std::shared_ptr<Call>& call) {
  // Nothing below throws by design; whatever the standard library might (allocation) ends the call
  // as unhandled rather than the program.
  try {
    gatesAndSend(call);
  } catch (const std::exception&) {
    report(call, {}, kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled));
  }
}

namespace {

bool isReadableFile(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a missing or inaccessible path without throwing. Opening the
  // file afterwards tests the read permission, which the file type alone doesn't show.
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  return file.good();
}

}  // namespace

// Every attempt starts here, replays and failovers included, so the token and base URL are read
// anew and reflect the latest sign-in or node change.
void KNSNetBaseAPI::gatesAndSend(const std::shared_ptr<Call>& call) {
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    report(call, {}, kns::hubError(KNSNetworkRequestErrorNoConnection, kns::kTextNoConnection));
    return;
  }
  // A local file that can't be sent is no fault of the node: fail before any node is tried.
  if (call->upload && call->fileKey && !isReadableFile(call->filePath.value_or(""))) {
    report(call, {}, kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled));
    return;
  }
  std::shared_ptr<net::OperationQueue> queue;
  {
    // Created on first use under the lock, so that simultaneous first calls share one queue. The
    // local copy is then used without holding the lock.
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_) queue_ = std::make_shared<net::OperationQueue>(net::OperationQueue::kApiMaxConcurrent);
    queue = queue_;
  }
  // Only the parameters are compared, so an equal dictionary under another method also counts as a
  // duplicate. Calls without a parameter skip the test and may run side by side.
  if (!call->param.isNull() && queue->hasUnfinishedRequestWithParameters(call->param)) {
    report(call, {}, kns::hubError(KNSNetworkRequestErrorBusy, kns::kTextRequestInProcess));
    return;
  }
  auto model = KNSNetBasicModel::sharedObject();
  // A sign-in or registration under way may replace the token, so the call comes back later
  // instead of sending the present one.
  if (model->m_bDeviceSigning || model->m_bDeviceRegistering) {
    replay(call, kBusyReplaySeconds);
    return;
  }
  auto self = shared_from_this();
  auto token = model->m_strAuthToken();
  if (!token) {
    // The flag was clear at the test above, so a sign-in has begun since then; waiting for it
    // avoids starting a second.
    if (model->m_bDeviceSigning) {
      replay(call, kBusyReplaySeconds);
      return;
    }
    model->signinClientWithCompletionHandler([self, call, model](const Value&, const KNSOptionalError&) {
      // The stored token decides, not the handler's arguments, so a token obtained in any other
      // way serves as well.
      if (model->m_strAuthToken()) {
        self->run(call);
        return;
      }
      self->report(call, {}, kns::hubError(KNSNetworkRequestErrorAuthToken, kns::kTextNoAuthToken));
    });
    return;
  }
  auto baseURL = model->getBaseUrlOfType(m_strBaseNodeType);
  if (!baseURL) {
    // A lookup already started for another call can serve this one too, so the call waits and then
    // checks again.
    if (model->m_bLookingUpServer) {
      replay(call, kBusyReplaySeconds);
      return;
    }
    model->lookupBaseURLWithCompletionHandler([self, call, model] {
      if (model->getBaseUrlOfType(self->m_strBaseNodeType)) {
        self->run(call);
        return;
      }
      self->report(call, {}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoBaseURL));
    });
    return;
  }
  auto identifier = KNSDeviceIdentifier();
  if (!identifier) {
    // Without the device's identifier nothing is sent.
    report(call, {}, kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled));
    return;
  }
  net::HttpRequest request;
  if (call->upload) {
    request =
        net::HttpRequest::postForm(*baseURL + call->path, formFields(call->param, call->forDataKey), call->timeOut);
    // The file path surely has a value here: with a file key, an absent path reads as empty at the
    // file gate and ends the call there.
    if (call->fileKey) {
      request.body = net::HttpRequest::Body::Multipart;
      net::HttpFilePart file;
      file.fieldName = *call->fileKey;
      file.path = *call->filePath;
      file.fileName = std::filesystem::path(*call->filePath).filename().string();
      file.contentType = contentTypeForPath(*call->filePath);
      request.file = std::move(file);
    }
  } else {
    // Built anew for each attempt, so a replay carries a new id and the current token.
    Value envelope = makeEnvelope(call->method, call->param, *identifier, *token);
    request = net::HttpRequest::postForm(*baseURL + m_strAppendantURL, {{"data", foundation::Json::write(envelope)}},
                                         m_dTimeOut);
  }
  // This is what the duplicate test compares later calls with; without it, equal requests would
  // not be noticed.
  request.parameters = call->param;
  net::HttpHandlers handlers;
  // The handlers own the object and the call, which keeps both alive until the request ends.
  handlers.failed = [self, call](const net::HttpError& error) { self->onFailed(call, error); };
  handlers.completed = [self, call](int status, const std::string& body) { self->onCompleted(call, status, body); };
  queue->add(std::move(request), std::move(handlers));
}

void KNSNetBaseAPI::onFailed(const std::shared_ptr<Call>& call, const net::HttpError& error) {
  // Tested before the failover, which would otherwise send a cancelled request again to the next
  // node.
  if (error.domain == net::kHttpClientErrorDomain && error.code == static_cast<int>(net::HttpErrorCode::Cancelled)) {
    // A cancellation leaves the guard as it was.
    call->completion({}, error);
    return;
  }
  auto model = KNSNetBasicModel::sharedObject();
  // With base URLs A and B, a failure at A moves on to B and runs the call again. A failure at B
  // finds no next one, so the call ends with the transport error.
  if (model->findNextBaseUrlByNodeType(m_strBaseNodeType)) {
    KNETLOG("%s: request failed (%d), failing over", m_strBaseNodeType.c_str(), error.code);
    run(call);
    return;
  }
  KNETLOG("%s: request failed (%d) at the last base URL, looking nodes up", m_strBaseNodeType.c_str(), error.code);
  // Refreshes the nodes for later calls. This call doesn't wait for the result, hence the empty
  // handler.
  model->lookupBaseURLWithCompletionHandler({});
  report(call, {}, error);
}

void KNSNetBaseAPI::onCompleted(const std::shared_ptr<Call>& call, int status, const std::string& body) {
  auto model = KNSNetBasicModel::sharedObject();
  // Handled like a failed request: an unusable reply is blamed on the node, and the next one is
  // tried before the caller hears of it.
  if (kns::isBadReply(status, body)) {
    KNETLOG("%s: bad reply, status %d", m_strBaseNodeType.c_str(), status);
    if (model->findNextBaseUrlByNodeType(m_strBaseNodeType)) {
      run(call);
      return;
    }
    model->lookupBaseURLWithCompletionHandler({});
    report(call, {}, kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoValidBaseURL));
    return;
  }
  Value reply = kns::parseReplyObject(body);
  if (reply.isNull()) {
    report(call, {}, kns::hubError(KNSNetworkRequestErrorServerRefused));
    return;
  }
  // Only the exact text "ok" is success; a missing "rst" goes on to the error branches.
  if (reply.get("rst") == Value("ok")) {
    report(call, reply, std::nullopt);
    return;
  }
  if (isTokenValid(reply.get("error_code"))) {
    Value message = reply.get("err_msg");
    // The reply goes along with the error, so the caller can still read the server's code. A
    // message that isn't text becomes empty.
    report(call, reply,
           kns::hubError(KNSNetworkRequestErrorServerRefused, message.isString() ? message.asString() : std::string()));
    return;
  }
  onTokenError(call);
}

void KNSNetBaseAPI::onTokenError(const std::shared_ptr<Call>& call) {
  // Stops a loop with a server that refuses every token. The first refusal signs in, disarms the
  // guard and replays after 2 seconds; if the replay is refused while the guard is still disarmed,
  // the call ends here and report arms it again.
  if (!m_bShouldRetry) {
    report(call, {}, kns::hubError(KNSNetworkRequestErrorAuthToken, kns::kTextAuthTokenError));
    return;
  }
  auto model = KNSNetBasicModel::sharedObject();
  // Another call is already renewing the token, so this one waits to pick up the result and leaves
  // the guard as it is.
  if (model->m_bDeviceSigning) {
    replay(call, kBusyReplaySeconds);
    return;
  }
  auto self = shared_from_this();
  KNETLOG("%s: token refused, signing in again", m_strBaseNodeType.c_str());
  model->signinClientWithCompletionHandler([self, call, model](const Value& reply, const KNSOptionalError& error) {
    if (!error) {
      self->m_bShouldRetry = false;
      self->replay(call, kTokenReplaySeconds);
      return;
    }
    // A sign-in that failed for any reason but an unknown key ends the call, and the stored key is
    // kept.
    if (isAuthKeyValid(reply.get("error_code"))) {
      self->report(call, {}, kns::hubError(KNSNetworkRequestErrorAuthToken, kns::kTextSigninError));
      return;
    }
    // The server no longer knows the key: register anew (a sign-in without a key does).
    if (call->upload && model->m_bDeviceRegistering) {
      self->replay(call, kBusyReplaySeconds);
      return;
    }
    model->setM_strAuthKey(std::nullopt);
    model->signinClientWithCompletionHandler([self, call](const Value&, const KNSOptionalError& again) {
      if (!again) {
        // Runs without the 2 second wait and without disarming the guard, unlike the branch for a
        // renewed token.
        self->run(call);
        return;
      }
      // Busy means that the hub is occupied with other work, so an API call tries again later. An
      // upload ends with the key error instead.
      if (!call->upload && again->domain == KNSNetworkRequestErrorDomain && again->code == KNSNetworkRequestErrorBusy) {
        self->replay(call, kBusyReplaySeconds);
        return;
      }
      self->report(call, {}, kns::hubError(KNSNetworkRequestErrorAuthKey, kns::kTextRegisterError));
    });
  });
}
