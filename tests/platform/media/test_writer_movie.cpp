// The movie writer's output read back with FFmpeg: tracks, times, frames, sound, the display
// matrix and the fragments.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "movie_probe.h"
#include "platform/foundation/Log.h"
#include "platform/media/AssetStill.h"
#include "support/TempHome.h"
#include "writer_test_support.h"

extern "C" {
#include <libavutil/display.h>
}

namespace {

using media::AffineTransform;
using media::AssetWriterStatus;
using media::MediaTime;
using writertest::Rig;
using writertest::RigOptions;

constexpr double kFrame = 1.0 / 30;

class WriterMovieTest : public testsupport::TempHomeTest {
 protected:
  std::string moviePath(const std::string& name = "movie.MOV") const { return home_.file(name); }

  static void finish(Rig& rig) {
    ASSERT_TRUE(rig.writer->finishWriting()) << rig.writer->error()->localizedFailureReason;
    EXPECT_EQ(rig.writer->status(), AssetWriterStatus::Completed);
  }
};

// Two seconds of picture and sound, turned a quarter, in 1 s fragments: everything a recording
// needs to come out of the file again.
TEST_F(WriterMovieTest, PictureAndSoundComeBackAsWritten) {
  RigOptions options;
  options.transform = AffineTransform::rotation(M_PI / 2);
  Rig rig = Rig::make(moviePath(), options);
  ASSERT_TRUE(rig.writer);
  rig.record(2.0, 30);
  finish(rig);

  const auto movie = movieprobe::probe(moviePath());
  ASSERT_TRUE(movie);
  EXPECT_NE(movie->format.find("mov"), std::string::npos);
  const movieprobe::Track* video = movie->video();
  const movieprobe::Track* audio = movie->audio();
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->width, 320);
  EXPECT_EQ(video->height, 240);
  EXPECT_EQ(video->packets, 60);
  EXPECT_NEAR(video->start, 0.0, 1e-6);
  EXPECT_NEAR(video->duration(), 2.0, 1e-3);
  EXPECT_NEAR(movie->duration, 2.0, kFrame);
  EXPECT_EQ(audio->codec, "aac");
  EXPECT_EQ(audio->sampleRate, 44100);
  EXPECT_EQ(audio->channels, 1);
  EXPECT_NEAR(audio->duration(), video->duration(), kFrame);
  // The duration other parts of the program read (the library's movie length).
  EXPECT_NEAR(media::AssetStill::durationSeconds(moviePath()).valueOr(0), 2.0, kFrame);

  // Key frames at least every 30 pictures.
  ASSERT_FALSE(video->keyTimes.empty());
  EXPECT_NEAR(video->keyTimes.front(), 0.0, 1e-6);
  for (std::size_t i = 1; i < video->keyTimes.size(); ++i) {
    EXPECT_LE(video->keyTimes[i] - video->keyTimes[i - 1], 1.0 + 1e-6);
  }
  EXPECT_GE(video->keyTimes.size(), 2u);

  // The display matrix is the rotation as given, which players read as a quarter turn.
  ASSERT_TRUE(video->displayMatrix);
  std::int32_t expected[9];
  options.transform.toDisplayMatrix(expected);
  EXPECT_TRUE(std::equal(expected, expected + 9, video->displayMatrix->begin()));
  EXPECT_NEAR(av_display_rotation_get(video->displayMatrix->data()), -90.0, 1e-6);
  EXPECT_FALSE(audio->displayMatrix);

  // Fragmented: the movie header first, then a fragment per second.
  const auto boxes = movieprobe::topLevelBoxes(moviePath());
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 2);

  // Every picture once, in order, at its own time.
  const auto pictures = movieprobe::pictures(moviePath());
  ASSERT_EQ(pictures.size(), 60u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_TRUE(pictures[i].counter) << "picture " << i;
    EXPECT_EQ(*pictures[i].counter, i);
    EXPECT_NEAR(pictures[i].seconds, i * kFrame, 1e-4) << "picture " << i;
  }

  // The tone, at its level and pitch: the sound went through conversion and encoding intact.
  const auto sound = movieprobe::sound(moviePath());
  ASSERT_EQ(sound.sampleRate, 44100);
  EXPECT_NEAR(sound.start, 0.0, 0.001);
  EXPECT_NEAR(sound.samples.size() / 44100.0, 2.0, kFrame);
  const double level = movieprobe::rms(sound.samples, 4410, 4410 + 44100);
  EXPECT_NEAR(level, writertest::kToneAmplitude / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(movieprobe::upwardCrossings(sound.samples, 4410, 4410 + 44100), writertest::kToneHz, 5);
}

// Readers of a fragmented movie move a track's late first sample to 0, so a track that starts
// after the session would play ahead of the other. The writer starts both at 0: a late first
// picture is shown from 0, late sound is preceded by silence; every later sample keeps its time.
TEST_F(WriterMovieTest, ATrackThatStartsLateStillStartsAtTheSessionStart) {
  struct Case {
    const char* name;
    double pictureFrom, soundFrom;
  } cases[] = {
      {"the first picture comes 0.1 s after the first sound", 0.1, 0.0},
      {"the first sound comes 0.1 s after the first picture", 0.0, 0.1},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = moviePath(fmt::format("late{}.MOV", index++));
    foundation::LogCapture log;
    Rig rig = Rig::make(path, {});
    ASSERT_TRUE(rig.writer);
    rig.record(2.0, 30, c.pictureFrom, c.soundFrom);
    finish(rig);
    EXPECT_FALSE(log.contains("nonzero dts"));

    const auto movie = movieprobe::probe(path);
    ASSERT_TRUE(movie && movie->video() && movie->audio());
    EXPECT_NEAR(movie->video()->start, 0.0, 1e-6);
    EXPECT_NEAR(movie->audio()->start, 0.0, 1e-6);

    const auto pictures = movieprobe::pictures(path);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(std::lround((2.0 - c.pictureFrom) * 30)));
    EXPECT_NEAR(pictures[0].seconds, 0.0, 1e-4);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(pictures[i].counter.value_or(9999), i);
      if (i > 0) {
        EXPECT_NEAR(pictures[i].seconds, c.pictureFrom + i * kFrame, 1e-4) << "picture " << i;
      }
    }

    // The tone begins where it was given (the encoder blurs its onset over one 1024-sample frame).
    const auto sound = movieprobe::sound(path);
    ASSERT_EQ(sound.sampleRate, 44100);
    EXPECT_NEAR(sound.start, 0.0, 1e-6);
    const auto onset = static_cast<std::size_t>(c.soundFrom * 44100);
    if (onset > 1024) {
      EXPECT_LT(movieprobe::rms(sound.samples, 0, onset - 1024), 0.01);
    }
    const double toneLevel = writertest::kToneAmplitude / std::sqrt(2.0);
    EXPECT_NEAR(movieprobe::rms(sound.samples, onset + 1024, onset + 1024 + 4410), toneLevel, 0.02);
    EXPECT_NEAR(sound.samples.size() / 44100.0, 2.0, kFrame);
  }
}

// Without sound, and with the pictures' times uneven: the movie keeps the times as given,
// including a pause in the middle, rather than counting frames. Without a fragment interval
// it is one plain movie.
TEST_F(WriterMovieTest, AVideoOnlyMovieKeepsTheGivenTimes) {
  RigOptions options;
  options.sound = false;
  options.fragmentInterval = MediaTime::invalid();
  Rig rig = Rig::make(moviePath(), options);
  ASSERT_TRUE(rig.writer);
  std::vector<double> times;
  for (int n = 0; n < 15; ++n) times.push_back(n / 15.0);        // 15 fps for a second
  for (int n = 0; n < 15; ++n) times.push_back(2.0 + n / 30.0);  // a second later, 30 fps
  for (std::size_t n = 0; n < times.size(); ++n) {
    ASSERT_TRUE(rig.appendPicture(static_cast<int>(n), rig.at(times[n])));
  }
  finish(rig);

  const auto movie = movieprobe::probe(moviePath());
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->tracks.size(), 1u);
  ASSERT_TRUE(movie->video());
  EXPECT_EQ(movie->video()->packets, 30);
  // The last picture lasts as long as the one before it.
  EXPECT_NEAR(movie->video()->duration(), 2.0 + 15 / 30.0, 1e-3);
  EXPECT_FALSE(movie->video()->displayMatrix);  // upright: no matrix written
  const auto boxes = movieprobe::topLevelBoxes(moviePath());
  EXPECT_EQ(std::find(boxes.begin(), boxes.end(), "moof"), boxes.end());

  const auto pictures = movieprobe::pictures(moviePath());
  ASSERT_EQ(pictures.size(), times.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].counter.value_or(9999), i);
    EXPECT_NEAR(pictures[i].seconds, times[i], 1e-4);
  }
}

// The compression properties reach the encoder: its own record of its settings in the movie
// holds the asked average bit rate (in kbit/s) and key-frame interval, and the key frames in
// the file come at least that often. (How close the encoder then gets to the rate is its own
// affair: with one or two threads its rate control misses a small picture by far.)
TEST_F(WriterMovieTest, TheBitRateAndKeyFrameIntervalAreHandedToTheEncoder) {
  struct Case {
    std::int64_t bitRate;  // 0: none asked, the encoder keeps a constant quality
    int keyFrameInterval;
    int fps;
  } cases[] = {{50000, 30, 30}, {200000, 30, 15}, {1382400, 10, 30}, {0, 30, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} bit/s, key frames every {}, {} fps", c.bitRate, c.keyFrameInterval, c.fps));
    const std::string path = moviePath(fmt::format("{}-{}-{}.MOV", c.bitRate, c.keyFrameInterval, c.fps));
    RigOptions options;
    options.sound = false;
    options.bitRate = c.bitRate;
    options.keyFrameInterval = c.keyFrameInterval;
    Rig rig = Rig::make(path, options);
    ASSERT_TRUE(rig.writer);
    rig.record(3.0, c.fps);
    finish(rig);

    const std::string settings = movieprobe::encoderSettings(path);
    ASSERT_FALSE(settings.empty());
    if (c.bitRate > 0) {
      EXPECT_EQ(movieprobe::encoderSetting(settings, "rc"), "abr") << settings;
      EXPECT_EQ(movieprobe::encoderSetting(settings, "bitrate"), std::to_string(c.bitRate / 1000)) << settings;
    } else {
      EXPECT_EQ(movieprobe::encoderSetting(settings, "rc"), "crf") << settings;
    }
    EXPECT_EQ(movieprobe::encoderSetting(settings, "keyint"), std::to_string(c.keyFrameInterval)) << settings;

    const auto movie = movieprobe::probe(path);
    ASSERT_TRUE(movie && movie->video());
    ASSERT_EQ(movie->video()->packets, 3 * c.fps);
    const auto& keys = movie->video()->keyTimes;
    ASSERT_FALSE(keys.empty());
    EXPECT_NEAR(keys.front(), 0.0, 1e-6);
    for (std::size_t i = 1; i < keys.size(); ++i) {
      EXPECT_LE(std::lround((keys[i] - keys[i - 1]) * c.fps), c.keyFrameInterval) << "at " << keys[i];
    }
    EXPECT_LE(std::lround((3.0 - keys.back()) * c.fps), c.keyFrameInterval);
  }
}

// A sound input that never gets a buffer (the microphone switched off) leaves an empty sound
// track; the pictures still come out whole and in fragments.
TEST_F(WriterMovieTest, ASoundInputWithoutSoundLeavesThePictureWhole) {
  Rig rig = Rig::make(moviePath(), {});
  ASSERT_TRUE(rig.writer);
  for (int n = 0; n < 90; ++n) ASSERT_TRUE(rig.appendPicture(n, rig.at(n / 30.0)));
  finish(rig);
  const auto movie = movieprobe::probe(moviePath());
  ASSERT_TRUE(movie && movie->video());
  EXPECT_EQ(movie->video()->packets, 90);
  EXPECT_NEAR(movie->video()->duration(), 3.0, 1e-3);
  EXPECT_EQ(movie->audio() ? movie->audio()->packets : 0, 0);
  const auto boxes = movieprobe::topLevelBoxes(moviePath());
  EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 2);
  EXPECT_EQ(movieprobe::pictures(moviePath()).size(), 90u);
}

// The fragments are what a recording keeps when it never gets its trailer: a copy cut off
// part-way through the file still opens and plays its first second.
TEST_F(WriterMovieTest, AMovieCutOffBeforeItsEndStillPlaysItsFirstFragments) {
  Rig rig = Rig::make(moviePath(), {});
  ASSERT_TRUE(rig.writer);
  rig.record(3.0, 30);
  finish(rig);

  std::string bytes;
  {
    std::ifstream in(moviePath(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string cut = home_.file("cut.MOV");
  home_.writeFile("cut.MOV", std::string_view(bytes).substr(0, bytes.size() * 3 / 4));
  const auto pictures = movieprobe::pictures(cut);
  ASSERT_GE(pictures.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(pictures[i].counter.value_or(9999), i);
}

}  // namespace
