// Dates follow the process clock: on a virtual clock "now" is that clock's time counted from its
// date epoch, so debounce stamps and shown dates move exactly as a test turns the clock; on the
// real clock they are the system's date.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {
namespace {

class TimeClockDate : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setCurrent(clock); }
  void TearDown() override { Clock::setCurrent(nullptr); }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(100.0);
};

double systemUnixSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(TimeClockDate, NowMovesExactlyAsTheVirtualClockMoves) {
  const Date before = Date::now();
  clock->advance(10.0);
  EXPECT_EQ(Date::now().timeIntervalSinceDate(before), 10.0);

  // The main loop moving the clock itself moves the dates too: a 0.5 s debounce stamp.
  RunLoop loop(clock);
  Date firedAt;
  loop.after(0.5, [&] { firedAt = Date::now(); });
  loop.runFor(1.0);
  EXPECT_EQ(firedAt.timeIntervalSinceDate(before), 10.5);
  EXPECT_EQ(Date::now().timeIntervalSinceDate(before), 11.0);
}

TEST_F(TimeClockDate, NowIsTheClockTimeFromTheDateEpoch) {
  EXPECT_EQ(VirtualClock::kDefaultDateEpoch.description(), "2026-01-01 00:00:00 +0000");
  EXPECT_EQ(clock->dateEpoch(), VirtualClock::kDefaultDateEpoch);
  EXPECT_EQ(Date::now(), VirtualClock::kDefaultDateEpoch.addingTimeInterval(100.0));
  EXPECT_EQ(Date::now().description(), "2026-01-01 00:01:40 +0000");
  EXPECT_EQ(clock->date(), Date::now());

  // 2030-06-15 12:00:00 UTC as the date at which the clock read 0.
  clock->setDateEpoch(Date::fromUnix(1907755200.0));
  EXPECT_EQ(Date::now().description(), "2030-06-15 12:01:40 +0000");
  clock->advance(3600.0);
  EXPECT_EQ(Date::now().description(), "2030-06-15 13:01:40 +0000");
  EXPECT_EQ(Date::now().timeIntervalSinceDate(Date::fromUnix(1907755200.0)), 3700.0);

  // Each virtual clock has its epoch: a fresh one starts from the default again.
  Clock::setCurrent(std::make_shared<VirtualClock>());
  EXPECT_EQ(Date::now(), VirtualClock::kDefaultDateEpoch);
}

TEST_F(TimeClockDate, OnTheRealClockNowIsTheSystemDate) {
  Clock::setCurrent(nullptr);
  EXPECT_NEAR(Date::now().toUnix(), systemUnixSeconds(), 1.0);
  EXPECT_NEAR(Clock::current()->date().toUnix(), systemUnixSeconds(), 1.0);
}

}  // namespace
}  // namespace foundation
