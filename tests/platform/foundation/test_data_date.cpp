/*
 * Checks the conversion between Unix seconds and intervals counted from 2001-01-01 UTC, the
 * ordering and arithmetic of dates, and the replaceable clock behind now(). That clock is shared
 * by the whole process, so the test that replaces it also puts it back.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/foundation/Date.h"

using foundation::Date;

namespace {

TEST(DateTest, ReferenceDateIsUnix978307200) {
  EXPECT_EQ(Date().toUnix(), 978307200.0);
  EXPECT_EQ(Date().description(), "2001-01-01 00:00:00 +0000");
  EXPECT_EQ(Date::fromUnix(978307200.0).timeIntervalSinceReferenceDate(), 0.0);

  // 2021-03-04 05:06:07.25 UTC.
  const double unix = 1614834367.25;
  // 1614834367.25 - 978307200 leaves 636527167.25 seconds since 2001; the description below drops
  // the quarter second.
  const Date d = Date::fromUnix(unix);
  EXPECT_DOUBLE_EQ(d.timeIntervalSinceReferenceDate(), unix - 978307200.0);
  EXPECT_DOUBLE_EQ(d.toUnix(), unix);
  EXPECT_EQ(d.description(), "2021-03-04 05:06:07 +0000");
  EXPECT_EQ(Date(-1.5).description(), "2000-12-31 23:59:58 +0000");  // rounds down, also before 2001
}

TEST(DateTest, ComparesAndMeasuresIntervals) {
  const Date a(10.0);
  const Date b = a.addingTimeInterval(0.5);
  EXPECT_LT(a, b);
  EXPECT_EQ(b, Date(10.5));
  EXPECT_DOUBLE_EQ(b.timeIntervalSinceDate(a), 0.5);
  EXPECT_DOUBLE_EQ(a.timeIntervalSinceDate(b), -0.5);
}

double fixedNow() { return 978307200.0 + 42.0; }

TEST(DateTest, NowComesFromTheInstalledSource) {
  Date::setNowSource(&fixedNow);
  EXPECT_EQ(Date::now(), Date(42.0));
  // Without this, later tests in the process would still get 42.0 from now().
  Date::setNowSource(nullptr);
  // Back on the system clock: the same second as time(), give or take a slow machine.
  EXPECT_NEAR(Date::now().toUnix(), static_cast<double>(std::time(nullptr)), 5.0);
}

}  // namespace
