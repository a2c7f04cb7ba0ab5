#pragma once

#include <string>
#include <string_view>

namespace foundation {

// The text shown for a key of the interface: the entry of the resource table
// "Localizable.strings.json" (a JSON object of key to text). A missing table, key or non-text
// entry gives the key itself, as the platform does. The table is read on first use and again
// when the file changes or the resources folder moves; thread-safe.
std::string localizedString(std::string_view key);

}  // namespace foundation
