#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "platform/foundation/Value.h"

// The gallery's photo node ("GC", "/api/json"): the photo upload that a server or p2p photo
// share starts with. The upload posts its own form (not the request envelope) to
// "/api/upload_file", so it carries the device's identification itself.
//
// Completions come as the base API gives them: (reply, none) on success, (reply or null, error)
// otherwise; a reply refused at the node's last base URL reaches them as the hub's error 22.
class KNSGCModel : public KNSNetBaseAPI {
 public:
  static constexpr const char* kNodeType = "GC";
  static constexpr const char* kAppendantURL = "/api/json";
  static constexpr const char* kUploadPath = "/api/upload_file";
  static constexpr double kUploadTimeoutSeconds = 60.0;
  // The form field of the photo, and the caller's key holding its path.
  static constexpr const char* kFileKey = "userfile";

  static constexpr const char* kUploadStartNotification = "notification_api_upload_file_start";
  static constexpr const char* kUploadFinishedNotification = "notification_api_upload_file_finished";
  static constexpr const char* kUploadFailedNotification = "notification_api_upload_file_failed";

  // The instance of the server share flow, made on first call; the p2p flow makes its own.
  static std::shared_ptr<KNSGCModel> shareUploadMode();
  KNSGCModel();

  // Uploads the photo at `param`'s "userfile" with the caller's details from `param`. Posts the
  // start notification, then the finished or failed one, each with this model as the sender,
  // before the completion runs.
  void asynchronousUploadPhotoWithDictParam(const foundation::Value& param, KNSCompletion completion);
  // E-mail group shares are not offered by this gallery.
  void emailGroupShareWithPhoto(const foundation::Value& photo, const foundation::Value& emailGroup);

  // The form the upload posts for `param` (without the file part), with the current time and
  // credentials.
  static foundation::Value uploadForm(const foundation::Value& param);

  // The top-level "photo_id" of the last successful upload's reply.
  std::optional<std::string> m_photo_id() const;
  void setM_photo_id(std::optional<std::string> photoId);

 private:
  mutable std::mutex m_photoMutex;
  std::optional<std::string> m_photoId;
};
