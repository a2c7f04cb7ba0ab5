#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

class QDShareSite;

// The per-site status entry of a share result: the stored site with that setting id (none when
// the store has none) and the status text (none when none was given).
struct KNSShareSiteStatus {
  std::shared_ptr<QDShareSite> share_info;
  std::optional<std::string> share_status;
};

// Small stateless helpers of the share kit; any thread, except the status entry, which reads the
// share store (main thread).
class KNSShareUitil {
 public:
  // The text reported for a failed request: the localized "Share timeout , Please check your
  // network" for codes up to 100 (time-outs, no network, busy), none above.
  static std::optional<std::string> _checkError(long errorCode);

  static KNSShareSiteStatus _getDictWithShareSiteSettingID(const foundation::Value& settingId,
                                                           const std::optional<std::string>& status);

  // The first match of `pattern` (case-insensitive) in `source`: the whole match, or with
  // `pickUp` its first group. None when either is missing, the pattern does not compile, nothing
  // matches, the group is missing or the search gives up (its match and depth limits keep a
  // pattern that backtracks without end from running away on a large reply).
  static std::optional<std::string> regWithPattern(const std::optional<std::string>& pattern,
                                                   const std::optional<std::string>& source, bool pickUp);

  // "yyyy-MM-dd  HH:mm:ss" (two blanks) in the local time zone.
  static std::string stringWithDate(foundation::Date date);

  // Every "&" as "&amp;".
  static std::string encoding(const std::string& text);

  // Text safe inside an XML or HTML element or a quoted attribute: & < > " ' as references.
  static std::string xmlEscaped(const std::string& text);

  // "zh-TW" when the first preferred language is "zh-Hans" or "zh-Hant", else "en-US".
  static std::string currentLanguageForYoutube();
};
