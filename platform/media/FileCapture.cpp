/*
 * Decodes a media file in an endless loop, once for pictures and once for sound. Both sources pull
 * frames from a StreamDecoder and, at the end of the stream, rewind it and carry on. The camera
 * works in two steps: nextFrameTime() decodes a frame and holds it, then readFrame() crops, scales
 * and releases it. The microphone converts whole decoded frames and queues what a read doesn't
 * use. open() must succeed before either delivers anything, and close() drops all decoding state.
 */
#include "platform/media/FileCapture.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/foundation/Log.h"

namespace media {

namespace {

using ff::avError;
using foundation::Status;

// Our time stamps for file frames: fine enough for any frame rate.
constexpr std::int32_t kFileTimescale = 90000;

// One stream of a file, decoded frame after frame, that can start over.
class StreamDecoder {
 public:
  // Only records what to decode; the file is first touched in open().
  StreamDecoder(std::string path, AVMediaType type) : path_(std::move(path)), type_(type) {}
  ~StreamDecoder() { closeAll(); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Also serves as the fallback of rewind(), so it first drops whatever an earlier call left open.
  Status open() {
    closeAll();
    routeFfmpegLog();
    AVFormatContext* opened = nullptr;
    int r = avformat_open_input(&opened, path_.c_str(), nullptr, nullptr);
    if (r < 0) return fail("open", r);
    // Owned only from here on: when avformat_open_input fails it frees the context itself.
    format_.reset(opened);
    if ((r = avformat_find_stream_info(format_.get(), nullptr)) < 0) return fail("read stream information of", r);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_.get(), type_, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) {
      return Status::failure(fmt::format("\"{}\" has no {} stream that can be decoded", path_,
                                         type_ == AVMEDIA_TYPE_VIDEO ? "video" : "audio"));
    }
    codec_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!codec_ || !packet_) return Status::failure("out of memory");
    if ((r = avcodec_parameters_to_context(codec_.get(), format_->streams[stream_]->codecpar)) < 0)
      return fail("configure the decoder of", r);
    if ((r = avcodec_open2(codec_.get(), codec, nullptr)) < 0) return fail("open the decoder of", r);
    draining_ = false;
    return Status::success();
  }

  // 0 with a frame, AVERROR_EOF at the end of the stream, another negative code on failure.
  int next(AVFrame* frame) {
    for (;;) {
      int r = avcodec_receive_frame(codec_.get(), frame);
      if (r == 0 || r == AVERROR_EOF) return r;
      if (r != AVERROR(EAGAIN)) return r;
      r = av_read_frame(format_.get(), packet_.get());
      if (r == AVERROR_EOF) {
        if (draining_) return AVERROR_EOF;
        draining_ = true;
        // A null packet tells the decoder that no more input follows, so it hands out the frames
        // it still holds back before it reports the end of the stream.
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (r < 0) return r;
      if (packet_->stream_index == stream_) r = avcodec_send_packet(codec_.get(), packet_.get());
      av_packet_unref(packet_.get());
      // A packet the decoder rejects as invalid data is skipped, so a damaged spot in the file
      // doesn't end the stream.
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) return r;
    }
  }

  // Back to the first frame; reopens the file when it can't seek.
  Status rewind() {
    const AVStream* stream = format_->streams[stream_];
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The start time is both target and upper limit, so the seek can't land after the first frame.
    if (avformat_seek_file(format_.get(), stream_, INT64_MIN, start, start, 0) >= 0) {
      // A drained decoder accepts no new packets until it is flushed, and draining_ must be
      // cleared with it so that the next end of file drains again.
      avcodec_flush_buffers(codec_.get());
      draining_ = false;
      return Status::success();
    }
    return open();
  }

  // This and the two accessors below need a successful open(). rewind() may reopen the file and
  // replace the objects behind them, so don't keep the pointer.
  AVCodecContext* codec() const { return codec_.get(); }
  AVRational timeBase() const { return format_->streams[stream_]->time_base; }
  AVRational frameRate() const { return format_->streams[stream_]->avg_frame_rate; }
  const std::string& path() const { return path_; }

 private:
  Status fail(const char* what, int code) {
    return Status::failure(fmt::format("could not {} \"{}\": {}", what, path_, avError(code)));
  }
  void closeAll() {
    packet_.reset();
    codec_.reset();
    format_.reset();
  }

  std::string path_;
  AVMediaType type_;
  std::unique_ptr<AVFormatContext, ff::FormatCloser> format_;
  std::unique_ptr<AVCodecContext, ff::CodecFreer> codec_;
  std::unique_ptr<AVPacket, ff::PacketFreer> packet_;
  int stream_ = -1;
  bool draining_ = false;
};

using FramePtr = std::unique_ptr<AVFrame, ff::FrameFreer>;

}  // namespace

// ---- FileCameraSource -------------------------------------------------------------------------

struct FileCameraSource::Decoder {
  explicit Decoder(const std::string& path) : stream(path, AVMEDIA_TYPE_VIDEO), frame(av_frame_alloc()) {}

  StreamDecoder stream;
  FramePtr frame;
  bool holding = false;     // `frame` is decoded and not yet delivered
  MediaTime heldTime;       // its time on our time line
  MediaTime lastDelivered;  // invalid before the first frame
  // Zero point of the time line, set by the first decoded frame and kept through all passes.
  std::int64_t firstPts = AV_NOPTS_VALUE;
  // Unset at the start of each pass, so that stamps are compared only within one pass.
  std::int64_t lastPts = AV_NOPTS_VALUE;
  std::int64_t lastStep = 0;    // pts step between the last two frames, in stream ticks
  std::int64_t loopOffset = 0;  // in our timescale, added to every pts of the current pass
  int framesThisPass = 0;
  int loops = 0;
  // Kept between frames and rebuilt only when the sizes or the pixel format change.
  std::unique_ptr<SwsContext, ff::ScalerFreer> scaler;
};

FileCameraSource::FileCameraSource(std::string path) : path_(std::move(path)) {}
// Defined here, where Decoder is a complete type, as the unique_ptr needs to delete it.
FileCameraSource::~FileCameraSource() = default;

Status FileCameraSource::open() {
  // A fresh Decoder restarts the time line and the loop count at zero.
  decoder_ = std::make_unique<Decoder>(path_);
  error_ = decoder_->stream.open();
  if (!error_) {
    FOUNDATION_LOG("capture: file camera: %s", error_.error().c_str());
    decoder_.reset();
  }
  return error_;
}

void FileCameraSource::close() { decoder_.reset(); }

int FileCameraSource::loopCount() const { return decoder_ ? decoder_->loops : 0; }

// Calling again before readFrame() returns the same held time without decoding, and the new
// interval isn't applied to that frame.
MediaTime FileCameraSource::nextFrameTime(MediaTime minimumInterval) {
  if (!decoder_) {
    // Replaces only a success, so the reason of a failed open() stays in lastError().
    if (error_) error_ = Status::failure("the file camera is not open");
    return MediaTime::invalid();
  }
  Decoder& d = *decoder_;
  const AVRational ours{1, kFileTimescale};
  for (int attempts = 0; !d.holding; ++attempts) {
    const int r = d.stream.next(d.frame.get());
    if (r == AVERROR_EOF) {
      // A pass without a single frame would otherwise rewind for ever. The attempt limit, tested
      // only at the end of a pass, bounds a call that keeps skipping frames.
      if (d.framesThisPass == 0 || attempts > 100000) {
        error_ = Status::failure(fmt::format("\"{}\" has no video frames to loop", path_));
        return MediaTime::invalid();
      }
      // The next pass starts one frame step after the last frame of this one.
      std::int64_t step = d.lastStep;
      if (step <= 0) {
        const AVRational rate = d.stream.frameRate();
        // One frame at the average rate, in stream ticks: 30 frames per second with a time base of
        // 1/15360 gives 512. Needed when the file has a single frame and so no measured step.
        step = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), d.stream.timeBase()) : 0;
      }
      if (step <= 0) step = av_rescale_q(1, AVRational{1, 25}, d.stream.timeBase());
      // For 250 frames 512 ticks apart at 1/12800, the span is 249 * 512 + 512 = 128000 ticks, or
      // 10 seconds, so the offset grows by 900000.
      d.loopOffset += av_rescale_q(d.lastPts - d.firstPts + step, d.stream.timeBase(), ours);
      d.lastPts = AV_NOPTS_VALUE;
      d.framesThisPass = 0;
      ++d.loops;
      error_ = d.stream.rewind();
      if (!error_) return MediaTime::invalid();
      continue;
    }
    if (r < 0) {
      error_ = Status::failure(fmt::format("could not decode \"{}\": {}", path_, avError(r)));
      return MediaTime::invalid();
    }
    std::int64_t pts = d.frame->best_effort_timestamp;
    // A frame without a stamp follows the last one by the last known step, at least one tick; the
    // first of a pass gets 0.
    if (pts == AV_NOPTS_VALUE)
      pts = d.lastPts == AV_NOPTS_VALUE ? 0 : d.lastPts + std::max<std::int64_t>(1, d.lastStep);
    if (d.firstPts == AV_NOPTS_VALUE) d.firstPts = pts;
    if (d.lastPts != AV_NOPTS_VALUE) {
      // After 1000, a stamp of 990 becomes 1001.
      if (pts <= d.lastPts) pts = d.lastPts + 1;  // damaged or reordered stamps never go back
      d.lastStep = pts - d.lastPts;
    }
    d.lastPts = pts;
    ++d.framesThisPass;
    const MediaTime time(d.loopOffset + av_rescale_q(pts - d.firstPts, d.stream.timeBase(), ours), kFileTimescale);
    // A connection capped below the file's rate skips the frames that come too soon.
    if (d.lastDelivered.isValid() && minimumInterval.isValid() && time < d.lastDelivered + minimumInterval) {
      // With 30 frames per second and a minimum of 1/15 second, after a delivery at 0 the frame at
      // 3000 is dropped and the one at 6000 kept. Dropped frames still advance lastPts and count
      // towards the pass.
      av_frame_unref(d.frame.get());
      continue;
    }
    d.heldTime = time;
    d.holding = true;
  }
  return d.heldTime;
}

Status FileCameraSource::readFrame(PixelBuffer& buffer, const VideoFrameRequest&) {
  if (!decoder_) return Status::failure("the file camera is not open");
  Decoder& d = *decoder_;
  // Without a preceding nextFrameTime() the next frame is decoded here, with no limit on the rate.
  if (!d.holding && !nextFrameTime(MediaTime::invalid()).isValid()) return error_;
  AVFrame* f = d.frame.get();
  // Crop the source about its centre to the buffer's proportions, in even steps so that
  // subsampled colour planes stay aligned.
  const long sw = f->width, sh = f->height, dw = buffer.width(), dh = buffer.height();
  // Compares the proportions by cross-multiplying, which avoids fractions. A 1920x1080 picture for
  // a 640x480 buffer is too wide: keep is 1440 and 240 columns go from each side.
  if (sw * dh > dw * sh) {
    const long keep = sh * dw / dh;
    const long cut = ((sw - keep) / 2) & ~1L;
    f->crop_left = static_cast<size_t>(cut);
    f->crop_right = static_cast<size_t>(sw - keep - cut);
  } else if (sw * dh < dw * sh) {
    // Too tall: 640x480 for 1280x720 keeps 360 rows and cuts 60 at the top and 60 at the bottom.
    const long keep = sw * dh / dw;
    const long cut = ((sh - keep) / 2) & ~1L;
    f->crop_top = static_cast<size_t>(cut);
    f->crop_bottom = static_cast<size_t>(sh - keep - cut);
  }
  // Moves the plane pointers and shrinks width and height, which the scaler below then reads. The
  // flag allows unaligned pointers, so the left edge is cut exactly where asked.
  av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED);
  // The cached context frees the one it was given when it makes another (or fails).
  d.scaler.reset(sws_getCachedContext(d.scaler.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                      buffer.width(), buffer.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr));
  Status result = Status::success();
  if (!d.scaler) {
    result = Status::failure(fmt::format("cannot convert the pictures of \"{}\"", path_));
  } else {
    // BGRA is a packed format, so only the first plane is used.
    std::uint8_t* dst[4] = {buffer.baseAddress(), nullptr, nullptr, nullptr};
    int dstStride[4] = {buffer.bytesPerRow(), 0, 0, 0};
    sws_scale(d.scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    for (int y = 0; y < buffer.height(); ++y) {  // alpha is opaque whatever the source had
      std::uint8_t* p = buffer.row(y);
      for (int x = 0; x < buffer.width(); ++x) p[x * 4 + 3] = 255;
    }
  }
  // The frame is used up even when the conversion failed, so the next call moves on instead of
  // retrying it.
  av_frame_unref(f);
  d.holding = false;
  d.lastDelivered = d.heldTime;
  return result;
}

// ---- FileMicrophoneSource ---------------------------------------------------------------------

struct FileMicrophoneSource::Decoder {
  explicit Decoder(const std::string& path) : stream(path, AVMEDIA_TYPE_AUDIO), frame(av_frame_alloc()) {}

  StreamDecoder stream;
  FramePtr frame;
  std::unique_ptr<SwrContext, ff::ResamplerFreer> resampler;
  std::vector<std::int16_t> converted;  // one decoded frame's samples, reused from frame to frame
  // Converted samples not yet read; they carry over from one read() to the next and across loops.
  std::deque<std::int16_t> pending;
  int samplesThisPass = 0;
  int loops = 0;
};

FileMicrophoneSource::FileMicrophoneSource(std::string path) : path_(std::move(path)) {}
FileMicrophoneSource::~FileMicrophoneSource() = default;

Status FileMicrophoneSource::open() {
  // Built aside and moved into decoder_ only at the end, so a failed open() leaves the previous
  // state as it was.
  auto decoder = std::make_unique<Decoder>(path_);
  Status status = decoder->stream.open();
  if (!status) {
    FOUNDATION_LOG("capture: file microphone: %s", status.error().c_str());
    return status;
  }
  AVCodecContext* codec = decoder->stream.codec();
  AVChannelLayout inLayout{};
  if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0) {
    // The stream gives no usable speaker layout, so the usual one for its channel count is
    // assumed, mono at the least.
    av_channel_layout_default(&inLayout, std::max(1, codec->ch_layout.nb_channels));
  } else if (av_channel_layout_copy(&inLayout, &codec->ch_layout) < 0) {
    return Status::failure("out of memory");
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* resampler = nullptr;
  int r = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &inLayout, codec->sample_fmt,
                              codec->sample_rate, 0, nullptr);
  decoder->resampler.reset(resampler);
  av_channel_layout_uninit(&inLayout);
  if (r >= 0) r = swr_init(decoder->resampler.get());
  if (r < 0) return Status::failure(fmt::format("cannot convert the sound of \"{}\": {}", path_, avError(r)));
  decoder_ = std::move(decoder);
  return Status::success();
}

void FileMicrophoneSource::close() { decoder_.reset(); }

int FileMicrophoneSource::loopCount() const { return decoder_ ? decoder_->loops : 0; }

// Decodes until enough samples are queued, then copies them out. If each decoded frame converts to
// 1024 samples, a read of 1600 decodes two and leaves 448 for the next. The output is written only
// on success; mono makes one sample per frame.
Status FileMicrophoneSource::read(std::int16_t* interleaved, int frames) {
  if (!decoder_) return Status::failure("the file microphone is not open");
  Decoder& d = *decoder_;
  while (d.pending.size() < static_cast<size_t>(frames)) {
    const int r = d.stream.next(d.frame.get());
    if (r == AVERROR_EOF) {
      // Guards against rewinding for ever when a whole pass gave no samples.
      if (d.samplesThisPass == 0) return Status::failure(fmt::format("\"{}\" has no sound to loop", path_));
      d.samplesThisPass = 0;
      ++d.loops;
      if (Status s = d.stream.rewind(); !s) return s;
      continue;
    }
    if (r < 0) return Status::failure(fmt::format("could not decode \"{}\": {}", path_, avError(r)));
    // An upper bound that includes samples the resampler still holds; swr_convert may make fewer,
    // so only `made` of them are queued.
    const int capacity = swr_get_out_samples(d.resampler.get(), d.frame->nb_samples);
    std::vector<std::int16_t>& out = d.converted;
    // Grows but never shrinks, so later frames rarely allocate.
    if (out.size() < static_cast<size_t>(std::max(capacity, 0))) out.resize(static_cast<size_t>(capacity));
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    const int made = swr_convert(d.resampler.get(), outPlanes, capacity,
                                 const_cast<const std::uint8_t**>(d.frame->extended_data), d.frame->nb_samples);
    av_frame_unref(d.frame.get());
    if (made < 0) return Status::failure(fmt::format("cannot convert the sound of \"{}\": {}", path_, avError(made)));
    d.pending.insert(d.pending.end(), out.begin(), out.begin() + made);
    d.samplesThisPass += made;
  }
  std::copy_n(d.pending.begin(), frames, interleaved);
  d.pending.erase(d.pending.begin(), d.pending.begin() + frames);
  return Status::success();
}

}  // namespace media
