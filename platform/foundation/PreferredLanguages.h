#pragma once

#include <string>
#include <vector>

namespace foundation {

// The user's preferred languages as tags, most preferred first: the entries of LANGUAGE (a
// colon-separated list), then LANG, each without its encoding or modifier and with "-" between
// language and region ("en_GB.UTF-8" gives "en-GB"). Chinese takes the script form where the
// region implies one ("zh_CN" and "zh_SG" give "zh-Hans", "zh_TW" "zh-Hant"; "zh_HK" stays
// "zh-HK"). Empty, "C" and "POSIX" entries are skipped; with none left the list is {"en"}.
std::vector<std::string> preferredLanguages();

}  // namespace foundation
