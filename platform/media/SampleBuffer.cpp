/*
 * Builds format descriptions and samples through factories that check their arguments first and
 * return null on refusal. Since the constructors are private, a sample that exists has a format of
 * its own kind, so numSamples() and mediaType() dereference that format without a check.
 */
#include "platform/media/SampleBuffer.h"

namespace media {

const char* mediaTypeName(MediaType type) { return type == MediaType::Video ? "video" : "audio"; }

FormatDescriptionRef FormatDescription::video(int width, int height, std::uint32_t pixelFormat) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* fd = new FormatDescription();
  fd->type_ = MediaType::Video;
  fd->width_ = width;
  fd->height_ = height;
  fd->pixelFormat_ = pixelFormat;
  // The private constructor is out of make_shared's reach, so the object is made with new and
  // wrapped here.
  return FormatDescriptionRef(fd);
}

FormatDescriptionRef FormatDescription::audio(int sampleRate, int channels, AudioSampleFormat format) {
  // Demanding at least one channel keeps the divisions by channels() in audioSamples() and
  // numSamples() off zero.
  if (sampleRate <= 0 || channels <= 0 || channels > 8) return nullptr;
  auto* fd = new FormatDescription();
  fd->type_ = MediaType::Audio;
  fd->sampleRate_ = sampleRate;
  fd->channels_ = channels;
  fd->sampleFormat_ = format;
  return FormatDescriptionRef(fd);
}

bool FormatDescription::operator==(const FormatDescription& other) const {
  return type_ == other.type_ && width_ == other.width_ && height_ == other.height_ &&
         pixelFormat_ == other.pixelFormat_ && sampleRate_ == other.sampleRate_ && channels_ == other.channels_ &&
         sampleFormat_ == other.sampleFormat_;
}

SampleBufferRef SampleBuffer::videoFrame(PixelBufferRef pixels, FormatDescriptionRef format, MediaTime presentationTime,
                                         MediaTime duration) {
  if (!pixels || !format || format->mediaType() != MediaType::Video) return nullptr;
  // Only the size is compared here, not the pixel format.
  if (pixels->width() != format->width() || pixels->height() != format->height()) return nullptr;
  auto* sample = new SampleBuffer();
  sample->format_ = std::move(format);
  sample->pts_ = presentationTime;
  sample->duration_ = duration;
  sample->pixels_ = std::move(pixels);
  return SampleBufferRef(sample);
}

SampleBufferRef SampleBuffer::audioSamples(std::vector<std::int16_t> samples, FormatDescriptionRef format,
                                           MediaTime presentationTime) {
  if (!format || format->mediaType() != MediaType::Audio) return nullptr;
  // Five samples of a stereo format are refused; an empty vector passes and makes a sample of zero
  // length.
  if (samples.size() % static_cast<std::size_t>(format->channels()) != 0) return nullptr;
  auto* sample = new SampleBuffer();
  const auto frames = static_cast<std::int64_t>(samples.size() / static_cast<std::size_t>(format->channels()));
  // Must come before the format is moved from, which leaves it null. 1024 mono samples at 44100 Hz
  // last 1024/44100 s, about 23 ms.
  sample->duration_ = MediaTime(frames, format->sampleRate());
  sample->format_ = std::move(format);
  sample->pts_ = presentationTime;
  sample->samples_ = std::move(samples);
  return SampleBufferRef(sample);
}

int SampleBuffer::numSamples() const {
  if (mediaType() == MediaType::Video) return 1;
  return static_cast<int>(samples_.size() / static_cast<std::size_t>(format_->channels()));
}

}  // namespace media
