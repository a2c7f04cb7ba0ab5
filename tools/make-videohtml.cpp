// Packs the Wi-Fi backup's web template (resources/videohtml/) into the bundle's archive
// resources/videohtml.zip: every file, in name order, with one fixed entry time, so the same
// sources always give the same archive.
//
//   make-videohtml [source-folder] [archive]
//
// Run by hand after changing the template; the archive is committed.

#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path source = argc > 1 ? argv[1] : "resources/videohtml";
  const fs::path archive = argc > 2 ? argv[2] : "resources/videohtml.zip";
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), source));
  }
  if (error || files.empty()) {
    std::fprintf(stderr, "make-videohtml: nothing to pack in %s\n", source.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  const std::string partial = archive.string() + ".partial";
  zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    std::fprintf(stderr, "make-videohtml: cannot write %s\n", partial.c_str());
    return 1;
  }
  bool ok = true;
  for (const auto& file : files) {
    std::ifstream in(source / file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2026;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    const std::string name = file.generic_string();
    ok = ok &&
         zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok) {
    std::fprintf(stderr, "make-videohtml: writing %s failed\n", partial.c_str());
    fs::remove(partial, error);
    return 1;
  }
  fs::rename(partial, archive, error);
  if (error) return 1;
  std::printf("make-videohtml: %zu files in %s\n", files.size(), archive.c_str());
  return 0;
}
