#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/AppHome.h"
#include "support/TempHome.h"

using foundation::AppHome;

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class AppHomeTest : public testsupport::TempHomeTest {};

TEST_F(AppHomeTest, RootComesFromTheCallThenKappHomeThenXdgThenHome) {
  EXPECT_EQ(AppHome::rootPath(), home_.path());
  const std::string base = home_.path();
  const auto explicitRoot = AppHome::setRoot(std::nullopt);
  ScopedEnv home("HOME", (base + "/user").c_str());
  {
    ScopedEnv kapp("KAPP_HOME", (base + "/kapp").c_str());
    ScopedEnv xdg("XDG_DATA_HOME", (base + "/xdg").c_str());
    EXPECT_EQ(AppHome::rootPath(), base + "/kapp");
  }
  {
    ScopedEnv kapp("KAPP_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (base + "/xdg").c_str());
    EXPECT_EQ(AppHome::rootPath(), base + "/xdg/quibcam");
  }
  {
    ScopedEnv kapp("KAPP_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(AppHome::rootPath(), base + "/user/.local/share/quibcam");
    EXPECT_EQ(AppHome::documentsPath(), base + "/user/.local/share/quibcam/Documents");
  }
  AppHome::setRoot(explicitRoot);
  EXPECT_EQ(AppHome::libraryPath(), base + "/Library");
}

TEST_F(AppHomeTest, FoldersAreMadeWhenAskedForAndAgainWhenGone) {
  EXPECT_FALSE(fs::exists(home_.file("Documents")));
  EXPECT_TRUE(fs::is_directory(AppHome::documentsPath()));
  EXPECT_TRUE(fs::is_directory(AppHome::libraryPath()));
  EXPECT_EQ(AppHome::tmpPath(), home_.file("tmp"));
  EXPECT_TRUE(fs::is_directory(home_.file("tmp")));
  fs::remove_all(home_.file("Documents"));
  EXPECT_TRUE(fs::is_directory(AppHome::documentsPath()));
}

TEST_F(AppHomeTest, ResourcesComeFromTheCallThenTheEnvironmentThenTheBuild) {
  const std::string bundle = home_.useOwnResources();
  EXPECT_EQ(AppHome::resourcesPath(), bundle);
  const auto own = AppHome::setResources(std::nullopt);
  {
    ScopedEnv env("KAPP_RESOURCES", "/some/where/");
    EXPECT_EQ(AppHome::resourcesPath(), "/some/where");
  }
  {
    ScopedEnv env("KAPP_RESOURCES", nullptr);
    EXPECT_EQ(AppHome::resourcesPath(), KAPP_DEFAULT_RESOURCES);
  }
  AppHome::setResources(own);
}

TEST_F(AppHomeTest, ResourceLookupSearchesTheBundleAndOneLevelBelow) {
  const std::string bundle = home_.useOwnResources();
  home_.writeFile("bundle/a.plist", "top");
  home_.writeFile("bundle/sub/a.plist", "shadowed");
  home_.writeFile("bundle/sub/b.png", "sub");
  home_.writeFile("bundle/zz/b.png", "later folder");
  home_.writeFile("bundle/sub/deeper/c.png", "too deep");
  home_.writeFile("outside.plist", "outside the bundle");

  EXPECT_EQ(AppHome::pathForResource("a", "plist"), bundle + "/a.plist");
  EXPECT_EQ(AppHome::pathForResource("b", "png"), bundle + "/sub/b.png");
  EXPECT_EQ(AppHome::pathForResource("b.png", ""), bundle + "/sub/b.png");
  EXPECT_EQ(AppHome::pathForResource("c", "png"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource("missing", "plist"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource("../outside", "plist"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource(home_.file("outside"), "plist"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource("", ""), std::nullopt);
}

TEST_F(AppHomeTest, FreeSpaceIsMeasuredUnlessOverridden) {
  const std::uint64_t real = AppHome::freeSpaceBytes();
  EXPECT_GT(real, 0u);
  EXPECT_EQ(AppHome::setFreeSpaceOverride(512 * 1024), std::nullopt);
  EXPECT_EQ(AppHome::freeSpaceBytes(), 512u * 1024u);
  AppHome::setFreeSpaceOverride(std::nullopt);
  EXPECT_GT(AppHome::freeSpaceBytes(), 0u);
}

TEST(TempHomeHelperTest, RestoresTheSettingsAndRemovesItsFolder) {
  testsupport::TempHome outer;  // keeps the real home out of the test
  const std::string before = AppHome::rootPath();
  const std::string resourcesBefore = AppHome::resourcesPath();
  std::string path;
  {
    testsupport::TempHome home;
    path = home.path();
    home.useOwnResources();
    AppHome::setFreeSpaceOverride(1);
    home.writeFile("Documents/x/y.txt", "data");
    fs::permissions(home.file("Documents/x"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(AppHome::rootPath(), path);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(AppHome::rootPath(), before);
  EXPECT_EQ(AppHome::resourcesPath(), resourcesBefore);
  EXPECT_NE(AppHome::freeSpaceBytes(), 1u);
}

}  // namespace
