/*
 * Unpacks a zip archive into a folder with minizip, entry by entry. Each name is checked before a
 * path is built from it, then the entry is streamed through one buffer into a partial file that is
 * renamed into place. A failed entry turns the result false, but the loop goes on with the rest.
 */
#include "KNSWifiTemplate.h"

#include <minizip/unzip.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"

namespace fs = std::filesystem;

namespace wifitemplate {

namespace {

// A name that stays inside the folder: relative, no "." or ".." component, no backslash or NUL.
bool safeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  // The bound includes the end of the name, so "style/" yields a last, empty part. Empty parts
  // pass, which directory entries rely on.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(start, slash - start);
    if (part == "..") return false;
    if (part == ".") return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

bool unpackArchive(const std::string& archivePath, const std::string& folder) {
  unzFile zip = unzOpen64(archivePath.c_str());
  if (!zip) {
    KLOG("web template %s can't be opened", archivePath.c_str());
    return false;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  bool ok = !error;
  std::vector<char> buffer(64 * 1024);
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024] = {};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      continue;
    }
    const std::string entry(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
    if (!safeEntryName(entry)) {
      KLOG("web template entry refused: %s", entry.c_str());
      continue;
    }
    const fs::path target = fs::path(folder) / entry;
    // Reading the last character is valid because the name check has already refused empty names.
    if (entry.back() == '/') {
      fs::create_directories(target, error);
      continue;
    }
    // An archive need not list a directory before the files in it, so the parent is made here.
    fs::create_directories(target.parent_path(), error);
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      continue;
    }
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const fs::path partial = target.string() + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    int read = 0;
    // Ends with 0 at the end of the entry, a negative value on a read error, or a failed stream.
    while (out && (read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
      out.write(buffer.data(), read);
    }
    // Closing flushes the last bytes, so a full disk may show only now; the stream is tested after
    // this.
    out.close();
    // The close call stands first so that it runs whatever the other tests say. It also reports a
    // checksum mismatch once the entry has been read to its end.
    const bool whole = unzCloseCurrentFile(zip) == UNZ_OK && read == 0 && out;
    if (whole) fs::rename(partial, target, error);
    if (!whole || error) {
      KLOG("web template entry %s not written", entry.c_str());
      fs::remove(partial, error);
      ok = false;
    }
  }
  unzClose(zip);
  return ok;
}

}  // namespace wifitemplate
