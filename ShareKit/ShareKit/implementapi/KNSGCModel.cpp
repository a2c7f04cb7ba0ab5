/*
 * Sends a photo to the gallery as a form upload and remembers the photo id the server answers
 * with. An upload builds its form first, announces the start, then hands form and path to the base
 * class; the reply handler stores the id, posts the outcome and runs the caller's completion, in
 * that order. The stored id is the state the class adds, and a mutex guards it because it can be
 * read and set from different threads.
 */
#include "KNSGCModel.h"

#include <charconv>
#include <system_error>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SharedObject.h"

using foundation::Value;

namespace {

// Seconds since 1970 with six decimals, the same in every locale.
std::string createTime() {
  char text[64];
  // Fixed format with six decimals turns 1700000000.5 into "1700000000.500000"; a conversion that
  // fails gives an empty string.
  auto result = std::to_chars(text, text + sizeof text, foundation::Date::now().toUnix(), std::chars_format::fixed, 6);
  return std::string(text, result.ec == std::errc() ? result.ptr : text);
}

// A null value is skipped, so the form holds no entry for it and a value already in `to` stays.
void copyGiven(const Value& from, Value& to, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    Value value = from.get(key);
    if (!value.isNull()) to.set(key, value);
  }
}

}  // namespace

std::shared_ptr<KNSGCModel> KNSGCModel::shareUploadMode() {
  return foundation::SharedSlot<KNSGCModel>::get([] { return std::make_shared<KNSGCModel>(); });
}

KNSGCModel::KNSGCModel() : KNSNetBaseAPI(kNodeType, kAppendantURL) {}

Value KNSGCModel::uploadForm(const Value& param) {
  Value form = Value::dictionary();
  if (auto identifier = KNSDeviceIdentifier()) form.set("auth_id", *identifier);
  if (auto token = KNSNetBasicModel::sharedObject()->m_strAuthToken()) form.set("auth_token", *token);
  form.set("client_info", KNSNetBasicModel::getClientInfo());
  copyGiven(param, form, {"caption", "geo_point", "tag_words"});
  form.set("access_level", "public");
  copyGiven(param, form,
            {"camera_id", "camera_name", "effect_id", "effect_name", "city", "country", "country_code", "postal_code"});
  form.set("create_time", createTime());
  copyGiven(param, form, {"loc_security", "loc_str"});
  return form;
}

void KNSGCModel::asynchronousUploadPhotoWithDictParam(const Value& param, KNSCompletion completion) {
  const Value form = uploadForm(param);
  const Value path = param.get(kFileKey);
  foundation::NotificationCenter::defaultCenter().post(kUploadStartNotification, this);
  // Needs the model to be owned by a shared_ptr; the captured copy keeps it alive until the reply.
  auto self = std::static_pointer_cast<KNSGCModel>(shared_from_this());
  auto done = [self, completion = std::move(completion)](const Value& reply, const KNSOptionalError& error) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (error) {
      center.post(kUploadFailedNotification, self.get());
    } else {
      const Value photoId = reply.get("photo_id");
      // Stored before the finished notification, so an observer can read the new id at once. A
      // reply without an id clears the old one, while a failed upload leaves it as it was.
      self->setM_photo_id(photoId.isNull() ? std::nullopt : std::optional<std::string>(photoId.stringValue()));
      center.post(kUploadFinishedNotification, self.get());
    }
    if (completion) completion(reply, error);
  };
  // A "userfile" that is not a string is passed on as no path.
  postWithRequestDictionary(form, false, path.isString() ? std::optional<std::string>(path.asString()) : std::nullopt,
                            std::string(kFileKey), kUploadPath, kUploadTimeoutSeconds, std::move(done));
}

void KNSGCModel::emailGroupShareWithPhoto(const Value&, const Value&) {}

std::optional<std::string> KNSGCModel::m_photo_id() const {
  std::lock_guard<std::mutex> lock(m_photoMutex);
  return m_photoId;
}

void KNSGCModel::setM_photo_id(std::optional<std::string> photoId) {
  std::lock_guard<std::mutex> lock(m_photoMutex);
  m_photoId = std::move(photoId);
}
