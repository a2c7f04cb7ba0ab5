// The players aloud: an audio player's sound through the machine's output, on SDL's file-backed
// driver, whose file then holds what a listener would have heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/media/SoundOutput.h"
#include "platform/media/writer_test_support.h"
#include "support/TempHome.h"

namespace {

constexpr int kFileRate = 22050;  // not the device's: the output converts
constexpr double kTone = 600.0;

// A WAV file of `seconds` of the tone, mono 16-bit.
std::string toneWav(double seconds) {
  const auto frames = static_cast<uint32_t>(seconds * kFileRate);
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  u32(36 + frames * 2);
  out += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(kFileRate), u32(kFileRate * 2), u16(2), u16(16);
  out += "data";
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i)
    u16(static_cast<uint16_t>(
        static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * kTone * i / kFileRate)))));
  return out;
}

class SoundOutputTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", home_.file("heard.raw").c_str(), 1);
  }
  void TearDown() override { media::SoundOutput::stop(); }
};

TEST_F(SoundOutputTest, APlayerIsHeardForEachOfItsPassesAndThenIsQuiet) {
  home_.writeFile("tone.wav", toneWav(0.5));
  ASSERT_TRUE(media::SoundOutput::start());
  auto made = media::AudioPlayer::playerWithContentsOfFile(home_.file("tone.wav"));
  ASSERT_TRUE(made) << made.error();
  const auto player = made.take();
  player->setNumberOfLoops(1);  // two passes: 1 s of sound
  ASSERT_TRUE(player->play());
  // The driver writes as a device would play: 1.5 s of its file hold both passes and a rest.
  const auto enough = static_cast<uintmax_t>(media::SoundOutput::kRate) * 4 * 3 / 2;
  for (int i = 0; i < 3000 && testsupport::readWholeFile(home_.file("heard.raw")).size() < enough; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  media::SoundOutput::stop();

  // Stereo 16-bit at the device's rate: both channels alike, the tone for two passes, silence
  // before and after.
  const std::string raw = testsupport::readWholeFile(home_.file("heard.raw"));
  const auto* samples = reinterpret_cast<const int16_t*>(raw.data());
  const size_t frames = raw.size() / 4;
  ASSERT_GT(frames, static_cast<size_t>(media::SoundOutput::kRate));
  size_t first = frames, last = 0;
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(samples[2 * i], samples[2 * i + 1]) << i;
    if (std::abs(samples[2 * i]) > 1000) {
      first = std::min(first, i);
      last = i;
    }
    if (::testing::Test::HasFailure()) break;
  }
  ASSERT_LT(first, last);
  EXPECT_NEAR(static_cast<double>(last - first), media::SoundOutput::kRate * 1.0, 60);
  // The tone's pitch: zero crossings over the first pass.
  int crossings = 0;
  for (size_t i = first + 1; i < first + media::SoundOutput::kRate / 2; ++i)
    if ((samples[2 * i - 2] < 0) != (samples[2 * i] < 0)) ++crossings;
  EXPECT_NEAR(crossings, 2 * kTone / 2, 4);
}

TEST_F(SoundOutputTest, WithTheOutputOffPlayersMakeNoVoice) {
  home_.writeFile("tone.wav", toneWav(0.2));
  auto made = media::AudioPlayer::playerWithContentsOfFile(home_.file("tone.wav"));
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(media::SoundOutput::isOn());
  EXPECT_TRUE(made.take()->play());  // the null sink, as ever
}

// A movie's sound through the same output: what the movie player decodes is heard as it plays.
class MovieSoundTest : public SoundOutputTest {};

TEST_F(MovieSoundTest, AMoviePlaysItsSoundAloudWhereAnOutputIsOpen) {
  const std::string movie = home_.file("tone.mov");
  writertest::Rig rig = writertest::Rig::make(movie, writertest::RigOptions{});
  ASSERT_TRUE(rig.writer);
  rig.record(1.0, 30);
  ASSERT_TRUE(rig.writer->finishWriting());

  ASSERT_TRUE(media::SoundOutput::start());
  foundation::RunLoop::setMainThread(std::this_thread::get_id());
  auto player = media::MoviePlayerController::create(movie);
  player->play();
  // The device plays in real time: what was heard so far, looked at until most of the movie's
  // second of tone is in it (a loaded machine takes longer), with a bound.
  size_t loud = 0;
  int crossings = 0;
  const auto listen = [&] {
    const std::string raw = testsupport::readWholeFile(home_.file("heard.raw"));
    const auto* samples = reinterpret_cast<const int16_t*>(raw.data());
    const size_t frames = raw.size() / 4;
    loud = 0;
    crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
      if (std::abs(samples[2 * i]) > 3000) ++loud;
      if ((samples[2 * i - 2] < 0) != (samples[2 * i] < 0) && std::abs(samples[2 * i]) < 20000) ++crossings;
    }
    return loud > static_cast<size_t>(media::SoundOutput::kRate) / 2;
  };
  for (int i = 0; i < 1000 && !listen(); ++i) foundation::RunLoop::main().runFor(0.01);
  player->stop();
  player.reset();
  media::SoundOutput::stop();
  foundation::RunLoop::main().discardAll();

  listen();
  // Most of the movie's second of tone was heard, at the tone's pitch.
  EXPECT_GT(loud, static_cast<size_t>(media::SoundOutput::kRate) / 2);
  EXPECT_GT(crossings, static_cast<int>(writertest::kToneHz));
}

}  // namespace
