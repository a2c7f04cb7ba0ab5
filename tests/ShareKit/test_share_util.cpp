/*
 * Checks the small helpers around sharing: error texts, pattern lookup, date text, ampersand
 * encoding, the language choice and the status entry for a site. Most are plain calls compared
 * with a table. The date and language tests depend on the process environment, so they set it
 * through a guard object that puts the old values back at the end of its scope. The status test
 * needs the share store and therefore runs in a temporary home with a fresh manager.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "ShareKit/ShareKit/business/KNSShareUitil.h"
#include "ShareKit/ShareKit/model/ShareKitModel.h"
#include "support/TempHome.h"

namespace {

using Text = std::optional<std::string>;

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  // A null value means the variable is to be unset. The old value is copied first, because the
  // text getenv points to may change once setenv runs.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    // The C library keeps its own time zone state, and tzset makes it read TZ again. The
    // destructor needs the same call after restoring.
    if (std::string(name) == "TZ") tzset();
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
    if (std::string(name_) == "TZ") tzset();
  }

 private:
  // Just the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty when the variable was not set, which the destructor must tell apart from a variable set
  // to an empty text.
  std::optional<std::string> old_;
};

TEST(ShareUtilTest, ErrorTextsByCode) {
  const Text timeout = "Share timeout , Please check your network";
  const struct {
    long code;
    Text expected;
  } cases[] = {{2, timeout}, {1, timeout}, {100, timeout}, {101, std::nullopt}, {415, std::nullopt}};
  // The edge lies between 100, which still gives the timeout text, and 101, which gives none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(KNSShareUitil::_checkError(c.code), c.expected);
  }
}

TEST(ShareUtilTest, PatternPickUp) {
  // The element is written Status while the patterns say status, so the first two cases also rest
  // on matching without regard to case.
  const std::string xml = "<reply><Status>OK</Status><id>7</id></reply>";
  const struct {
    const char* name;
    Text pattern;
    Text source;
    // True asks for the first group and false for the whole match. A pattern without a group, or a
    // group that took no part, then gives nothing; it does not fall back to the whole match or to
    // an empty text.
    bool pickUp;
    Text expected;
  } cases[] = {
      {"group", "<status>(.*?)</status>", xml, true, "OK"},
      {"whole match", "<status>(.*?)</status>", xml, false, "<Status>OK</Status>"},
      {"no group to pick", "<id>[0-9]+</id>", xml, true, std::nullopt},
      {"no match", "<caption>(.*)</caption>", xml, true, std::nullopt},
      {"does not compile", "<status>(.*</status>", xml, true, std::nullopt},
      {"no pattern", std::nullopt, xml, true, std::nullopt},
      {"no source", "(x)", std::nullopt, true, std::nullopt},
      {"group that took no part", "<id>(x)?7</id>", xml, true, std::nullopt},
      {"caseless beyond ascii", "(ÄRGER)", "kein ärger hier", true, "ärger"},
      {"bytes that are not utf-8", "id=(\\d+)", std::string("\xff\xfe id=42"), true, "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KNSShareUitil::regWithPattern(c.pattern, c.source, c.pickUp), c.expected);
  }
}

TEST(ShareUtilTest, AHugeReplyAndARunawayPatternGiveNothingInsteadOfHanging) {
  const std::string megabyte(1 << 20, 'a');
  EXPECT_EQ(KNSShareUitil::regWithPattern("<status>(.*?)</status>", megabyte, true), std::nullopt);
  // Nested repeats over a long run that finally fails: exponential without a limit.
  EXPECT_EQ(KNSShareUitil::regWithPattern("^(a+)+$", std::string(40, 'a') + "!", false), std::nullopt);
  // The run holds no b, and (a*)* can split it in a vast number of ways, so the call has to give
  // up and not try them all.
  EXPECT_EQ(KNSShareUitil::regWithPattern("(a*)*b", megabyte, true), std::nullopt);
}

TEST(ShareUtilTest, DateTextHasTwoBlanksInTheLocalZone) {
  // Must stay alive until the end of the test: mktime and the formatter both have to work in this
  // zone.
  ScopedEnv tz("TZ", "Europe/Berlin");
  std::tm local{};
  local.tm_year = 2013 - 1900;
  // Months count from 0 here, so 2 is March.
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  // A value of -1 leaves it to mktime to work out whether summer time applies.
  local.tm_isdst = -1;
  const auto unix = std::mktime(&local);
  // The added 0.75 is dropped, not rounded up: the text ends in 09, not 10.
  EXPECT_EQ(KNSShareUitil::stringWithDate(foundation::Date::fromUnix(static_cast<double>(unix) + 0.75)),
            "2013-03-05  14:07:09");
}

TEST(ShareUtilTest, AmpersandsAreEncoded) { EXPECT_EQ(KNSShareUitil::encoding("a&b&&c"), "a&amp;b&amp;&amp;c"); }

TEST(ShareUtilTest, LanguageForVideoSiteTextsByFirstPreferredLanguage) {
  const struct {
    const char* language;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"zh_CN:en", nullptr, "zh-TW"},    {"zh_TW", nullptr, "zh-TW"},       {"zh_HK", nullptr, "en-US"},
      {nullptr, "zh_CN.UTF-8", "zh-TW"}, {"en_GB:zh_CN", nullptr, "en-US"}, {nullptr, "C", "en-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lang ? c.lang : "-"));
    // Both variables are set or unset in each round, so the machine's own LANGUAGE or LANG cannot
    // decide the result. With "en_GB:zh_CN" the first entry counts and gives en-US.
    ScopedEnv language("LANGUAGE", c.language);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(KNSShareUitil::currentLanguageForYoutube(), c.expected);
  }
}

class ShareStatusTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override { ShareKitModel::resetSharedManagerForTesting(); }
  void TearDown() override { ShareKitModel::resetSharedManagerForTesting(); }
};

TEST_F(ShareStatusTest, TheStatusEntryHoldsTheStoredSiteWhenThereIsOne) {
  auto site = ShareKitModel::sharedManager()->insertShareSite();
  site->setM_share_setting_id("12");
  ShareKitModel::sharedManager()->commit();

  auto found = KNSShareUitil::_getDictWithShareSiteSettingID(foundation::Value(12), "ready");
  EXPECT_EQ(found.share_info, site);
  EXPECT_EQ(found.share_status, "ready");

  // An unknown id still gives an entry: the site is empty, but the status is passed through.
  auto unknown = KNSShareUitil::_getDictWithShareSiteSettingID(foundation::Value(99), "failed");
  EXPECT_FALSE(unknown.share_info);
  EXPECT_EQ(unknown.share_status, "failed");
}

}  // namespace
