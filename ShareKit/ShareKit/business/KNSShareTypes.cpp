/*
 * Compares and searches share texts, and writes a site's outcome into a share result.
 */
#include "KNSShareTypes.h"

#include <strings.h>

#include "ShareKit/ShareKit/model/QDShareSite.h"

namespace sharetext {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace sharetext

void KNSShareResult::setStatusForSettingId(const std::string& settingId, const std::string& status) {
  for (auto& entry : share_result) {
    // Entries without a site record are skipped, and the loop runs on after a match, so a repeated
    // site is updated everywhere.
    if (entry.share_info && sharetext::equalsIgnoringCase(entry.share_info->m_share_setting_id(), settingId)) {
      entry.share_status = status;
    }
  }
}
