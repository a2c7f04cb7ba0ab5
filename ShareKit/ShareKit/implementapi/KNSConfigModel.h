#pragma once

#include <memory>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "platform/foundation/Value.h"

// The gallery server's configuration service ("SRS", "/gallery/api/json"): which sites the user
// can share to, and adding or removing a site's authorisation. Each operation hands the hub's
// (reply, error) to its completion unchanged.
class KNSConfigModel : public KNSNetBaseAPI {
 public:
  static constexpr const char* kNodeType = "SRS";
  static constexpr const char* kAppendantURL = "/gallery/api/json";

  // The one instance, made on first call.
  static std::shared_ptr<KNSConfigModel> shareObject();
  KNSConfigModel();

  // "share_support_site_list" for the dictionary's "media_type" ("photo" without one).
  void asynchronousGetSupportShareSiteListWithDictParam(const foundation::Value& param, KNSCompletion completion);
  // "share_add_site_with_auth" for the dictionary's "share_site_name", policy "allways".
  void asynchronousAddSettingWithDictParam(const foundation::Value& param, KNSCompletion completion);
  // "share_add_site_with_auth" with a user's own fields; a null argument ends the parameters
  // there (the later ones are left out).
  void addSNSSiteWithSiteName(const foundation::Value& siteName, const foundation::Value& userFields,
                              const foundation::Value& authPolicy, KNSCompletion completion);
  // "share_remove_site" of a setting.
  void removeShareSitesWithSiteID(const foundation::Value& settingId, KNSCompletion completion);
};
