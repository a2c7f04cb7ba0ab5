/*
 * Turns configuration operations into named server calls: each builds a fresh parameter
 * dictionary, puts in fixed and caller-given values, and passes it with the completion to the base
 * class's postWithParam. The class adds no state of its own, so the operations need no order among
 * themselves. A missing input usually leaves its parameter out, while a missing media type falls
 * back to a default.
 */
#include "KNSConfigModel.h"

#include "platform/foundation/SharedObject.h"

using foundation::Value;

std::shared_ptr<KNSConfigModel> KNSConfigModel::shareObject() {
  return foundation::SharedSlot<KNSConfigModel>::get([] { return std::make_shared<KNSConfigModel>(); });
}

KNSConfigModel::KNSConfigModel() : KNSNetBaseAPI(kNodeType, kAppendantURL) {}

void KNSConfigModel::asynchronousGetSupportShareSiteListWithDictParam(const Value& param, KNSCompletion completion) {
  Value params = Value::dictionary();
  params.set("append_user_status", "1");
  params.set("language", "en");
  params.set("site_range", "all");
  const Value kind = param.get("media_type");
  params.set("media_type", kind.isNull() ? std::string("photo") : kind.stringValue());
  postWithParam(params, "share_support_site_list", true, std::move(completion));
}

void KNSConfigModel::asynchronousAddSettingWithDictParam(const Value& param, KNSCompletion completion) {
  Value params = Value::dictionary();
  // Without a name the call still goes out, carrying the policy alone.
  if (const Value name = param.get("share_site_name"); !name.isNull()) params.set("share_site_name", name);
  params.set("auth_policy", "allways");
  postWithParam(params, "share_add_site_with_auth", true, std::move(completion));
}

void KNSConfigModel::addSNSSiteWithSiteName(const Value& siteName, const Value& userFields, const Value& authPolicy,
                                            KNSCompletion completion) {
  Value params = Value::dictionary();
  const std::pair<const char*, const Value*> entries[] = {
      {"share_site_name", &siteName}, {"user_fields", &userFields}, {"auth_policy", &authPolicy}};
  for (const auto& [key, value] : entries) {
    // Stops at the first null instead of skipping it: a name, null fields and a policy send
    // share_site_name alone.
    if (value->isNull()) break;
    params.set(key, *value);
  }
  postWithParam(params, "share_add_site_with_auth", false, std::move(completion));
}

void KNSConfigModel::removeShareSitesWithSiteID(const Value& settingId, KNSCompletion completion) {
  Value params = Value::dictionary();
  if (!settingId.isNull()) params.set("share_setting_id", settingId);
  postWithParam(params, "share_remove_site", false, std::move(completion));
}
