#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// The whole of the file at `path`, as bytes; empty when it cannot be read.
std::string readWholeFile(const std::string& path);
// Makes `bytes` the whole of the file at `path`, replacing what was there; fails the test when
// it can't.
void writeWholeFile(const std::string& path, std::string_view bytes);

// A fresh, empty application home for one test: a new folder under /tmp that AppHome points
// at, with the shared user defaults dropped so that they are read from this home. On
// destruction the previous settings come back and the folder is removed.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  // A path inside the home ("Library/x.plist" -> "<home>/Library/x.plist"); nothing is created.
  std::string file(std::string_view relative) const;

  // Points the resources at an empty folder "bundle" inside the home (made here) and returns it,
  // for tests that write their own resource files.
  std::string useOwnResources();

  // Writes a file inside the home (folders made as needed); fails the test when it can't.
  void writeFile(std::string_view relative, std::string_view bytes) const;

 private:
  std::string path_;
  std::optional<std::string> previousRoot_;
  std::optional<std::string> previousResources_;
  std::optional<std::uint64_t> previousFreeSpace_;
  bool ownResources_ = false;
};

// A fixture whose every test runs in its own TempHome.
class TempHomeTest : public ::testing::Test {
 protected:
  TempHome home_;
};

}  // namespace testsupport
