#pragma once

#include <string>

// The web template of the Wi-Fi backup, a zip archive in the bundle, unpacked into a folder.
namespace wifitemplate {

// Unpacks every entry of the archive into `folder` (made when missing), replacing files that
// exist. An entry whose name is absolute or holds a ".." component (or a backslash or NUL) is
// refused and skipped, so an archive can't write outside the folder. False when the archive
// can't be opened or an entry can't be written; what was written stays.
bool unpackArchive(const std::string& archivePath, const std::string& folder);

}  // namespace wifitemplate
