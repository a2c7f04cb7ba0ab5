#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/business/KNSShareUitil.h"
#include "platform/foundation/Value.h"

class QDShareSite;

namespace sharetext {
// Byte-wise, ASCII letters folded.
bool equalsIgnoringCase(const std::string& a, const std::string& b);
bool contains(const std::string& text, const std::string& part);
}  // namespace sharetext

// What a share reports: one entry per given site, in the given order, with its status text
// ("unknown" until the site's outcome is known, then "finish" or "error", or the server's own
// status of a shared photo), and the photo identity of a photo share.
struct KNSShareResult {
  std::vector<KNSShareSiteStatus> share_result;
  std::optional<std::string> photo_identity;

  // The status of every entry whose site's setting id equals `settingId` ignoring case.
  void setStatusForSettingId(const std::string& settingId, const std::string& status);
};

// The share's progress listener. Only eachProgress is ever sent, on the main thread, with the
// fraction of one site upload's body sent and that site's record.
class KNSShareAPIDelegate {
 public:
  virtual ~KNSShareAPIDelegate() = default;
  virtual void totalProgress(float) {}
  virtual void eachProgress(float progress, const std::shared_ptr<QDShareSite>& site) = 0;
};

// A video share's parameters: the entries ("sharekit_videopath", "share_src_obj_caption",
// "share_src_obj_desc" and any others, which travel into each upload template) and the sites
// ("sharekit_sites").
struct KNSVideoShareParams {
  foundation::Value entries = foundation::Value::dictionary();
  std::vector<std::shared_ptr<QDShareSite>> sites;
};

// A photo share's parameters: "sharekit_photopath", "sharekit_photo_identity" and the others in
// the entries, the sites apart.
struct KNSPhotoShareParams {
  foundation::Value entries = foundation::Value::dictionary();
  std::vector<std::shared_ptr<QDShareSite>> sites;
};
