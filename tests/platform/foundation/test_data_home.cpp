/*
 * Checks how AppHome picks its root and resource folder, makes folders on demand, finds resources,
 * reports free space and keeps a second process off the same home with a file lock. For both
 * folders a value set by a call wins over the environment, which wins over the default. These
 * settings belong to the whole process, so the tests put them back. The lock tests fork, since the
 * question is what another process can take.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "support/TempHome.h"

using foundation::AppHome;

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied because the pointer from getenv may not survive setenv. A null value
  // unsets the variable for the scope. The name is kept only as a pointer, so it must outlive the
  // object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // An empty old_ means the variable was not set before, so it is removed again rather than left
  // as an empty string.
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
  // Takes away the root set by the fixture and keeps it for later; while set, it would win over
  // every variable below.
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
    // XDG_DATA_HOME gets a subfolder added, while KAPP_HOME is used as it stands.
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
  // The folder vanishes while the process runs, so having made it once is not enough: the next
  // call must make it again.
  fs::remove_all(home_.file("Documents"));
  EXPECT_TRUE(fs::is_directory(AppHome::documentsPath()));
}

TEST_F(AppHomeTest, ResourcesComeFromTheCallThenTheEnvironmentThenTheBuild) {
  const std::string bundle = home_.useOwnResources();
  EXPECT_EQ(AppHome::resourcesPath(), bundle);
  const auto own = AppHome::setResources(std::nullopt);
  {
    ScopedEnv env("KAPP_RESOURCES", "/some/where/");
    // The trailing slash is dropped, so a name can be appended with a single one.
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
  // Two folders hold b.png; the lookups below must find the one in sub, the first by name.
  home_.writeFile("bundle/zz/b.png", "later folder");
  home_.writeFile("bundle/sub/deeper/c.png", "too deep");
  home_.writeFile("outside.plist", "outside the bundle");

  EXPECT_EQ(AppHome::pathForResource("a", "plist"), bundle + "/a.plist");
  EXPECT_EQ(AppHome::pathForResource("b", "png"), bundle + "/sub/b.png");
  EXPECT_EQ(AppHome::pathForResource("b.png", ""), bundle + "/sub/b.png");
  EXPECT_EQ(AppHome::pathForResource("c", "png"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource("missing", "plist"), std::nullopt);
  // Names that lead out of the bundle, by ".." or by an absolute path, find nothing although
  // outside.plist exists.
  EXPECT_EQ(AppHome::pathForResource("../outside", "plist"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource(home_.file("outside"), "plist"), std::nullopt);
  EXPECT_EQ(AppHome::pathForResource("", ""), std::nullopt);
}

TEST_F(AppHomeTest, FreeSpaceIsMeasuredUnlessOverridden) {
  const std::uint64_t real = AppHome::freeSpaceBytes();
  EXPECT_GT(real, 0u);
  // The setter returns the override that was in force before, here none.
  EXPECT_EQ(AppHome::setFreeSpaceOverride(512 * 1024), std::nullopt);
  EXPECT_EQ(AppHome::freeSpaceBytes(), 512u * 1024u);
  AppHome::setFreeSpaceOverride(std::nullopt);
  EXPECT_GT(AppHome::freeSpaceBytes(), 0u);
}

// Another process on the same home. After fork the child makes only async-signal-safe calls:
// it opens and locks the lock file, reports, and waits until the parent lets it end.
class OtherInstance {
 public:
  // Returns only once the child has reported or died, so holding() is settled from then on.
  explicit OtherInstance(const std::string& lockPath) {
    // ready carries one byte from the child to the parent. release carries no data: closing it is
    // the signal to end.
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes";
      return;
    }
    const char* path = lockPath.c_str();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path, O_RDWR | O_CREAT, 0600);
      // Without LOCK_NB this waits while another process has the lock. A failed open reports 0,
      // which the parent takes as not holding.
      const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
      if (::write(ready[1], &locked, 1) != 1) ::_exit(2);
      char byte;
      // The read returns 0 once the parent closes its end; an interrupting signal only repeats it.
      // The child closed its own copy of the write end above, or that end of file would never
      // come.
      while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char locked = 0;
    // The parent has closed its copy of the write end, so a child that dies early gives an end of
    // file here instead of an endless wait.
    holding_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 1;
    ::close(ready[0]);
  }
  ~OtherInstance() { end(); }
  OtherInstance(const OtherInstance&) = delete;
  OtherInstance& operator=(const OtherInstance&) = delete;

  bool holding() const { return holding_; }
  // Lets the child end and waits for it: its lock goes with it.
  void end() {
    // The pipe is closed before waitpid because the child is waiting on it; the other order would
    // hang. Setting both members to -1 lets the destructor call end() again without effect.
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

// Whether a new process can lock `lockPath` right now.
bool anotherProcessCanLock(const std::string& lockPath) {
  const char* path = lockPath.c_str();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The file is opened anew because a flock lock belongs to the open file description: a
    // descriptor inherited from the parent would share its lock. A lock taken here ends with the
    // child.
    const int fd = ::open(path, O_RDWR);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Names come in whatever order the directory gives, so comparing the result with a list is
// reliable only for a single entry, as in the test below.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(AppHomeTest, ASecondApplicationOnTheSameHomeIsRefusedUntilTheFirstEnds) {
  const std::string lockPath = AppHome::instanceLockPath();
  EXPECT_EQ(lockPath, home_.file(".instance.lock"));
  {
    OtherInstance first(lockPath);
    ASSERT_TRUE(first.holding());
    const auto refused = AppHome::acquireInstanceLock();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(home_.path()), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("Another instance"), std::string::npos) << refused.error();
    EXPECT_EQ(entriesOf(home_.path()), std::vector<std::string>{".instance.lock"}) << "nothing else is touched";
  }
  // first ended with the block above and its lock went with it, so the same call now succeeds.
  const auto acquired = AppHome::acquireInstanceLock();
  ASSERT_TRUE(acquired) << acquired.error();
  EXPECT_TRUE(AppHome::acquireInstanceLock()) << "held already by this process";
  EXPECT_FALSE(anotherProcessCanLock(lockPath)) << "held for the life of the process";

  // A home that does not exist yet is made, with its lock file and nothing else.
  const std::string fresh = home_.file("new/home");
  AppHome::setRoot(fresh);
  // The lock belongs to one home: after the root changes, the same process has to lock the new
  // folder as well.
  ASSERT_TRUE(AppHome::acquireInstanceLock());
  EXPECT_EQ(entriesOf(fresh), std::vector<std::string>{".instance.lock"});
  EXPECT_FALSE(anotherProcessCanLock(fresh + "/.instance.lock"));
  AppHome::setRoot(home_.path());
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
    // Without write permission on this folder an ordinary user cannot delete the file in it, so
    // the cleanup has to give the permission back first.
    fs::permissions(home.file("Documents/x"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(AppHome::rootPath(), path);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(AppHome::rootPath(), before);
  EXPECT_EQ(AppHome::resourcesPath(), resourcesBefore);
  EXPECT_NE(AppHome::freeSpaceBytes(), 1u);
}

}  // namespace
