// The photo operations of the share model: the photo jobs, the photo site uploads and the
// synchronous callback executor with its failed-callback list.
#include <cctype>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "KNSShareModel.h"
#include "KNSShareRules.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "ShareKit/ShareKit/extend/KNSUploadRequest.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

using foundation::Value;

namespace {

constexpr const char* kSharePhotoAdd = "share_photo_add";
constexpr const char* kSharePhotoAddP2P = "share_photo_add_p2p";
constexpr const char* kSharePhotoAddP3P = "share_photo_add_p3p";
constexpr const char* kGetPhotoStatus = "get_photo_status";
// What the executor puts for "%%client_type%%" (the other callback calls put "iphone").
constexpr const char* kExecutorClientType = "iPhone";
// The error of a p3p site upload that the site refused.
constexpr const char* kRefusedDomain = "localhost";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: "-" to "--" turns "a-b" into "a--b" and stops. `from` must not be empty, since
// an empty text matches everywhere and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void copyGiven(const Value& from, Value& to, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    Value value = from.get(key);
    if (!value.isNull()) to.set(key, value);
  }
}

std::string lowercase(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks alone has no first character to start from and gives an empty string; otherwise
  // " a b " is cut from index 1 to 3, leaving "a b" with its inner blank.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A Content-Type value without its "boundary" parameter: "multipart/form-data; boundary=x;
// charset=utf-8" gives "multipart/form-data; charset=utf-8".
std::string withoutBoundaryParameter(const std::string& contentType) {
  std::string out;
  size_t from = 0;
  bool first = true;
  while (from <= contentType.size()) {
    size_t end = contentType.find(';', from);
    if (end == std::string::npos) end = contentType.size();
    const std::string piece = trimmed(contentType.substr(from, end - from));
    if (first) {
      // The first piece is the media type itself and is kept without a test; only the pieces after
      // it are parameters that can be dropped.
      out = piece;
    } else if (!piece.empty() && lowercase(piece).rfind("boundary=", 0) != 0) {
      out += "; " + piece;
    }
    first = false;
    from = end + 1;
  }
  return out;
}

// One mutex for the whole process, because the failed-callback list lives in the user defaults and
// is shared by all instances. It is not recursive, so code holding it must not call the list's add
// or remove.
std::mutex& failedListMutex() {
  static std::mutex mutex;
  return mutex;
}

KNSError siteUploadError(const KNSUploadError& error) {
  KNSError out;
  out.domain = KNSUploadError::kDomain;
  out.code = error.code;
  out.localizedDescription = error.localizedDescription;
  return out;
}

}  // namespace

// Builds the parameters in layers, each job adding to the one before: share_photo_add stops after
// the ids, the p2p job adds caption, position and origin, and the p3p job adds the local id on
// top. The status query shares none of this and sends "img_id" alone. Values the caller did not
// give are left out.
Value KNSShareModel::photoJobParams(const std::string& method, const Value& param) {
  Value out = Value::dictionary();
  if (method == kGetPhotoStatus) {
    copyGiven(param, out, {"img_id"});
    return out;
  }
  out.set("share_cmd", "photo_share");
  out.set("share_data_flow", "push");
  copyGiven(param, out, {"share_setting_ids", "share_src_obj_id", "share_album_ids"});
  if (method == kSharePhotoAdd) return out;
  copyGiven(param, out,
            {"share_src_obj_caption", "share_src_obj_lat", "share_src_obj_lon", "loc_security", "from_sdk"});
  if (method == kSharePhotoAddP3P) copyGiven(param, out, {"share_src_obj_local_id"});
  return out;
}

void KNSShareModel::asynchronousSharePhotoJobWithDictParam(const Value& param, KNSCompletion completion) {
  // Held by the reply handler, so the sender of the notifications still exists when the reply
  // comes.
  auto self = std::static_pointer_cast<KNSShareModel>(shared_from_this());
  postWithParam(photoJobParams(kSharePhotoAdd, param), kSharePhotoAdd, true,
                [self, completion = std::move(completion)](const Value& reply, const KNSOptionalError& error) {
                  auto& center = foundation::NotificationCenter::defaultCenter();
                  center.post(error ? kShareFailedNotification : kShareFinishedNotification, self.get());
                  center.post(kShareEndNotification, self.get());
                  if (completion) completion(reply, error);
                });
}

void KNSShareModel::asynchronousSharePhotoJobP2PWithDictParam(const Value& param, KNSCompletion completion) {
  postWithParam(photoJobParams(kSharePhotoAddP2P, param), kSharePhotoAddP2P, true, std::move(completion));
}

void KNSShareModel::asynchronousSharePhotoJobP3PWithDictParam(const Value& param, KNSCompletion completion) {
  postWithParam(photoJobParams(kSharePhotoAddP3P, param), kSharePhotoAddP3P, true, std::move(completion));
}

void KNSShareModel::getPhotoStatusWithDictParam(const Value& param, KNSCompletion completion) {
  postWithParam(photoJobParams(kGetPhotoStatus, param), kGetPhotoStatus, true, std::move(completion));
}

void KNSShareModel::asynchronousSharePhotoP2PToSNSWithDictParam(const Value& uploadTemplate,
                                                                SiteUploadCompletion completion) {
  photoSiteUpload(uploadTemplate, true, std::move(completion));
}

void KNSShareModel::asynchronousSharePhotoP3PToSNSWithDictParam(const Value& uploadTemplate,
                                                                SiteUploadCompletion completion) {
  photoSiteUpload(uploadTemplate, false, std::move(completion));
}

// Translates the template into an upload request, starts it, and judges the reply in one handler
// used for both success and failure. The form is built before the headers, because the
// Content-Type treatment depends on whether a file part was added.
void KNSShareModel::photoSiteUpload(const Value& uploadTemplate, bool p2p, SiteUploadCompletion completion) {
  // A photo template's "request" is the request object itself.
  const Value request = uploadTemplate.get("request");
  const Value apiUrl = request.get("api_url");
  const Value header = request.get("header");
  const Value formArgs = request.get("form_args").copy();
  const Value checkRule = uploadTemplate.get("resp_chk");
  const Value callbackRule = uploadTemplate.get("cb");
  const Value photoPath = uploadTemplate.get("userfile");

  // An address that is not a string becomes an empty URL; the request is still made and started.
  auto upload = KNSUploadRequest::requestWithURL(apiUrl.isString() ? apiUrl.asString() : std::string(), m_client);
  upload->setTimeOutSeconds(kPhotoUploadTimeoutSeconds);
  bool hasFilePart = false;
  if (const auto* entries = formArgs.asDictionary()) {
    for (const auto& [name, value] : *entries) {
      // The template marks the photo's place with "@@"; its own text is never taken as a path.
      if (!value.isString() || value.asString().find("@@") != std::string::npos) {
        // The entry's name becomes the name of the file part: {"source": "@@", "message": "hi"}
        // gives a file part "source" with the photo and a plain field "message". A value that is
        // not a string is treated as the photo's place as well.
        upload->addFile(photoPath.isString() ? photoPath.asString() : std::string(), name);
        hasFilePart = true;
      } else {
        upload->addPostValue(name, value.asString());
      }
    }
  }
  if (const auto* entries = header.asDictionary()) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : *entries) {
      std::string text = KNSNetBaseAPI::formFieldText(value);
      // A multipart body travels with its own boundary: a template that names the type keeps its
      // type, but a boundary of its own would leave the site unable to find the parts.
      if (hasFilePart && lowercase(name) == "content-type") {
        text = withoutBoundaryParameter(text);
      }
      headers.emplace_back(name, std::move(text));
    }
    // The template's headers replace all others; the multipart type and boundary are the
    // client's to add when no header names a type.
    upload->setRequestHeaders(std::move(headers));
  }

  auto self = std::static_pointer_cast<KNSShareModel>(shared_from_this());
  // The handler is copied into two blocks, so the completion sits in a shared holder that both
  // copies reach.
  auto shared = std::make_shared<SiteUploadCompletion>(std::move(completion));
  // The request owns the blocks that capture this, so a strong pointer here would form a cycle and
  // keep the request alive for good.
  std::weak_ptr<KNSUploadRequest> weak = upload;
  auto finish = [self, shared, weak, p2p, uploadTemplate, checkRule, callbackRule](bool failed) {
    auto ended = weak.lock();
    // With the request gone there is no reply to judge, and neither the callback nor the
    // completion runs.
    if (!ended) return;
    const int status = ended->responseStatusCode();
    const std::string reply = ended->responseString();
    const bool verdict = self->checkPhotoP3PShareResultWithResponseCode(status, reply, checkRule);
    const auto error = ended->error();
    // Moved out of the holder, so what the completion captured is released when this run ends and
    // not when the blocks go.
    SiteUploadCompletion done = std::move(*shared);
    if (p2p) {
      // Reported before the completion and even when none was given. A failed request is reported
      // too, with the verdict drawn from whatever status and reply it has.
      self->p2pcallbackWithResult(verdict, checkRule, callbackRule, reply);
      if (!done) return;
      if (failed && error) {
        // Here a failed request completes with a null template, whereas the p3p branch below hands
        // the template back along with the error.
        done(Value(), siteUploadError(*error));
      } else {
        done(uploadTemplate, std::nullopt);
      }
      return;
    }
    if (!done) return;
    if (failed && error) {
      // The request's own error goes before the verdict, so a refusal is reported only for a
      // request that ended without an error.
      done(uploadTemplate, siteUploadError(*error));
    } else if (verdict) {
      done(uploadTemplate, std::nullopt);
    } else {
      KNSError refused;
      refused.domain = kRefusedDomain;
      refused.code = 0;
      done(uploadTemplate, refused);
    }
  };
  upload->setCompletionBlock([finish] { finish(false); });
  upload->setFailedBlock([finish] { finish(true); });
  // Started last, once form, headers and both blocks are in place.
  upload->startAsynchronous();
}

bool KNSShareModel::checkP2PShareResultResponse(const std::string& response, const Value& checkRule,
                                                const Value& callbackRule, int statusCode, const Value& siteId) {
  const bool verdict = sharerules::exactCheck(statusCode, response, checkRule);
  const std::string data = sharerules::exactCheckData(verdict, response, checkRule, callbackRule);
  // Posted before the address is looked at, so observers hear the verdict even when the template
  // names no address, and do not wait for the blocking call below.
  foundation::NotificationCenter::defaultCenter().post(
      verdict ? kPhotosSucceededNotification : kPhotosFailedNotification, nullptr, siteId);
  const Value address = callbackRule.get(verdict ? "cb_url" : "error_url");
  if (!address.isString() || address.asString().empty()) return verdict;
  // The data goes in encoded as a query value; the executor's escape keeps what is encoded.
  executeCallBackWithRequestURL(replaceAll(address.asString(), verdict ? "%%ResultData%%" : "%%ErrorData%%",
                                           net::HttpClient::percentEncode(data)));
  return verdict;
}

// Fills in the credentials, sends the call and keeps the failed list in step with the answer. The
// list is keyed by the address as given: adding and removing both use `*url`, since the filled
// address contains the token and would not match an entry stored without it. The end notification
// follows only an answer whose body was examined, whether it said "ok" or not.
void KNSShareModel::executeCallBackWithRequestURL(const std::optional<std::string>& url) {
  if (!url || url->empty()) return;
  const auto token = KNSNetBasicModel::sharedObject()->m_strAuthToken();
  if (!token) {
    // Kept as given, so that no token is ever written into the list.
    addToCallBackFailedListWithURL(*url);
    return;
  }
  // The credentials go in encoded as query values; the data is in already, encoded, and stays so.
  const std::string address = sharerules::filledAddress(*url,
                                                        {{"%%auth_id%%", KNSDeviceIdentifier().value_or("")},
                                                         {"%%auth_token%%", *token},
                                                         {"%%client_type%%", kExecutorClientType}},
                                                        true);

  auto client = m_client ? m_client : net::HttpClient::shared();
  const auto outcome = client->sendAndWait(net::HttpRequest::get(address, kCallbackTimeoutSeconds));
  // Statuses from 100 to 400, both included, go on to the body check, so 400 with a body is still
  // read while 401 goes to the list. An empty body counts as no answer whatever the status.
  if (outcome.error || outcome.body.empty() || outcome.status < 100 || outcome.status > 400) {
    KLOG("callback not answered (status %d)", outcome.status);
    addToCallBackFailedListWithURL(*url);
    return;
  }
  auto parsed = foundation::Json::parse(outcome.body);
  // A body that does not parse leaves this null, which fails the test below and puts the address
  // on the list.
  const Value rst = parsed ? parsed.value().get("rst") : Value();
  if (rst.isString() && rst.asString() == "ok") {
    // A success also clears entries left by earlier failures of the same address.
    removeFromCallBackFailedListWithURL(*url);
  } else {
    addToCallBackFailedListWithURL(*url);
  }
  foundation::NotificationCenter::defaultCenter().post(kShareEndNotification);
}

void KNSShareModel::addToCallBackFailedListWithURL(const std::string& url) {
  // The lock covers reading, changing and writing back as one step; without it two threads could
  // read the same list and one entry would be lost.
  std::lock_guard<std::mutex> lock(failedListMutex());
  auto defaults = foundation::UserDefaults::standard();
  Value list = defaults->arrayForKey(kCallbackFailedListKey);
  // Nothing stored yet, or something other than an array, starts a new list.
  if (!list.isArray()) list = Value::array();
  // Appended without a search, so an address that fails twice is listed twice.
  list.push(url);
  defaults->setObject(kCallbackFailedListKey, list);
  defaults->synchronize();
}

// Writes back a new list without the address. All equal entries go at once, so removing "a" from
// ["a", "b", "a"] leaves ["b"]. With nothing stored, an empty list is written.
void KNSShareModel::removeFromCallBackFailedListWithURL(const std::string& url) {
  std::lock_guard<std::mutex> lock(failedListMutex());
  auto defaults = foundation::UserDefaults::standard();
  const Value stored = defaults->arrayForKey(kCallbackFailedListKey);
  Value kept = Value::array();
  if (const auto* entries = stored.asArray()) {
    for (const Value& entry : *entries) {
      // Only an exact text match is dropped; entries that are not strings are kept.
      if (!(entry.isString() && entry.asString() == url)) kept.push(entry);
    }
  }
  defaults->setObject(kCallbackFailedListKey, kept);
  defaults->synchronize();
}
