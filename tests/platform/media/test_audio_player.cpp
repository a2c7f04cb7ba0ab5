/*
 * Tests the audio player against a clock that moves when the test moves it, so positions and meter
 * readings are exact and no test has to wait. The fixture writes generated tones to a WAV file,
 * opens a player on it and hands over the shared clock. A test then starts the player, advances
 * the clock and asks for the position, the playing state or, after updateMeters(), the levels.
 * Metering has to be switched on first, and readings stay at the silence floor otherwise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/audio_test_support.h"
#include "support/TempHome.h"

namespace {

using media::AudioPlayer;

constexpr float kSilence = AudioPlayer::kSilenceDecibels;

// Converts an amplitude ratio to decibels: 1.0 gives 0, 0.5 about -6.02 and 0.1 exactly -20. The
// ratio must be above zero, since zero gives minus infinity and not the player's floor; silent
// channels are compared with kSilence instead.
double decibels(double ratio) { return 20.0 * std::log10(ratio); }

class AudioPlayerTest : public testsupport::TempHomeTest {
 protected:
  // A player of a WAV file holding `channels`, on the test's clock.
  std::shared_ptr<AudioPlayer> open(const std::vector<std::vector<float>>& channels) {
    // The counter gives each file in a test its own name, so opening a second player does not
    // overwrite the file of the first.
    const std::string name = "sound" + std::to_string(++files_) + ".wav";
    home_.writeFile(name, audiotest::wav(channels));
    auto made = AudioPlayer::playerWithContentsOfFile(home_.file(name), clock_);
    // A failure is recorded but does not end the test here, as a function that returns a value
    // cannot use ASSERT. Callers check the pointer before using it.
    EXPECT_TRUE(made.ok()) << made.error();
    return made.take();
  }

  // Starts at 50 and not at 0, so a player that took the clock's time for its own position,
  // without subtracting the moment play() was called, would fail.
  std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>(50.0);
  int files_ = 0;
};

struct ToneCase {
  const char* name;
  std::vector<double> amplitudes;  // one per channel
};

// gtest finds this by the type of its argument and prints the case's name in messages instead of a
// dump of its bytes.
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class AudioPlayerToneTest : public AudioPlayerTest, public ::testing::WithParamInterface<ToneCase> {};

// A sine of peak a has its peak at 20 log a and its mean power a^2 / 2, 3.01 dB below.
TEST_P(AudioPlayerToneTest, MetersReadTheToneLevelPerChannel) {
  std::vector<std::vector<float>> channels;
  for (double a : GetParam().amplitudes) channels.push_back(audiotest::tone(2.0, a));
  auto player = open(channels);
  ASSERT_TRUE(player);
  ASSERT_EQ(player->numberOfChannels(), static_cast<int>(channels.size()));
  EXPECT_DOUBLE_EQ(player->duration(), 2.0);

  player->setMeteringEnabled(true);
  player->play();
  // Well inside the two seconds, so the stretch being measured is filled with tone and touches
  // neither end of the file.
  clock_->advance(0.73);
  player->updateMeters();
  for (size_t c = 0; c < channels.size(); ++c) {
    const double a = GetParam().amplitudes[c];
    const int ch = static_cast<int>(c);
    // Silence has no finite level in decibels, so a channel of zeros must read exactly the floor.
    // In the last case this also shows that the loud right channel does not leak into the left.
    if (a == 0.0) {
      EXPECT_EQ(player->peakPowerForChannel(ch), kSilence) << "channel " << c;
      EXPECT_EQ(player->averagePowerForChannel(ch), kSilence) << "channel " << c;
      continue;
    }
    EXPECT_NEAR(player->peakPowerForChannel(ch), decibels(a), 0.01) << "channel " << c;
    // 3.0103 is 10 log 2, the gap between peak and mean power of a sine. For a peak of 0.5 the
    // average is about -6.02 - 3.01 = -9.03.
    EXPECT_NEAR(player->averagePowerForChannel(ch), decibels(a) - 3.0103, 0.02) << "channel " << c;
  }
  // One past the last channel and a negative index both read as silence and are not an error.
  EXPECT_EQ(player->peakPowerForChannel(static_cast<int>(channels.size())), kSilence);
  EXPECT_EQ(player->averagePowerForChannel(-1), kSilence);
}

INSTANTIATE_TEST_SUITE_P(Tones, AudioPlayerToneTest,
                         ::testing::Values(ToneCase{"FullScaleMono", {1.0}},
                                           ToneCase{"HalfAndQuarterStereo", {0.5, 0.25}}, ToneCase{"QuietMono", {0.1}},
                                           ToneCase{"SilentLeftLoudRight", {0.0, 0.8}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AudioPlayerTest, MetersFollowThePlayPositionOnTheClock) {
  // A second of silence, a second of tone, a second of silence.
  auto player =
      open({audiotest::joined({audiotest::tone(1.0, 0.0), audiotest::tone(1.0, 0.5), audiotest::tone(1.0, 0.0)})});
  ASSERT_TRUE(player);
  player->setMeteringEnabled(true);
  player->play();

  struct Reading {
    double at;
    double peak;  // dB, or the floor
  };
  const double half = decibels(0.5);
  // The window is the tenth of a second up to the position: the tone is heard from 1.0 until
  // 2.1, and not before or after.
  const Reading readings[] = {{0.5, kSilence}, {0.98, kSilence}, {1.005, half},  {1.5, half},
                              {2.05, half},    {2.12, kSilence}, {2.9, kSilence}};
  for (const Reading& r : readings) {
    // setTime takes the clock's own time, so the 50 seconds at which play() was called are added
    // to each position.
    clock_->setTime(50.0 + r.at);
    player->updateMeters();
    EXPECT_NEAR(player->currentTime(), r.at, 1e-9);
    EXPECT_NEAR(player->peakPowerForChannel(0), r.peak, 0.01) << "at " << r.at;
  }
}

TEST_F(AudioPlayerTest, MetersReadSilenceWhenOffOrNotPlaying) {
  auto player = open({audiotest::tone(2.0, 0.5)});
  ASSERT_TRUE(player);
  player->play();
  clock_->advance(0.5);
  player->updateMeters();  // metering is off by default
  EXPECT_EQ(player->peakPowerForChannel(0), kSilence);

  player->setMeteringEnabled(true);
  // Enabling metering leaves the old reading in place; the levels are taken by this call.
  player->updateMeters();
  EXPECT_NEAR(player->peakPowerForChannel(0), decibels(0.5), 0.01);

  player->pause();
  player->updateMeters();
  EXPECT_EQ(player->peakPowerForChannel(0), kSilence);
  EXPECT_EQ(player->averagePowerForChannel(0), kSilence);

  player->play();
  // The clock has not moved since the pause, so the same stretch of tone is measured again and the
  // level returns.
  player->updateMeters();
  EXPECT_NEAR(player->peakPowerForChannel(0), decibels(0.5), 0.01);
  player->setMeteringEnabled(false);
  // Read without another updateMeters(): switching metering off drops the level at once.
  EXPECT_EQ(player->peakPowerForChannel(0), kSilence);
}

struct LoopCase {
  const char* name;
  // Passes beyond the first: 0 plays the file once, 1 twice, and -1 repeats it without end.
  int loops;
  double elapsed;  // seconds after play() of a 2-second file
  bool playing;
  double position;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class AudioPlayerLoopTest : public AudioPlayerTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(AudioPlayerLoopTest, PlaysAsManyPassesAsAsked) {
  auto player = open({audiotest::tone(2.0, 0.3)});
  ASSERT_TRUE(player);
  player->setNumberOfLoops(GetParam().loops);
  player->play();
  // The whole time passes in one step with no call to the player in between, so both the end and
  // the pass have to be worked out from the clock.
  clock_->advance(GetParam().elapsed);
  EXPECT_EQ(player->isPlaying(), GetParam().playing);
  // The position is the elapsed time less the finished passes: 2.5 in the second pass gives 0.5,
  // and 9.5 after four passes gives 1.5. A player that has ended reads 0.
  EXPECT_NEAR(player->currentTime(), GetParam().position, 1e-9);
  // A player that has ended starts again from the beginning.
  if (!GetParam().playing) {
    player->play();
    clock_->advance(0.25);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.25, 1e-9);
  }
}

// Two passes of a two-second file last 4.0 seconds, so 4.01 lies just past the end. The case of an
// hour, 1800 passes, shows that repeating adds no drift.
INSTANTIATE_TEST_SUITE_P(Loops, AudioPlayerLoopTest,
                         ::testing::Values(LoopCase{"OncePlaying", 0, 1.5, true, 1.5},
                                           LoopCase{"OnceEnded", 0, 2.5, false, 0.0},
                                           LoopCase{"TwiceSecondPass", 1, 2.5, true, 0.5},
                                           LoopCase{"TwiceEnded", 1, 4.01, false, 0.0},
                                           LoopCase{"ForeverManyPasses", -1, 9.5, true, 1.5},
                                           LoopCase{"ForeverAfterAnHour", -1, 3600.25, true, 0.25}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AudioPlayerTest, MetersAfterTheLoopPointHearTheEndOfThePassBefore) {
  // Silence, then a short tone right at the end.
  auto player = open({audiotest::joined({audiotest::tone(0.9, 0.0), audiotest::tone(0.1, 0.5)})});
  ASSERT_TRUE(player);
  player->setNumberOfLoops(-1);
  player->setMeteringEnabled(true);
  player->play();
  clock_->advance(0.03);
  player->updateMeters();
  // At 0.03 the window would reach back before the start. In the first pass that part counts as
  // silence, although the file is set to loop.
  EXPECT_EQ(player->peakPowerForChannel(0), kSilence) << "nothing came before the first pass";
  clock_->advance(1.0);  // 0.03 into the second pass
  player->updateMeters();
  EXPECT_NEAR(player->currentTime(), 0.03, 1e-9);
  // The clock stands at 1.03 of a one-second file, so the window covers 0.93 to 1.0 of the first
  // pass, which is tone, and then 0.03 of silence. The peak comes from the earlier pass.
  EXPECT_NEAR(player->peakPowerForChannel(0), decibels(0.5), 0.01);
}

TEST_F(AudioPlayerTest, RewindingPausingAndStoppingKeepThePositionOnTheClock) {
  auto player = open({audiotest::tone(2.0, 0.3)});
  ASSERT_TRUE(player);
  player->setNumberOfLoops(-1);
  player->play();
  clock_->advance(1.2);
  player->setCurrentTime(0);  // rewound while playing: goes on from the start
  EXPECT_TRUE(player->isPlaying());
  // The position is 0 at once, before the clock moves, so the 1.2 seconds already played must not
  // be counted again.
  EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
  clock_->advance(0.3);
  EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);

  player->pause();
  clock_->advance(5.0);
  EXPECT_FALSE(player->isPlaying());
  // The five seconds spent in pause are not added; play() goes on from 0.3.
  EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
  player->play();
  clock_->advance(0.2);
  EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);

  player->stop();
  clock_->advance(1.0);
  // The position survives stop(), but the player is no longer prepared. The play() below prepares
  // it again without a separate call.
  EXPECT_FALSE(player->isPrepared());
  EXPECT_NEAR(player->currentTime(), 0.5, 1e-9) << "stopping does not rewind";
  player->setCurrentTime(0);
  player->play();
  EXPECT_TRUE(player->isPrepared());
  clock_->advance(0.1);
  EXPECT_NEAR(player->currentTime(), 0.1, 1e-9);

  // Positions outside the file are clamped.
  player->setCurrentTime(-3.0);
  EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
  player->pause();
  player->setCurrentTime(1.75);
  EXPECT_DOUBLE_EQ(player->currentTime(), 1.75);
  player->setCurrentTime(99.0);
  // 99 is brought back to the length of the file, 2.0, and that position reads as 0.
  EXPECT_DOUBLE_EQ(player->currentTime(), 0.0) << "the end of the file is the start of the next pass";
}

TEST_F(AudioPlayerTest, ARewoundPlayerThatHadEndedPlaysItsPassAgain) {
  auto player = open({audiotest::tone(2.0, 0.3)});
  ASSERT_TRUE(player);
  player->setCurrentTime(1.9);
  player->play();
  // From 1.9 this reaches 2.1, past the end of the single pass, so the player ends and its
  // position returns to 0.
  clock_->advance(0.2);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
  player->setCurrentTime(1.0);
  player->play();
  clock_->advance(0.5);
  EXPECT_TRUE(player->isPlaying());
  // The player starts from the position set after it ended, not from the beginning: 1.0 + 0.5.
  EXPECT_NEAR(player->currentTime(), 1.5, 1e-9);
}

TEST_F(AudioPlayerTest, FilesWithoutSoundMakeNoPlayer) {
  home_.writeFile("empty.mp3", "");
  home_.writeFile("text.mp3", "this is not a song, only words in a file named like one\n");
  // A WAV file with one channel and no samples: the format is valid, but there is nothing to play.
  home_.writeFile("nothing.wav", audiotest::wav({std::vector<float>{}}));
  for (const char* name : {"empty.mp3", "text.mp3", "nothing.wav", "missing.mp3"}) {
    const auto made = AudioPlayer::playerWithContentsOfFile(home_.file(name), clock_);
    EXPECT_FALSE(made.ok()) << name;
    // The error has to name the file, whatever the cause, so that a log line is enough to find it.
    EXPECT_NE(made.error().find(home_.file(name)), std::string::npos) << made.error();
    EXPECT_EQ(made.value(), nullptr);
  }
}

}  // namespace
