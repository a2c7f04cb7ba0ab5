/*
 * Builds the ordered language list from the environment: each entry is cut down to a tag, and the
 * tag is added unless the list already has it.
 */
#include "PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace foundation {

namespace {

std::string tagOf(std::string_view entry) {
  entry = entry.substr(0, entry.find('.'));
  entry = entry.substr(0, entry.find('@'));
  if (entry.empty() || entry == "C" || entry == "POSIX") return {};
  std::string tag(entry);
  std::replace(tag.begin(), tag.end(), '_', '-');
  // Compares whole tags, so it has to follow the cuts: "zh_TW.UTF-8" becomes "zh_TW", then
  // "zh-TW", then "zh-Hant".
  if (tag == "zh-CN" || tag == "zh-SG") return "zh-Hans";
  if (tag == "zh-TW") return "zh-Hant";
  return tag;
}

void addEntries(std::vector<std::string>& tags, std::string_view list) {
  while (!list.empty()) {
    const auto colon = list.find(':');
    std::string tag = tagOf(list.substr(0, colon));
    // A repeated tag keeps its first place: "de:en_GB:de" followed by "de_DE.UTF-8" gives de,
    // en-GB, de-DE.
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> tags;
  for (const char* variable : {"LANGUAGE", "LANG"}) {
    if (const char* value = std::getenv(variable)) addEntries(tags, value);
  }
  if (tags.empty()) tags.push_back("en");
  return tags;
}

}  // namespace foundation
