#pragma once

// Shared pieces of the movie writer tests: settings dictionaries, and a rig that makes a writer
// with its inputs and feeds it synthetic camera pictures (numbered blocks) and a tone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/SyntheticCamera.h"

namespace writertest {

using foundation::Value;
using media::MediaTime;

inline Value videoSettings(int width, int height, std::int64_t bitRate = 0, int keyFrameInterval = 30) {
  Value compression = Value::dictionary();
  if (bitRate > 0) compression.set(media::kVideoAverageBitRateKey, bitRate);
  compression.set(media::kVideoMaxKeyFrameIntervalKey, keyFrameInterval);
  Value settings = Value::dictionary();
  settings.set(media::kVideoCodecKey, media::kVideoCodecH264);
  settings.set(media::kVideoWidthKey, width);
  settings.set(media::kVideoHeightKey, height);
  settings.set(media::kVideoCompressionPropertiesKey, compression);
  return settings;
}

inline Value audioSettings(int sampleRate = 44100, int channels = 1) {
  Value settings = Value::dictionary();
  settings.set(media::kAudioFormatIDKey, static_cast<std::int64_t>(media::kAudioFormatMPEG4AAC));
  settings.set(media::kAudioSampleRateKey, sampleRate);
  settings.set(media::kAudioEncoderBitRatePerChannelKey, 64000);
  settings.set(media::kAudioNumberOfChannelsKey, channels);
  settings.set(media::kAudioChannelLayoutKey, Value::data(nullptr, 0));
  return settings;
}

inline constexpr double kToneHz = 440.0;
inline constexpr double kToneAmplitude = 0.3;  // of full scale

// `frames` of a sine tone starting at sample `first`, the same in every channel.
inline std::vector<std::int16_t> tone(std::int64_t first, int frames, int sampleRate, int channels) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / sampleRate;
    const auto v = static_cast<std::int16_t>(std::lround(kToneAmplitude * 32767.0 * std::sin(2 * M_PI * kToneHz * t)));
    for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(i) * channels + c] = v;
  }
  return out;
}

struct RigOptions {
  int width = 320;
  int height = 240;
  std::int64_t bitRate = 192000;
  int keyFrameInterval = 30;
  bool picture = true;
  bool sound = true;
  int sampleRate = 44100;
  int channels = 1;
  media::AffineTransform transform;
  MediaTime fragmentInterval = MediaTime(1, 1);
  // The test claims the file itself (creates it empty) and makes the writer for the claimed file.
  bool claimFile = false;
  // The capture time that becomes the movie's 0: far from 0, so relative times are tested.
  MediaTime sessionStart = MediaTime(600 * 1000 + 180, 600);
};

// A started writer with a video input and adaptor and, if asked, a sound input.
struct Rig {
  RigOptions options;
  std::shared_ptr<media::AssetWriter> writer;
  std::shared_ptr<media::AssetWriterInput> video, audio;
  std::shared_ptr<media::PixelBufferAdaptor> adaptor;

  // Fails the current test (and leaves `writer` null) when any step fails.
  static Rig make(const std::string& path, RigOptions options = {}) {
    Rig rig;
    rig.options = options;
    media::MediaError error;
    if (options.claimFile) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0) << path;
      if (fd >= 0) ::close(fd);
    }
    auto writer = options.claimFile
                      ? media::AssetWriter::createForClaimedFile(path, media::MovieFileType::QuickTimeMovie, &error)
                      : media::AssetWriter::create(path, media::MovieFileType::QuickTimeMovie, &error);
    EXPECT_TRUE(writer) << error.localizedFailureReason;
    if (!writer) return rig;
    writer->setMovieFragmentInterval(options.fragmentInterval);
    if (options.picture) {
      rig.video = media::AssetWriterInput::create(
          media::MediaType::Video,
          videoSettings(options.width, options.height, options.bitRate, options.keyFrameInterval));
      EXPECT_TRUE(rig.video);
      if (!rig.video) return rig;
      rig.video->setExpectsMediaDataInRealTime(true);
      rig.video->setTransform(options.transform);
      rig.adaptor = media::PixelBufferAdaptor::create(rig.video, Value::dictionary());
      EXPECT_TRUE(rig.adaptor && writer->addInput(rig.video));
    }
    if (options.sound) {
      rig.audio =
          media::AssetWriterInput::create(media::MediaType::Audio, audioSettings(options.sampleRate, options.channels));
      EXPECT_TRUE(rig.audio && writer->addInput(rig.audio));
    }
    EXPECT_TRUE(writer->startWriting()) << (writer->error() ? writer->error()->localizedFailureReason : "");
    writer->startSessionAtSourceTime(options.sessionStart);
    rig.writer = writer;
    return rig;
  }

  // Movie time `seconds` as a capture time.
  MediaTime at(double seconds) const { return options.sessionStart + MediaTime::withSeconds(seconds, 600); }

  // Picture number `n` of the synthetic scene, with `n` in its blocks.
  media::PixelBufferRef picture(int n) const {
    auto pixels = media::PixelBuffer::create(options.width, options.height);
    media::SyntheticCameraSource::drawScene(*pixels, 1, n, n / 30.0, false);
    return pixels;
  }

  bool appendPicture(int n, MediaTime time) { return adaptor->appendPixelBuffer(picture(n), time); }

  // `frames` of tone starting at sample `first` of the movie's sound, stamped at that sample's
  // capture time plus `offset`.
  bool appendSound(std::int64_t first, int frames, MediaTime offset = MediaTime::zero()) {
    auto format = media::FormatDescription::audio(options.sampleRate, options.channels);
    auto sample =
        media::SampleBuffer::audioSamples(tone(first, frames, options.sampleRate, options.channels), format,
                                          options.sessionStart + MediaTime(first, options.sampleRate) + offset);
    return audio->appendSampleBuffer(sample);
  }

  // `seconds` of pictures at `fps` from movie time `pictureFrom` and, with sound, 1024-sample
  // buffers of tone from movie time `soundFrom` to `seconds`, each appended when its time has
  // come. Every append must succeed.
  void record(double seconds, int fps, double pictureFrom = 0.0, double soundFrom = 0.0) {
    const int frames = static_cast<int>(std::lround((seconds - pictureFrom) * fps));
    std::int64_t nextSound = std::lround(soundFrom * options.sampleRate);
    const std::int64_t soundEnd = static_cast<std::int64_t>(std::lround(seconds * options.sampleRate));
    auto appendSoundBuffer = [&] {
      const int length = static_cast<int>(std::min<std::int64_t>(1024, soundEnd - nextSound));
      const bool appended = appendSound(nextSound, length);
      EXPECT_TRUE(appended) << "sound at sample " << nextSound;
      nextSound += length;
      return appended;
    };
    for (int n = 0; n < frames; ++n) {
      const MediaTime fromStart = MediaTime::withSeconds(pictureFrom, 600) + MediaTime(n, fps);
      while (audio && nextSound < soundEnd && MediaTime(nextSound, options.sampleRate) <= fromStart) {
        if (!appendSoundBuffer()) return;
      }
      ASSERT_TRUE(video->isReadyForMoreMediaData());
      ASSERT_TRUE(appendPicture(n, options.sessionStart + fromStart)) << "picture " << n;
    }
    while (audio && nextSound < soundEnd) {
      if (!appendSoundBuffer()) return;
    }
  }
};

}  // namespace writertest
