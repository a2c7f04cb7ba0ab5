// The analytics client as the start-up uses it: started with the delegate and report policy 1,
// the key asked for once and held only when it is 24 lowercase hexadecimal digits; it opens
// nothing (no socket, no file).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/Analytics.h"
#include "shell/QDAppDelegate.h"

namespace {

using foundation::AnalyticsClient;

// These tests check the rules by which the shared analytics client accepts a key, and that
// starting it opens no descriptor. A delegate hands over a chosen key and counts how often it is
// asked, which lets a test tell a stored key from one fetched again. The client is one object for
// the whole process, so the fixture resets it around each test.
class CountingDelegate : public foundation::AnalyticsDelegate {
 public:
  explicit CountingDelegate(std::string key) : key_(std::move(key)) {}
  std::string appKey() override {
    ++asked;
    return key_;
  }
  int asked = 0;

 private:
  std::string key_;
};

class Analytics : public ::testing::Test {
 protected:
  void SetUp() override { AnalyticsClient::shared().resetForTesting(); }
  // Reset after the test as well, so that a started client is not left behind for other tests in
  // the process.
  void TearDown() override { AnalyticsClient::shared().resetForTesting(); }
};

// Counts this process's open descriptors from Linux's /proc. Reading the folder takes a descriptor
// of its own, which is in every count and so cancels out when two counts are compared.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(Analytics, OnlyTwentyFourLowercaseHexDigitsStartTheClient) {
  struct Case {
    const char* key;
    bool accepted;
  };
  // The refused keys each break one rule: case, length on either side of 24, a letter past f, a
  // blank inside, or no text.
  const Case cases[] = {
      {"0123456789abcdef01234567", true},   {"ffffffffffffffffffffffff", true},
      {"000000000000000000000000", true},   {"0123456789ABCDEF01234567", false},  // upper case
      {"0123456789abcdef0123456", false},                                         // 23 digits
      {"0123456789abcdef012345678", false},                                       // 25 digits
      {"0123456789abcdeg01234567", false},                                        // not hexadecimal
      {"0123456789abcdef 1234567", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A client that is already started refuses another start, so without this the cases after the
    // first accepted key would fail.
    AnalyticsClient::shared().resetForTesting();
    CountingDelegate delegate(c.key);
    const auto started = AnalyticsClient::shared().start(delegate, AnalyticsClient::kReportPolicySendOnLaunch);
    EXPECT_EQ(static_cast<bool>(started), c.accepted);
    EXPECT_EQ(AnalyticsClient::isValidAppKey(c.key), c.accepted);
    EXPECT_EQ(AnalyticsClient::shared().isStarted(), c.accepted);
    // A refused key is not kept: the client answers with an empty one.
    EXPECT_EQ(AnalyticsClient::shared().appKey(), c.accepted ? c.key : "");
    // The delegate is asked once even when its key is then refused; there is no second try.
    EXPECT_EQ(delegate.asked, 1);
  }
}

TEST_F(Analytics, TheKeyIsAskedForOnceAndASecondStartChangesNothing) {
  CountingDelegate first("0123456789abcdef01234567");
  ASSERT_TRUE(AnalyticsClient::shared().start(first, 1));
  EXPECT_EQ(first.asked, 1);
  EXPECT_EQ(AnalyticsClient::shared().reportPolicy(), 1);
  (void)AnalyticsClient::shared().appKey();
  // Reading the key back uses the client's own copy and does not go to the delegate.
  EXPECT_EQ(first.asked, 1);

  CountingDelegate second("ffffffffffffffffffffffff");
  EXPECT_FALSE(AnalyticsClient::shared().start(second, 2));
  // The second start is refused before the delegate is asked, so neither its key nor its policy 2
  // replaces the first.
  EXPECT_EQ(second.asked, 0);
  EXPECT_EQ(AnalyticsClient::shared().appKey(), "0123456789abcdef01234567");
  EXPECT_EQ(AnalyticsClient::shared().reportPolicy(), 1);
}

TEST_F(Analytics, StartingOpensNoSocketAndNoFile) {
  CountingDelegate delegate("0123456789abcdef01234567");
  // Counted after the delegate is made, so that only the start lies between the two counts.
  const size_t before = openDescriptors();
  ASSERT_TRUE(AnalyticsClient::shared().start(delegate, 1));
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Analytics, TheDelegateAnswersTheKeyOfTheBuild) {
  QDAppDelegate delegate;
  // Checks the build's key by the client's own rule, so a malformed one shows up here and not as a
  // start that is refused.
  EXPECT_TRUE(AnalyticsClient::isValidAppKey(delegate.appKey()));
  EXPECT_EQ(delegate.appKey(), QDAppDelegate::analyticsAppKey());
}

}  // namespace
