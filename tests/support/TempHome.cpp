/*
 * Gives a test its own application home by swapping process-wide AppHome settings, and provides
 * byte-exact file reading and writing. The constructor keeps the values the setters return, and
 * the destructor puts them back before deleting the folder. Because the settings are shared, homes
 * that overlap must be destroyed in reverse order.
 */
#include "support/TempHome.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"

namespace testsupport {

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string pattern = "/tmp/kapp-home-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern is the real path afterwards.
  if (!::mkdtemp(pattern.data())) {
    // This records a failure without ending the test, so a fallback path is still needed.
    ADD_FAILURE() << "cannot make a temporary home under /tmp";
    pattern = "/tmp/kapp-home-unavailable";
  }
  path_ = pattern;
  previousRoot_ = foundation::AppHome::setRoot(path_);
  previousFreeSpace_ = foundation::AppHome::setFreeSpaceOverride(std::nullopt);
  foundation::UserDefaults::resetStandardForTesting();
}

TempHome::~TempHome() {
  foundation::UserDefaults::resetStandardForTesting();
  foundation::AppHome::setRoot(previousRoot_);
  foundation::AppHome::setFreeSpaceOverride(previousFreeSpace_);
  if (ownResources_) foundation::AppHome::setResources(previousResources_);
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so the removal succeeds.
  for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end; it.increment(ignored)) {
    std::error_code e;
    if (it->is_directory(e)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e);
  }
  // The walk above does not yield the top folder itself, so its mode is set separately.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempHome::file(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempHome::useOwnResources() {
  const std::string bundle = file("bundle");
  std::error_code ignored;
  fs::create_directories(bundle, ignored);
  const auto previous = foundation::AppHome::setResources(bundle);
  // Only the first call keeps the earlier setting; a second would otherwise save this home's own
  // bundle as the one to restore.
  if (!ownResources_) previousResources_ = previous;
  ownResources_ = true;
  return bundle;
}

void TempHome::writeFile(std::string_view relative, std::string_view bytes) const {
  const std::string target = file(relative);
  // An error here can be ignored, since writeWholeFile() then cannot open the file and fails the
  // test.
  std::error_code ignored;
  fs::create_directories(fs::path(target).parent_path(), ignored);
  writeWholeFile(target, bytes);
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that did not open yields no characters, so a missing file and an empty one look alike.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << fs::path(path);
}

}  // namespace testsupport
