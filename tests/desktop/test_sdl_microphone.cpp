// The machine's microphone through SDL's audio capture, on SDL's file-backed driver: a movie
// recorded through the camera screen from a known sound holds that sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DesktopTest.h"
#include "platform/media/FileCapture.h"

namespace {

using desktoptest::contains;
using desktoptest::kPastTheTutorial;

constexpr double kTone = 1000.0;  // far from the synthetic microphone's notes
constexpr double kAmplitude = 0.4;
constexpr int kRate = 44100;

// The power of `frequency` in the samples (Goertzel), per sample, in units of full scale squared.
double powerAt(const std::vector<int16_t>& samples, double frequency) {
  const double k = 2 * std::cos(2 * M_PI * frequency / kRate);
  double s1 = 0, s2 = 0;
  for (const int16_t sample : samples) {
    const double s = sample / 32768.0 + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2 * power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()));
}

class SdlMicrophone : public desktoptest::DesktopTest {};

TEST_F(SdlMicrophone, AMovieRecordedFromTheDeviceHoldsItsSound) {
  // 30 s of the tone as the device's raw samples (mono, 16-bit, 44.1 kHz).
  std::string raw;
  for (int i = 0; i < 30 * kRate; ++i) {
    const auto v = static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * kTone * i / kRate)));
    raw.push_back(static_cast<char>(v & 0xff));
    raw.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  home_.writeFile("tone.raw", raw);
  const std::string home = home_.file("app");
  // The first launch's tutorial out of the way on the virtual clock, then the recording on the
  // real one, as the device delivers.
  ASSERT_EQ(quibcam({"--headless", "--home", home, "--script", script("first.txt", kPastTheTutorial)}).status, 0);
  const auto run = quibcam({"--headless", "--real-clock", "--home", home, "--script",
                            script("record.txt",
                                   "wait 5\ntap ui_btRecord\nwait 3\ntap ui_btRecordingPause\n"
                                   "wait 0.6\ntap ui_btRecordingStop\nwait 1.5\n")},
                           {"KAPP_MICROPHONE=device", "SDL_AUDIODRIVER=disk",
                            "SDL_DISKAUDIOFILEIN=" + home_.file("tone.raw"), "SDL_DISKAUDIOFILE=/dev/null"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto movies = moviesReported(run.out);
  ASSERT_EQ(movies.size(), 1u) << run.out;

  // The movie's sound read back through FFmpeg: the tone at its level, and nothing of the
  // synthetic microphone's notes.
  media::FileMicrophoneSource sound(movies[0]);
  ASSERT_TRUE(sound.open());
  std::vector<int16_t> samples(2 * kRate);
  ASSERT_TRUE(sound.read(samples.data(), static_cast<int>(samples.size())));
  const std::vector<int16_t> middle(samples.begin() + kRate / 2, samples.begin() + 3 * kRate / 2);
  const double tone = powerAt(middle, kTone);
  EXPECT_NEAR(std::sqrt(2 * tone), kAmplitude, 0.05);  // a sine's power is half its peak squared
  for (const double note : {440.0, 554.37, 659.25, 880.0}) EXPECT_LT(powerAt(middle, note), tone / 100) << note;
}

}  // namespace
