#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "ShareKit/ShareKit/business/KNSShareTypes.h"
#include "ShareKit/ShareKit/extend/KNSUploadRequest.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

class QDCategory;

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

  // Photo jobs, photo site uploads and the callback executor (KNSShareModelPhoto.cpp).
  static constexpr const char* kCallbackFailedListKey = "p2p_callback_list";
  static constexpr const char* kShareFinishedNotification = "notification_api_share_finished";
  static constexpr const char* kShareFailedNotification = "notification_api_share_failed";
  static constexpr const char* kShareEndNotification = "notification_api_share_end";
  static constexpr const char* kPhotosSucceededNotification = "EndSharePhotosSucceeded";
  static constexpr const char* kPhotosFailedNotification = "EndSharePhotosFailed";
  static constexpr double kPhotoUploadTimeoutSeconds = 60.0;
  static constexpr double kCallbackTimeoutSeconds = 30.0;
  // The jobs: "share_photo_add" (which posts the finished or failed notification, then the end
  // one, before its completion), "share_photo_add_p2p", "share_photo_add_p3p", "get_photo_status".
  void asynchronousSharePhotoJobWithDictParam(const foundation::Value& param, KNSCompletion completion);
  void asynchronousSharePhotoJobP2PWithDictParam(const foundation::Value& param, KNSCompletion completion);
  void asynchronousSharePhotoJobP3PWithDictParam(const foundation::Value& param, KNSCompletion completion);
  void getPhotoStatusWithDictParam(const foundation::Value& param, KNSCompletion completion);
  // The parameters a photo job sends for the caller's dictionary.
  static foundation::Value photoJobParams(const std::string& method, const foundation::Value& param);
  // (the upload template or null, the error or none), on the main run loop.
  using SiteUploadCompletion = std::function<void(const foundation::Value& uploadTemplate, const KNSOptionalError&)>;
  // Uploads the photo at the template's "userfile" as its request says. The p2p kind reports the
  // site's verdict through the template's callback rule and completes with the template and no
  // error whatever the verdict; the p3p kind calls no address and completes with the "localhost"
  // error when the site refused.
  void asynchronousSharePhotoP2PToSNSWithDictParam(const foundation::Value& uploadTemplate,
                                                   SiteUploadCompletion completion);
  void asynchronousSharePhotoP3PToSNSWithDictParam(const foundation::Value& uploadTemplate,
                                                   SiteUploadCompletion completion);
  // The exact evaluator with its callback: posts "EndSharePhotosSucceeded" or
  // "EndSharePhotosFailed" (the site id as the user info) and hands the filled address to the
  // executor, so it blocks as long as that does.
  bool checkP2PShareResultResponse(const std::string& response, const foundation::Value& checkRule,
                                   const foundation::Value& callbackRule, int statusCode,
                                   const foundation::Value& siteId);
  // Calls a callback address whose data is filled, synchronously on the calling thread (up to
  // 30 s, so keep it off the main thread). An address that could not be called goes into the
  // failed-callback list as it was given, without the token.
  void executeCallBackWithRequestURL(const std::optional<std::string>& url);
  static void addToCallBackFailedListWithURL(const std::string& url);
  static void removeFromCallBackFailedListWithURL(const std::string& url);

  // Video shares. A site upload's outcome: a result for an accepted upload, nothing for a refused
  // reply, the request's error for one that failed.
  using VideoUploadCompletion =
      std::function<void(const foundation::Value& result, const std::optional<KNSUploadError>& error)>;
  static constexpr double kSiteUploadTimeoutSeconds = 20.0;
  // The share job "share_video_add_p3p"; the hub's (reply, error) unchanged.
  void asynchronousShareVideoJobP3PWithDictParam(const foundation::Value& param, KNSCompletion completion);
  // Uploads the movie the template names to the site ("Youtube" or "Facebook", case-sensitive);
  // main thread. A site of any other name, or a template naming a file other than the share's own
  // movie ("sharekit_videopath"), sends nothing and ends at once without a result.
  void asynchronousShareVideoToSNSWithVideoPath(const std::string& videoPath, const std::shared_ptr<QDShareSite>& site,
                                                const foundation::Value& data,
                                                std::weak_ptr<KNSShareAPIDelegate> delegate,
                                                VideoUploadCompletion completion);
  void shareVideoYoutube(const foundation::Value& data, const std::shared_ptr<QDShareSite>& site,
                         std::weak_ptr<KNSShareAPIDelegate> delegate, VideoUploadCompletion completion);
  void shareVideoFaceBook(const foundation::Value& data, const std::shared_ptr<QDShareSite>& site,
                          std::weak_ptr<KNSShareAPIDelegate> delegate, VideoUploadCompletion completion);
  // The Atom entry of a movie upload, on one line.
  static std::string xmlPayloadWithTitle(const std::string& title, const std::string& description,
                                         const std::shared_ptr<QDCategory>& category, const std::string& keywords);
  static bool checkYoutubeVideoP3PShareResultResponse(const std::string& response, int statusCode,
                                                      const foundation::Value& responseCheck);
  static bool checkFacebookVideoP3PShareResultResponse(const std::optional<std::string>& response, int statusCode,
                                                       const foundation::Value& responseCheck);
  // The site uploads under way (each leaves once it has ended); any thread.
  std::vector<std::shared_ptr<KNSUploadRequest>> m_videoQueue() const;

  // The client the callback calls go through (tests give one that trusts their own authority).
  void setHttpClient(std::shared_ptr<net::HttpClient> client) { m_client = std::move(client); }

 private:
  void callAddress(const foundation::Value& address, const std::string& placeholder, const std::string& data,
                   DoneCallback done);
  void photoSiteUpload(const foundation::Value& uploadTemplate, bool p2p, SiteUploadCompletion completion);
  void refusedReplyCallback(const foundation::Value& callbackRule, int statusCode, const std::string& snsResponse,
                            const foundation::Value& checkRule, DoneCallback done);

  void startSiteUpload(const std::shared_ptr<KNSUploadRequest>& request, const foundation::Value& data,
                       const std::shared_ptr<QDShareSite>& site, bool youtube,
                       std::weak_ptr<KNSShareAPIDelegate> delegate, VideoUploadCompletion completion);

  std::shared_ptr<net::HttpClient> m_client;
  mutable std::mutex m_videoMutex;
  std::vector<std::shared_ptr<KNSUploadRequest>> m_uploads;
};
