// Opened URLs: always recorded, and with an opener set (the window's desktop) handed to it as its
// one argument, without a shell; words that are not URLs never reach it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ui/Application.h"
#include "support/TempHome.h"

namespace {

class OpenURL : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    ui::Application::shared().resetForTesting();
    // An opener that writes each call's arguments, one a line, into a file of its own.
    opener_ = home_.file("opener");
    home_.writeFile("opener",
                    "#!/bin/sh\nn=$(ls \"$0.calls\" 2>/dev/null | wc -l)\nmkdir -p \"$0.calls\"\n"
                    "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.calls/$n.tmp\"\n"
                    "mv \"$0.calls/$n.tmp\" \"$0.calls/$n\"\n");
    ::chmod(opener_.c_str(), 0755);
  }
  void TearDown() override { ui::Application::shared().resetForTesting(); }

  // The arguments of the opener's call number `n`, once it has made them.
  std::string call(int n) const {
    const std::string path = opener_ + ".calls/" + std::to_string(n);
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testsupport::readWholeFile(path);
  }
  size_t calls() const {
    std::error_code error;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(opener_ + ".calls", error))
      if (entry.path().extension() != ".tmp") ++count;
    return count;
  }

  std::string opener_;
};

TEST_F(OpenURL, TheURLIsTheOpenersOneArgumentAndNoShellReadsIt) {
  ui::Application& app = ui::Application::shared();
  app.setURLOpener(opener_);
  const std::string tricky = "https://example.com/a b?q=$(touch " + home_.file("pwned") + ")&r=`id`;echo 'x'";
  EXPECT_TRUE(app.openURL(tricky));
  EXPECT_EQ(call(0), "1\n" + tricky + "\n");
  EXPECT_FALSE(std::filesystem::exists(home_.file("pwned")));

  // Not URLs: an option for the opener, a file name. Recorded, not handed over.
  EXPECT_TRUE(app.openURL("--help"));
  EXPECT_TRUE(app.openURL("/etc/passwd"));
  EXPECT_TRUE(app.openURL("mailto:support@example.com?subject=Hi there"));
  EXPECT_EQ(call(1), "1\nmailto:support@example.com?subject=Hi there\n");
  EXPECT_EQ(calls(), 2u);
  EXPECT_EQ(app.openedURLs(),
            (std::vector<std::string>{tricky, "--help", "/etc/passwd", "mailto:support@example.com?subject=Hi there"}));
}

TEST_F(OpenURL, WithoutAnOpenerURLsAreOnlyRecorded) {
  ui::Application& app = ui::Application::shared();
  EXPECT_TRUE(app.openURL("https://example.com/"));
  app.setURLOpener(home_.file("no-such-opener"));  // a missing opener is logged, nothing else
  EXPECT_TRUE(app.openURL("https://example.com/2"));
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.com/", "https://example.com/2"}));
  EXPECT_EQ(calls(), 0u);
}

}  // namespace
