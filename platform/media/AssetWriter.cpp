#include "platform/media/AssetWriter.h"
#include "platform/media/FfmpegLog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

using foundation::Result;
using foundation::Status;
using foundation::Value;

namespace {

// Video times are kept in 1/90000 s: exact for the capture timescale (1/600) and every common
// frame rate.
constexpr AVRational kVideoTimeBase{1, 90000};
// The rate the encoder assumes where it needs one; its rate control follows the frames' times.
constexpr AVRational kNominalFrameRate{30, 1};
constexpr int kDefaultKeyFrameInterval = 30;
constexpr std::int64_t kDefaultAudioBitRatePerChannel = 64000;
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxBitRate = 1'000'000'000;
// Sound that starts this close to where the previous buffer ended is joined to it: capture
// clocks stamp buffers with a little jitter, and a click of silence or a lost sample is worse.
constexpr double kAudioJoinSeconds = 0.005;
// A longer silence than this between two buffers is taken as a broken timestamp.
constexpr double kMaxAudioGapSeconds = 60.0;
// Streams may run this far apart before the muxer writes what it holds: keeps fragments coming
// when one input gets no samples (a microphone that is off).
constexpr std::int64_t kMaxInterleaveDelta = 2 * AV_TIME_BASE;
constexpr int kIoBufferSize = 1 << 16;

std::atomic<AssetWriter::FailurePoint> gInjectedFailure{AssetWriter::FailurePoint::None};

bool takeInjectedFailure(AssetWriter::FailurePoint point) {
  auto expected = point;
  return gInjectedFailure.compare_exchange_strong(expected, AssetWriter::FailurePoint::None);
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

MediaError writerError(int code, std::string description, std::string reason) {
  return MediaError{"writer", code, std::move(description), std::move(reason)};
}

MediaError recordingError(int code, std::string reason) {
  return writerError(code, "The movie could not be recorded", std::move(reason));
}

// ---- Settings ----

struct VideoSettings {
  int width = 0;
  int height = 0;
  std::int64_t bitRate = 0;  // 0: the encoder's own quality
  int keyFrameInterval = kDefaultKeyFrameInterval;
};

struct AudioSettings {
  int sampleRate = 0;
  int channels = 0;
  std::int64_t bitRate = 0;
};

// A positive whole number under `limit`, or nullopt (absent, not a number, out of range).
std::optional<std::int64_t> positiveNumber(const Value& v, std::int64_t limit) {
  if (!v.isNumber() || v.isBool()) return std::nullopt;
  const double d = v.doubleValue();
  if (!(d >= 1.0) || d > static_cast<double>(limit)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

Result<VideoSettings> parseVideoSettings(const Value& settings) {
  using R = Result<VideoSettings>;
  if (!settings.isDictionary()) return R::failure("the video settings are not a dictionary");
  if (settings.get(kVideoCodecKey).asString() != kVideoCodecH264) return R::failure("the video codec is not H.264");
  const auto width = positiveNumber(settings.get(kVideoWidthKey), kMaxSide);
  const auto height = positiveNumber(settings.get(kVideoHeightKey), kMaxSide);
  if (!width || !height) return R::failure("the video size is missing or out of range");
  // 4:2:0 pictures are made of 2x2 blocks.
  if (*width % 2 || *height % 2) return R::failure(fmt::format("the video size {}x{} is odd", *width, *height));
  VideoSettings out;
  out.width = static_cast<int>(*width);
  out.height = static_cast<int>(*height);
  const Value compression = settings.get(kVideoCompressionPropertiesKey);
  if (!compression.isNull() && !compression.isDictionary()) {
    return R::failure("the compression properties are not a dictionary");
  }
  const Value bitRate = compression.get(kVideoAverageBitRateKey);
  if (!bitRate.isNull()) {
    const auto rate = positiveNumber(bitRate, kMaxBitRate);
    if (!rate) return R::failure("the average bit rate is out of range");
    out.bitRate = *rate;
  }
  const Value interval = compression.get(kVideoMaxKeyFrameIntervalKey);
  if (!interval.isNull()) {
    const auto frames = positiveNumber(interval, 100000);
    if (!frames) return R::failure("the key-frame interval is out of range");
    out.keyFrameInterval = static_cast<int>(*frames);
  }
  return out;
}

bool encoderTakes(const AVCodec* codec, int sampleRate, int channels) {
  bool rateOk = !codec->supported_samplerates;
  for (const int* r = codec->supported_samplerates; r && *r; ++r) rateOk = rateOk || *r == sampleRate;
  AVChannelLayout wanted;
  av_channel_layout_default(&wanted, channels);
  bool layoutOk = !codec->ch_layouts;
  for (const AVChannelLayout* l = codec->ch_layouts; l && l->nb_channels; ++l) {
    layoutOk = layoutOk || av_channel_layout_compare(l, &wanted) == 0;
  }
  av_channel_layout_uninit(&wanted);
  return rateOk && layoutOk;
}

Result<AudioSettings> parseAudioSettings(const Value& settings) {
  using R = Result<AudioSettings>;
  if (!settings.isDictionary()) return R::failure("the sound settings are not a dictionary");
  const Value format = settings.get(kAudioFormatIDKey);
  if (!format.isNumber() || format.integerValue() != static_cast<std::int64_t>(kAudioFormatMPEG4AAC)) {
    return R::failure("the sound format is not AAC");
  }
  const auto rate = positiveNumber(settings.get(kAudioSampleRateKey), 192000);
  const auto channels = positiveNumber(settings.get(kAudioNumberOfChannelsKey), 8);
  if (!rate || !channels) return R::failure("the sample rate or channel count is missing or out of range");
  const Value layout = settings.get(kAudioChannelLayoutKey);
  if (!layout.isNull() && !(layout.isData() && layout.asData().empty())) {
    return R::failure("only the default channel layout is written");
  }
  std::int64_t perChannel = kDefaultAudioBitRatePerChannel;
  const Value bitRate = settings.get(kAudioEncoderBitRatePerChannelKey);
  if (!bitRate.isNull()) {
    const auto given = positiveNumber(bitRate, kMaxBitRate);
    if (!given) return R::failure("the bit rate per channel is out of range");
    perChannel = *given;
  }
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) return R::failure("there is no AAC encoder");
  if (!encoderTakes(aac, static_cast<int>(*rate), static_cast<int>(*channels))) {
    return R::failure(fmt::format("AAC cannot take {} Hz with {} channels", *rate, *channels));
  }
  AudioSettings out;
  out.sampleRate = static_cast<int>(*rate);
  out.channels = static_cast<int>(*channels);
  out.bitRate = perChannel * out.channels;
  return out;
}

// ---- FFmpeg object holders ----

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResamplerFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

class Track;

}  // namespace

// ---- The writer's shared state: the output file and the muxer ----

struct AssetWriterCore {
  std::string path;
  MediaTime fragmentInterval;
  std::atomic<AssetWriterStatus> status{AssetWriterStatus::Unknown};
  std::optional<MediaError> failure;
  std::optional<MediaError> lastRefusal;
  MediaTime sessionStart;

  AVFormatContext* format = nullptr;
  int fd = -1;
  bool createdFile = false;
  std::vector<std::unique_ptr<Track>> tracks;  // in the order of the writer's inputs

  ~AssetWriterCore() { closeOutput(false); }

  bool writing() const { return status.load() == AssetWriterStatus::Writing; }
  bool sessionStarted() const { return sessionStart.isValid(); }

  // Marks the writer failed. The encoders and the file stay open (this may be called from inside
  // a track) until releaseIfFailed() at the end of the public call.
  bool fail(MediaError error) {
    FOUNDATION_LOG("movie writer %s: %s", path.c_str(), error.localizedFailureReason.c_str());
    failure = std::move(error);
    status.store(AssetWriterStatus::Failed);
    return false;
  }
  bool failFfmpeg(int code, const std::string& what) {
    return fail(recordingError(code, fmt::format("{}: {}", what, avError(code))));
  }
  bool refuse(std::string reason) {
    lastRefusal = writerError(-1, "The sample could not be added to the movie", std::move(reason));
    return false;
  }

  // Writes one encoded packet, its times in `from`; a muxer or file error fails the writer.
  bool write(AVPacket* packet, AVStream* stream, AVRational from) {
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, from, stream->time_base);
    const int rc = av_interleaved_write_frame(format, packet);
    if (rc < 0) return failFfmpeg(rc, "writing the movie failed");
    return true;
  }

  bool openOutput();
  void closeOutput(bool removeFile);
  // Closes the file of a writer that failed; returns `result` for the caller's convenience.
  bool releaseIfFailed(bool result) {
    if (status.load() == AssetWriterStatus::Failed) closeOutput(false);
    return result;
  }
};

namespace {

// ---- File output that never replaces a file ----

int writeToFile(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
    done += static_cast<int>(n);
  }
  return size;
}

int readFromFile(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  ssize_t n;
  do {
    n = ::read(fd, buffer, static_cast<std::size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// ---- Tracks: one encoder and one stream each ----

class Track {
 public:
  virtual ~Track() = default;
  // Opens the encoder and adds the stream; before the header.
  virtual Status open(AVFormatContext* format) = 0;
  // Drains the encoder into the movie; before the trailer. False when the writer failed.
  virtual bool finish(AssetWriterCore& core) = 0;

 protected:
  // Sends `frame` (null: the end) and writes every packet that comes out.
  bool encode(AssetWriterCore& core, AVFrame* frame) {
    int rc = avcodec_send_frame(codec_.get(), frame);
    if (rc < 0) return core.failFfmpeg(rc, "the encoder refused a picture or sound");
    for (;;) {
      rc = avcodec_receive_packet(codec_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return core.failFfmpeg(rc, "encoding failed");
      if (!takePacket(core, packet_.get())) return false;
    }
  }
  // Writes (or holds) one packet that the encoder gave; the packet is left empty.
  virtual bool takePacket(AssetWriterCore& core, AVPacket* packet) {
    return core.write(packet, stream_, codec_->time_base);
  }

  Status openCodec(AVFormatContext* format, const AVCodec* encoder, AVDictionary** options) {
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(codec_.get(), encoder, options);
    if (rc < 0) return Status::failure(fmt::format("the {} encoder did not start: {}", encoder->name, avError(rc)));
    stream_ = avformat_new_stream(format, nullptr);
    if (!stream_) return Status::failure("out of memory");
    rc = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
    if (rc < 0) return Status::failure(fmt::format("bad stream parameters: {}", avError(rc)));
    stream_->time_base = codec_->time_base;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return Status::failure("out of memory");
    return Status::success();
  }

  CodecPtr codec_;
  AVStream* stream_ = nullptr;  // owned by the format context
  PacketPtr packet_;
  FramePtr frame_;
};

class VideoTrack final : public Track {
 public:
  VideoTrack(VideoSettings settings, AffineTransform transform) : settings_(settings), transform_(transform) {}

  Status open(AVFormatContext* format) override {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) return Status::failure("there is no H.264 encoder (libx264)");
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_) return Status::failure("out of memory");
    codec_->width = settings_.width;
    codec_->height = settings_.height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = kVideoTimeBase;
    codec_->framerate = kNominalFrameRate;
    codec_->gop_size = settings_.keyFrameInterval;
    codec_->max_b_frames = 0;  // presentation order is decode order: times go out as they came
    codec_->bit_rate = settings_.bitRate;
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    // Rate control by the pictures' own times: a camera at 15 frames per second gets the
    // asked bits per second, not half of them.
    av_dict_set(&options, "x264-params", "force-cfr=0", 0);
    Status opened = openCodec(format, encoder, &options);
    av_dict_free(&options);
    if (!opened) return opened;
    if (!(transform_ == AffineTransform::identity())) {
      auto* side = reinterpret_cast<std::int32_t*>(
          av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
      if (!side) return Status::failure("out of memory");
      transform_.toDisplayMatrix(side);
    }
    scaler_.reset(sws_getContext(settings_.width, settings_.height, AV_PIX_FMT_BGRA, settings_.width, settings_.height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    held_.reset(av_packet_alloc());
    if (!scaler_ || !held_) return Status::failure("cannot convert BGRA pictures");
    return Status::success();
  }

  // `pts` in kVideoTimeBase, from the session's start.
  bool append(AssetWriterCore& core, const PixelBuffer& pixels, std::int64_t pts) {
    if (pixels.width() != settings_.width || pixels.height() != settings_.height) {
      return core.refuse(fmt::format("a {}x{} picture for a {}x{} movie", pixels.width(), pixels.height(),
                                     settings_.width, settings_.height));
    }
    if (pts <= lastPts_) {
      return core.refuse(fmt::format("a picture at {:.6f} s, not after the previous one at {:.6f} s",
                                     pts * av_q2d(kVideoTimeBase), lastPts_ * av_q2d(kVideoTimeBase)));
    }
    av_frame_unref(frame_.get());
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = settings_.width;
    frame_->height = settings_.height;
    if (const int rc = av_frame_get_buffer(frame_.get(), 0); rc < 0) return core.failFfmpeg(rc, "out of memory");
    const std::uint8_t* source[4] = {pixels.baseAddress(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {pixels.bytesPerRow(), 0, 0, 0};
    sws_scale(scaler_.get(), source, sourceStride, 0, settings_.height, frame_->data, frame_->linesize);
    frame_->pts = pts;
    if (lastPts_ >= 0) lastInterval_ = pts - lastPts_;
    lastPts_ = pts;
    return encode(core, frame_.get());
  }

  bool finish(AssetWriterCore& core) override {
    if (!encode(core, nullptr)) return false;
    return writeHeld(core, std::nullopt);
  }

 private:
  // A packet is written once the next one is known, so that each picture lasts until the next:
  // the movie's sample durations, and each fragment's end, come out right.
  bool takePacket(AssetWriterCore& core, AVPacket* packet) override {
    if (!writeHeld(core, packet->pts)) return false;
    av_packet_move_ref(held_.get(), packet);
    return true;
  }

  bool writeHeld(AssetWriterCore& core, std::optional<std::int64_t> nextPts) {
    if (!held_->data) return true;
    if (nextPts) {
      held_->duration = *nextPts - held_->pts;
    } else {
      // The last picture lasts as long as the one before it (a lone picture: one nominal frame).
      held_->duration =
          lastInterval_ > 0 ? lastInterval_ : av_rescale_q(1, av_inv_q(kNominalFrameRate), kVideoTimeBase);
    }
    return core.write(held_.get(), stream_, codec_->time_base);
  }

  VideoSettings settings_;
  AffineTransform transform_;
  std::unique_ptr<SwsContext, ScalerFree> scaler_;
  PacketPtr held_;
  std::int64_t lastPts_ = -1;
  std::int64_t lastInterval_ = 0;
};

class AudioTrack final : public Track {
 public:
  explicit AudioTrack(AudioSettings settings) : settings_(settings) {}

  Status open(AVFormatContext* format) override {
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder) return Status::failure("there is no AAC encoder");
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_) return Status::failure("out of memory");
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = settings_.sampleRate;
    av_channel_layout_default(&codec_->ch_layout, settings_.channels);
    codec_->bit_rate = settings_.bitRate;
    codec_->time_base = AVRational{1, settings_.sampleRate};
    Status opened = openCodec(format, encoder, nullptr);
    if (!opened) return opened;
    SwrContext* resampler = nullptr;
    int rc = swr_alloc_set_opts2(&resampler, &codec_->ch_layout, AV_SAMPLE_FMT_FLTP, settings_.sampleRate,
                                 &codec_->ch_layout, AV_SAMPLE_FMT_S16, settings_.sampleRate, 0, nullptr);
    resampler_.reset(resampler);
    if (rc >= 0) rc = swr_init(resampler_.get());
    if (rc < 0) return Status::failure(fmt::format("cannot convert the sound: {}", avError(rc)));
    frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings_.channels, frameSize_ * 4));
    if (!fifo_) return Status::failure("out of memory");
    return Status::success();
  }

  int sampleRate() const { return settings_.sampleRate; }
  int channels() const { return settings_.channels; }

  // `start`: the buffer's first sample as a sample count from the session's start.
  bool append(AssetWriterCore& core, const std::int16_t* samples, int frames, std::int64_t start) {
    if (frames <= 0) return core.refuse("an empty sound buffer");
    const auto join = static_cast<std::int64_t>(kAudioJoinSeconds * settings_.sampleRate);
    const std::int64_t at = next_ && std::llabs(start - *next_) <= join ? *next_ : start;
    const std::int64_t writtenTo = next_.value_or(0);  // nothing goes before the session's start
    if (at + frames <= writtenTo)
      return core.refuse("a sound buffer with nothing after what is written (a repeat or an older one)");
    if (next_ && at > *next_) {
      if (at - *next_ > static_cast<std::int64_t>(kMaxAudioGapSeconds * settings_.sampleRate)) {
        return core.refuse("a sound buffer long after the previous one");
      }
      if (!addSilence(core, at - *next_)) return false;
      next_ = at;
    }
    const std::int64_t skip = std::max<std::int64_t>(0, writtenTo - at);  // the part written already
    if (!next_) {
      firstPts_ = at + skip;
      next_ = firstPts_;
    }
    const int taken = frames - static_cast<int>(skip);
    if (!addSamples(core, samples + skip * settings_.channels, taken)) return false;
    *next_ += taken;
    return encodeWholeFrames(core);
  }

  bool finish(AssetWriterCore& core) override {
    if (!encodeWholeFrames(core)) return false;
    const int left = av_audio_fifo_size(fifo_.get());
    if (left > 0) {
      const bool small = codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
      if (!small && !addSilence(core, frameSize_ - left)) return false;
      if (!encodeFrame(core, small ? left : frameSize_)) return false;
    }
    return encode(core, nullptr);
  }

 private:
  bool addSamples(AssetWriterCore& core, const std::int16_t* samples, int frames) {
    converted_.resize(static_cast<std::size_t>(frames) * settings_.channels);
    std::vector<std::uint8_t*> planes(settings_.channels);
    for (int c = 0; c < settings_.channels; ++c) {
      planes[c] = reinterpret_cast<std::uint8_t*>(converted_.data() + static_cast<std::size_t>(c) * frames);
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    const int done = swr_convert(resampler_.get(), planes.data(), frames, &in, frames);
    if (done != frames) return core.failFfmpeg(done < 0 ? done : AVERROR_BUG, "converting the sound failed");
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes.data()), frames) < frames) {
      return core.failFfmpeg(AVERROR(ENOMEM), "buffering the sound failed");
    }
    return true;
  }

  bool addSilence(AssetWriterCore& core, std::int64_t frames) {
    const std::vector<std::int16_t> quiet(static_cast<std::size_t>(frameSize_) * settings_.channels, 0);
    while (frames > 0) {
      const int n = static_cast<int>(std::min<std::int64_t>(frames, frameSize_));
      if (!addSamples(core, quiet.data(), n) || !encodeWholeFrames(core)) return false;
      frames -= n;
    }
    return true;
  }

  bool encodeWholeFrames(AssetWriterCore& core) {
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_) {
      if (!encodeFrame(core, frameSize_)) return false;
    }
    return true;
  }

  bool encodeFrame(AssetWriterCore& core, int frames) {
    av_frame_unref(frame_.get());
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->nb_samples = frames;
    frame_->sample_rate = settings_.sampleRate;
    if (int rc = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout); rc < 0) {
      return core.failFfmpeg(rc, "out of memory");
    }
    if (const int rc = av_frame_get_buffer(frame_.get(), 0); rc < 0) return core.failFfmpeg(rc, "out of memory");
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), frames) < frames) {
      return core.failFfmpeg(AVERROR_BUG, "reading buffered sound failed");
    }
    frame_->pts = firstPts_ + encoded_;
    encoded_ += frames;
    return encode(core, frame_.get());
  }

  // The encoder's first packet is its priming: it starts a frame before the first sample and
  // would need an edit list to be hidden. Dropping it keeps the sound on its given times; the
  // decoder then fades in over the first frame (23 ms at 44.1 kHz) instead of starting late.
  bool takePacket(AssetWriterCore& core, AVPacket* packet) override {
    if (packet->pts != AV_NOPTS_VALUE && packet->pts < firstPts_) {
      av_packet_unref(packet);
      return true;
    }
    return Track::takePacket(core, packet);
  }

  AudioSettings settings_;
  std::unique_ptr<SwrContext, ResamplerFree> resampler_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
  std::vector<float> converted_;
  int frameSize_ = 1024;
  std::optional<std::int64_t> next_;  // where the next buffer joins, in samples from the start
  std::int64_t firstPts_ = 0;         // the first sample handed to the encoder
  std::int64_t encoded_ = 0;          // samples handed to the encoder so far
};

}  // namespace

bool AssetWriterCore::openOutput() {
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    return fail(recordingError(AVERROR(err), fmt::format("cannot create {}: {}", path, std::strerror(err))));
  }
  createdFile = true;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  AVIOContext* io =
      buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &fd, readFromFile, writeToFile, seekInFile) : nullptr;
  if (!io) {
    av_free(buffer);
    return failFfmpeg(AVERROR(ENOMEM), "cannot write the movie");
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

void AssetWriterCore::closeOutput(bool removeFile) {
  tracks.clear();
  if (format) {
    if (format->pb) {
      avio_flush(format->pb);
      av_freep(&format->pb->buffer);
      avio_context_free(&format->pb);
    }
    avformat_free_context(format);
    format = nullptr;
  }
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (removeFile && createdFile) {
    ::unlink(path.c_str());
    createdFile = false;
  }
}

// ---- AffineTransform ----

AffineTransform AffineTransform::rotation(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

void AffineTransform::toDisplayMatrix(std::int32_t m[9]) const {
  auto fixed = [](double v, int bits) {
    const double scaled = std::round(v * static_cast<double>(1 << bits));
    return static_cast<std::int32_t>(
        std::clamp(scaled, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
  };
  m[0] = fixed(a, 16);
  m[1] = fixed(b, 16);
  m[2] = 0;
  m[3] = fixed(c, 16);
  m[4] = fixed(d, 16);
  m[5] = 0;
  m[6] = fixed(tx, 16);
  m[7] = fixed(ty, 16);
  m[8] = 1 << 30;
}

const char* assetWriterStatusName(AssetWriterStatus status) {
  switch (status) {
    case AssetWriterStatus::Unknown:
      return "unknown";
    case AssetWriterStatus::Writing:
      return "writing";
    case AssetWriterStatus::Completed:
      return "completed";
    case AssetWriterStatus::Failed:
      return "failed";
    case AssetWriterStatus::Cancelled:
      return "cancelled";
  }
  return "?";
}

// ---- AssetWriterInput ----

struct AssetWriterInput::State {
  MediaType type = MediaType::Video;
  Value settings;
  VideoSettings video;
  AudioSettings audio;
  bool realTime = false;
  AffineTransform transform;
  std::atomic<bool> heldBack{false};
  bool finished = false;
  bool hasAdaptor = false;
  std::weak_ptr<AssetWriterCore> writer;  // set when added
  std::size_t trackIndex = 0;

  // The writer and this input's track, when the input may take a sample now.
  std::pair<std::shared_ptr<AssetWriterCore>, Track*> ready() const {
    auto core = writer.lock();
    if (!core || finished || heldBack.load() || !core->writing() || !core->sessionStarted()) return {};
    if (trackIndex >= core->tracks.size()) return {};
    return {core, core->tracks[trackIndex].get()};
  }
};

AssetWriterInput::AssetWriterInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
AssetWriterInput::~AssetWriterInput() = default;

std::shared_ptr<AssetWriterInput> AssetWriterInput::create(MediaType mediaType, const Value& outputSettings) {
  auto state = std::make_unique<State>();
  state->type = mediaType;
  state->settings = outputSettings.copy();
  if (mediaType == MediaType::Video) {
    auto parsed = parseVideoSettings(outputSettings);
    if (!parsed) {
      FOUNDATION_LOG("video writer input refused: %s", parsed.error().c_str());
      return nullptr;
    }
    state->video = parsed.value();
  } else {
    auto parsed = parseAudioSettings(outputSettings);
    if (!parsed) {
      FOUNDATION_LOG("sound writer input refused: %s", parsed.error().c_str());
      return nullptr;
    }
    state->audio = parsed.value();
  }
  return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state)));
}

MediaType AssetWriterInput::mediaType() const { return state_->type; }
const Value& AssetWriterInput::outputSettings() const { return state_->settings; }
void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) { state_->realTime = realTime; }
bool AssetWriterInput::expectsMediaDataInRealTime() const { return state_->realTime; }
const AffineTransform& AssetWriterInput::transform() const { return state_->transform; }
void AssetWriterInput::markAsFinished() { state_->finished = true; }
void AssetWriterInput::setHeldBack(bool heldBack) { state_->heldBack.store(heldBack); }

void AssetWriterInput::setTransform(const AffineTransform& transform) {
  auto core = state_->writer.lock();
  if (core && core->status.load() != AssetWriterStatus::Unknown) {
    FOUNDATION_LOG("the display transform cannot change once writing has started");
    return;
  }
  state_->transform = transform;
}

bool AssetWriterInput::isReadyForMoreMediaData() const { return state_->ready().second != nullptr; }

bool AssetWriterInput::appendSampleBuffer(const SampleBufferRef& sample) {
  if (state_->type == MediaType::Video) {
    const bool isFrame = sample && sample->mediaType() == MediaType::Video;
    return appendFrame(isFrame ? sample->imageBuffer().get() : nullptr,
                       sample ? sample->presentationTimeStamp() : MediaTime::invalid());
  }
  auto [core, track] = state_->ready();
  if (!track) return false;
  if (takeInjectedFailure(AssetWriter::FailurePoint::Append)) {
    return core->releaseIfFailed(core->fail(recordingError(AVERROR(EIO), "an injected failure while adding sound")));
  }
  if (!sample || sample->mediaType() != MediaType::Audio) return core->refuse("not a sound buffer");
  auto* audio = static_cast<AudioTrack*>(track);
  const FormatDescriptionRef& format = sample->formatDescription();
  if (format->sampleRate() != audio->sampleRate() || format->channels() != audio->channels()) {
    return core->refuse(fmt::format("a sound buffer of {} Hz, {} channels for a track of {} Hz, {} channels",
                                    format->sampleRate(), format->channels(), audio->sampleRate(), audio->channels()));
  }
  const MediaTime fromStart = sample->presentationTimeStamp() - core->sessionStart;
  if (!fromStart.isValid()) return core->refuse("a sound buffer without a time");
  const std::int64_t start = fromStart.convertScale(audio->sampleRate()).value();
  return core->releaseIfFailed(audio->append(*core, sample->audioData().data(), sample->numSamples(), start));
}

bool AssetWriterInput::appendFrame(const PixelBuffer* pixels, MediaTime presentationTime) {
  if (state_->type != MediaType::Video) return false;
  auto [core, track] = state_->ready();
  if (!track) return false;
  if (takeInjectedFailure(AssetWriter::FailurePoint::Append)) {
    return core->releaseIfFailed(
        core->fail(recordingError(AVERROR(EIO), "an injected failure while adding a picture")));
  }
  if (!pixels) return core->refuse("not a picture");
  if (pixels->pixelFormat() != kPixelFormat32BGRA) return core->refuse("a picture that is not BGRA");
  const MediaTime fromStart = presentationTime - core->sessionStart;
  if (!fromStart.isValid()) return core->refuse("a picture without a time");
  if (fromStart < MediaTime::zero()) return core->refuse("a picture from before the session's start");
  const std::int64_t pts = fromStart.convertScale(kVideoTimeBase.den).value();
  return core->releaseIfFailed(static_cast<VideoTrack*>(track)->append(*core, *pixels, pts));
}

// ---- PixelBufferAdaptor ----

std::shared_ptr<PixelBufferAdaptor> PixelBufferAdaptor::create(std::shared_ptr<AssetWriterInput> input,
                                                               const Value& sourcePixelBufferAttributes) {
  auto refuse = [](const char* why) {
    FOUNDATION_LOG("pixel buffer adaptor refused: %s", why);
    return nullptr;
  };
  if (!input || input->mediaType() != MediaType::Video) return refuse("not a video input");
  AssetWriterInput::State& state = *input->state_;
  if (state.hasAdaptor) return refuse("the input has an adaptor already");
  auto core = state.writer.lock();
  if (core && core->status.load() != AssetWriterStatus::Unknown) return refuse("the writer has started");
  const Value& attributes = sourcePixelBufferAttributes;
  const Value format = attributes.get(kPixelBufferPixelFormatTypeKey);
  if (!format.isNull() && format.integerValue() != static_cast<std::int64_t>(kPixelFormat32BGRA)) {
    return refuse("the pixel format is not BGRA");
  }
  const Value width = attributes.get(kPixelBufferWidthKey);
  const Value height = attributes.get(kPixelBufferHeightKey);
  if ((!width.isNull() && width.integerValue() != state.video.width) ||
      (!height.isNull() && height.integerValue() != state.video.height)) {
    return refuse("the picture size differs from the input's");
  }
  state.hasAdaptor = true;
  return std::shared_ptr<PixelBufferAdaptor>(new PixelBufferAdaptor(std::move(input), attributes.copy()));
}

bool PixelBufferAdaptor::appendPixelBuffer(const PixelBufferRef& pixelBuffer, MediaTime presentationTime) {
  return input_->appendFrame(pixelBuffer.get(), presentationTime);
}

// ---- AssetWriter ----

void AssetWriter::injectFailure(FailurePoint point) { gInjectedFailure.store(point); }

std::shared_ptr<AssetWriter> AssetWriter::create(const std::string& path, MovieFileType fileType, MediaError* error) {
  auto refuse = [&](std::string reason) -> std::shared_ptr<AssetWriter> {
    FOUNDATION_LOG("movie writer for %s refused: %s", path.c_str(), reason.c_str());
    if (error) *error = recordingError(AVERROR(EINVAL), std::move(reason));
    return nullptr;
  };
  if (fileType != MovieFileType::QuickTimeMovie) return refuse("unknown file type");
  if (path.empty()) return refuse("no file name");
  if (takeInjectedFailure(FailurePoint::Create)) return refuse("an injected failure");
  std::error_code ec;
  const std::filesystem::path file(path);
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
    return refuse(fmt::format("{} exists already", path));
  }
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec)) return refuse(fmt::format("{} is not a folder", folder.string()));
  auto core = std::make_shared<AssetWriterCore>();
  core->path = path;
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(core)));
}

AssetWriter::AssetWriter(std::shared_ptr<AssetWriterCore> core) : core_(std::move(core)) {}
AssetWriter::~AssetWriter() = default;

const std::string& AssetWriter::outputPath() const { return core_->path; }

void AssetWriter::setMovieFragmentInterval(MediaTime interval) {
  if (core_->status.load() != AssetWriterStatus::Unknown) {
    FOUNDATION_LOG("the movie fragment interval cannot change once writing has started");
    return;
  }
  core_->fragmentInterval = interval;
}

MediaTime AssetWriter::movieFragmentInterval() const { return core_->fragmentInterval; }
AssetWriterStatus AssetWriter::status() const { return core_->status.load(); }

std::optional<MediaError> AssetWriter::error() const { return core_->failure ? core_->failure : core_->lastRefusal; }

MediaTime AssetWriter::sessionStartTime() const { return core_->sessionStart; }

bool AssetWriter::canApplyOutputSettings(const Value& settings, MediaType mediaType) const {
  return mediaType == MediaType::Video ? parseVideoSettings(settings).ok() : parseAudioSettings(settings).ok();
}

bool AssetWriter::canAddInput(const std::shared_ptr<AssetWriterInput>& input) const {
  if (!input || core_->status.load() != AssetWriterStatus::Unknown) return false;
  if (!input->state_->writer.expired()) return false;
  return std::none_of(inputs_.begin(), inputs_.end(),
                      [&](const auto& added) { return added->mediaType() == input->mediaType(); });
}

bool AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input) {
  if (!canAddInput(input)) return false;
  input->state_->writer = core_;
  input->state_->trackIndex = inputs_.size();
  inputs_.push_back(input);
  return true;
}

bool AssetWriter::startWriting() {
  AssetWriterCore& core = *core_;
  if (core.status.load() != AssetWriterStatus::Unknown || inputs_.empty()) return false;
  const bool started = start();
  if (!started) core.closeOutput(true);  // a file without a header holds nothing
  return started;
}

bool AssetWriter::start() {
  AssetWriterCore& core = *core_;
  if (takeInjectedFailure(FailurePoint::StartWriting)) {
    return core.fail(recordingError(AVERROR(EIO), "an injected failure at the start"));
  }
  routeFfmpegLog();
  if (int rc = avformat_alloc_output_context2(&core.format, nullptr, "mov", nullptr); rc < 0 || !core.format) {
    return core.failFfmpeg(rc < 0 ? rc : AVERROR(ENOMEM), "cannot make a QuickTime movie");
  }
  core.format->max_interleave_delta = kMaxInterleaveDelta;
  for (const auto& input : inputs_) {
    const AssetWriterInput::State& state = *input->state_;
    std::unique_ptr<Track> track;
    if (state.type == MediaType::Video) {
      track = std::make_unique<VideoTrack>(state.video, state.transform);
    } else {
      track = std::make_unique<AudioTrack>(state.audio);
    }
    if (Status opened = track->open(core.format); !opened) {
      return core.fail(recordingError(AVERROR(EINVAL), opened.error()));
    }
    core.tracks.push_back(std::move(track));
  }
  if (!core.openOutput()) return false;
  AVDictionary* options = nullptr;
  // No edit lists: common readers drop or misplace the samples of a fragmented movie that has
  // one. Times are never shifted either (the sound's priming packet is dropped instead, see
  // AudioTrack), so every sample stays where it was given.
  av_dict_set(&options, "use_editlist", "0", 0);
  core.format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
  const MediaTime interval = core.fragmentInterval;
  if (interval.isValid() && interval > MediaTime::zero()) {
    av_dict_set_int(&options, "frag_duration", std::max<std::int64_t>(1, interval.convertScale(1000000).value()), 0);
    av_dict_set(&options, "movflags", "+empty_moov", 0);  // see the header: fragments from the start
  }
  const int rc = avformat_write_header(core.format, &options);
  av_dict_free(&options);
  if (rc < 0) return core.failFfmpeg(rc, "cannot write the movie's header");
  core.status.store(AssetWriterStatus::Writing);
  return true;
}

void AssetWriter::startSessionAtSourceTime(MediaTime startTime) {
  if (!core_->writing() || core_->sessionStarted() || !startTime.isValid()) {
    FOUNDATION_LOG("movie session start at %s ignored (%s)", startTime.description().c_str(),
                   assetWriterStatusName(status()));
    return;
  }
  core_->sessionStart = startTime;
}

bool AssetWriter::finishWriting() {
  AssetWriterCore& core = *core_;
  if (!core.writing()) return core.status.load() == AssetWriterStatus::Completed;
  return core.releaseIfFailed(finish());
}

bool AssetWriter::finish() {
  AssetWriterCore& core = *core_;
  if (takeInjectedFailure(FailurePoint::Finish)) {
    return core.fail(recordingError(AVERROR(EIO), "an injected failure at the end"));
  }
  for (auto& track : core.tracks) {
    if (!track->finish(core)) return false;
  }
  if (const int rc = av_write_trailer(core.format); rc < 0) return core.failFfmpeg(rc, "cannot finish the movie");
  avio_flush(core.format->pb);
  if (core.format->pb->error < 0) return core.failFfmpeg(core.format->pb->error, "cannot finish the movie");
  if (::fsync(core.fd) != 0) {
    const int err = errno;
    return core.fail(recordingError(AVERROR(err), fmt::format("cannot save {}: {}", core.path, std::strerror(err))));
  }
  core.closeOutput(false);
  core.status.store(AssetWriterStatus::Completed);
  return true;
}

void AssetWriter::finishWritingWithCompletionHandler(const std::function<void()>& completion) {
  finishWriting();
  if (completion) completion();
}

void AssetWriter::cancelWriting() {
  const AssetWriterStatus now = core_->status.load();
  if (now == AssetWriterStatus::Completed || now == AssetWriterStatus::Cancelled) return;
  core_->closeOutput(true);
  core_->status.store(AssetWriterStatus::Cancelled);
}

}  // namespace media
