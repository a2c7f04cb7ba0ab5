#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

// What a capture output delivers: one camera frame or one buffer of microphone sound, with its
// media time and the description of its format. Sample buffers are immutable once made (the
// pixels of a frame excepted, see PixelBuffer) and shared: the frame callback and the movie
// writer each hold one.

namespace media {

enum class MediaType { Video, Audio };

const char* mediaTypeName(MediaType type);

// Sample formats of audio buffers. The capture devices deliver signed 16-bit interleaved.
enum class AudioSampleFormat { S16 };

class FormatDescription;
using FormatDescriptionRef = std::shared_ptr<const FormatDescription>;

class FormatDescription {
 public:
  static FormatDescriptionRef video(int width, int height, std::uint32_t pixelFormat = kPixelFormat32BGRA);
  static FormatDescriptionRef audio(int sampleRate, int channels, AudioSampleFormat format = AudioSampleFormat::S16);

  MediaType mediaType() const { return type_; }
  // Video: the picture size and pixel format; 0 for audio.
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t pixelFormat() const { return pixelFormat_; }
  // Audio: frames per second, channels per frame, bytes per frame; 0 for video.
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  AudioSampleFormat sampleFormat() const { return sampleFormat_; }
  int bytesPerFrame() const { return type_ == MediaType::Audio ? channels_ * 2 : 0; }

  bool operator==(const FormatDescription& other) const;

 private:
  FormatDescription() = default;
  MediaType type_ = MediaType::Video;
  int width_ = 0;
  int height_ = 0;
  std::uint32_t pixelFormat_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
  AudioSampleFormat sampleFormat_ = AudioSampleFormat::S16;
};

class SampleBuffer;
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

class SampleBuffer {
 public:
  // A camera frame; null when the buffer or the format is missing or they disagree on the size.
  static SampleBufferRef videoFrame(PixelBufferRef pixels, FormatDescriptionRef format, MediaTime presentationTime,
                                    MediaTime duration = MediaTime::invalid());
  // A sound buffer of interleaved samples; null when the data is not a whole number of frames
  // of the format.
  static SampleBufferRef audioSamples(std::vector<std::int16_t> samples, FormatDescriptionRef format,
                                      MediaTime presentationTime);

  MediaType mediaType() const { return format_->mediaType(); }
  const FormatDescriptionRef& formatDescription() const { return format_; }
  MediaTime presentationTimeStamp() const { return pts_; }
  // A frame's duration as its source knows it (often invalid); a sound buffer's is its length.
  MediaTime duration() const { return duration_; }

  // The frame's picture; null for sound. Shared, so whoever holds the sample may draw into it.
  const PixelBufferRef& imageBuffer() const { return pixels_; }

  // Sound: the number of frames (one sample per channel each); 1 for a camera frame.
  int numSamples() const;
  // The interleaved samples (empty for a camera frame) and their bytes.
  const std::vector<std::int16_t>& audioData() const { return samples_; }
  std::size_t dataLength() const { return samples_.size() * sizeof(std::int16_t); }

 private:
  SampleBuffer() = default;
  FormatDescriptionRef format_;
  MediaTime pts_;
  MediaTime duration_;
  PixelBufferRef pixels_;
  std::vector<std::int16_t> samples_;
};

}  // namespace media
