/*
 * Turns server replies, dates and user text into the strings the share kit needs. The pattern
 * search compiles, bounds and runs one PCRE2 search per call, and reports each kind of failure as
 * none, so callers need no error handling of their own. The escaping and date helpers build new
 * strings from their input. No state is kept between calls; the site lookup reads the shared
 * ShareKitModel.
 */
#include "KNSShareUitil.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "ShareKit/ShareKit/model/ShareKitModel.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/PreferredLanguages.h"
#include "platform/foundation/StringFormat.h"

namespace {

constexpr const char* kShareTimeoutText = "Share timeout , Please check your network";

// Bounds on one search: enough for every template pattern on a large reply, far below what a
// pattern that backtracks without end would take.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 10'000;

// These deleters let unique_ptr free the PCRE2 objects on each early return of the search.
struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

}  // namespace

std::optional<std::string> KNSShareUitil::_checkError(long errorCode) {
  // The limit itself still counts as a time-out: 100 gives the text, 101 gives none, and zero or
  // negative codes give the text too.
  if (errorCode > 100) return std::nullopt;
  return foundation::localizedString(kShareTimeoutText);
}

KNSShareSiteStatus KNSShareUitil::_getDictWithShareSiteSettingID(const foundation::Value& settingId,
                                                                 const std::optional<std::string>& status) {
  KNSShareSiteStatus entry;
  entry.share_info = ShareKitModel::sharedManager()->getShareSiteWithSettingId(settingId);
  entry.share_status = status;
  return entry;
}

std::optional<std::string> KNSShareUitil::regWithPattern(const std::optional<std::string>& pattern,
                                                         const std::optional<std::string>& source, bool pickUp) {
  if (!pattern || !source) return std::nullopt;
  // Texts that are UTF-8 are matched by characters (so caseless works beyond ASCII); anything
  // else byte by byte, never refused as invalid.
  const bool utf = foundation::isValidUtf8(*pattern) && foundation::isValidUtf8(*source);
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // Pattern and source are passed with their lengths, so a zero byte inside either doesn't cut it
  // short.
  std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern->data()),
                                                              pattern->size(), PCRE2_CASELESS | (utf ? PCRE2_UTF : 0u),
                                                              &errorCode, &errorOffset, nullptr));
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    KLOG("share pattern does not compile at %zu: %s", static_cast<size_t>(errorOffset),
         reinterpret_cast<const char*>(message));
    return std::nullopt;
  }
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
  if (!match || !context) return std::nullopt;
  // The limits reach the search only through this context, which is why a failed allocation of it
  // ends the call above.
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  const int found = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(source->data()), source->size(), 0, 0,
                                match.get(), context.get());
  if (found < 0) {
    // Finding nothing is an ordinary outcome and stays out of the log; other negative codes, such
    // as a limit being hit, are logged.
    if (found != PCRE2_ERROR_NOMATCH) KLOG("share pattern search gave up: %d", found);
    return std::nullopt;
  }
  const uint32_t group = pickUp ? 1 : 0;
  uint32_t groups = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  if (group > groups) return std::nullopt;
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match.get());
  // PCRE2 returns the highest group set plus one: "a(b)?" on "a" returns 1, so group 1 is refused
  // by the count. "(a)?(b)" on "b" returns 3 although group 1 took no part, which the unset offset
  // catches.
  if (static_cast<uint32_t>(found) <= group || offsets[2 * group] == PCRE2_UNSET) return std::nullopt;
  // Offsets are byte positions in start and end pairs: "id=(\d+)" on "x id=42" has group 1 at 5 to
  // 7, giving "42".
  return source->substr(offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]);
}

std::string KNSShareUitil::stringWithDate(foundation::Date date) {
  // Rounding down keeps times before 1970 in the right second: -0.5 becomes -1, where a plain cast
  // would give 0.
  const auto seconds = static_cast<std::time_t>(std::floor(date.toUnix()));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d  %H:%M:%S", &local);
  return std::string(text, length);
}

// Text that is already escaped gets escaped again, so this must be applied just once.
std::string KNSShareUitil::encoding(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string KNSShareUitil::xmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input means that the ampersands of inserted references are not themselves
  // escaped.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string KNSShareUitil::currentLanguageForYoutube() {
  const std::string first = foundation::preferredLanguages().front();
  // The tags are compared whole, so a first entry of "zh-Hans-CN" gives "en-US".
  return first == "zh-Hans" || first == "zh-Hant" ? "zh-TW" : "en-US";
}
