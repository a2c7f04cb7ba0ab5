// The movie writer's picture track: BGRA camera pictures converted to 4:2:0 and encoded as H.264
// by libx264, each picture lasting until the next.
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "platform/media/AssetWriterInternal.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace media::writer {

using foundation::Status;

Status VideoTrack::open(AVFormatContext* format) {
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
  // Slice threads (zerolatency makes them so: no frame waits for later ones), a few: each
  // picture waits for its slowest slice, and with the drawing's threads busy beside it the
  // encoder's own share of cores (x264 would take one slice per core and a half) makes it
  // slower, not faster; four keep the writing queue ahead of the camera at large sizes.
  codec_->thread_count = encoderThreads();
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
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = settings_.width;
  frame_->height = settings_.height;
  if (av_frame_get_buffer(frame_.get(), 0) < 0) return Status::failure("out of memory");
  // The conversion runs in slices on threads of the scaler's own (the same pictures as one
  // thread makes): at large sizes it is a good part of a frame's time on the writing queue.
  scaler_.reset(sws_alloc_context());
  held_.reset(av_packet_alloc());
  source_.reset(av_frame_alloc());
  if (!scaler_ || !held_ || !source_) return Status::failure("out of memory");
  SwsContext* scaler = scaler_.get();
  av_opt_set_int(scaler, "srcw", settings_.width, 0);
  av_opt_set_int(scaler, "srch", settings_.height, 0);
  av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(scaler, "dstw", settings_.width, 0);
  av_opt_set_int(scaler, "dsth", settings_.height, 0);
  av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(scaler, "threads", conversionThreads(settings_.height), 0);
  if (sws_init_context(scaler, nullptr, nullptr) < 0) return Status::failure("cannot convert BGRA pictures");
  return Status::success();
}

bool VideoTrack::append(AssetWriterCore& core, const PixelBuffer& pixels, std::int64_t pts) {
  if (pixels.width() != settings_.width || pixels.height() != settings_.height) {
    return core.refuse(fmt::format("a {}x{} picture for a {}x{} movie", pixels.width(), pixels.height(),
                                   settings_.width, settings_.height));
  }
  if (pts <= lastPts_) {
    return core.refuse(fmt::format("a picture at {:.6f} s, not after the previous one at {:.6f} s",
                                   pts * av_q2d(kVideoTimeBase), lastPts_ * av_q2d(kVideoTimeBase)));
  }
  if (!writableFrame(core)) return false;
  if (const int rc = convert(pixels); rc < 0) return core.failFfmpeg(rc, "cannot convert the picture");
  // The first picture is shown from the session's start, however late it came: readers of a
  // fragmented movie would otherwise move it to 0 and the pictures would run ahead of the
  // sound. The later pictures keep their times.
  frame_->pts = lastPts_ < 0 ? 0 : pts;
  if (lastPts_ >= 0) lastInterval_ = pts - lastPts_;
  lastPts_ = pts;
  return encode(core, frame_.get());
}

int VideoTrack::encoderThreads() {
  return static_cast<int>(std::min(std::max(1u, std::thread::hardware_concurrency()), kMaxWriterThreads));
}

int VideoTrack::conversionThreads(int height) {
  // Slices of fewer than about 64 rows cost more in hand-over than they save.
  return std::clamp(height / 64, 1, encoderThreads());
}

int VideoTrack::convert(const PixelBuffer& pixels) {
  // The picture is lent to the scaler as a frame whose buffer frees nothing: the pixel buffer
  // outlives the call, and the scaler takes a reference, never a copy, of a frame with a buffer.
  AVFrame* source = source_.get();
  av_frame_unref(source);
  source->format = AV_PIX_FMT_BGRA;
  source->width = pixels.width();
  source->height = pixels.height();
  source->data[0] = const_cast<std::uint8_t*>(pixels.baseAddress());
  source->linesize[0] = pixels.bytesPerRow();
  source->buf[0] = av_buffer_create(
      source->data[0], pixels.dataSize(), [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!source->buf[0]) return AVERROR(ENOMEM);
  const int rc = sws_scale_frame(scaler_.get(), frame_.get(), source);
  av_frame_unref(source);
  return rc;
}

bool VideoTrack::finish(AssetWriterCore& core) {
  if (!encode(core, nullptr)) return false;
  return writeHeld(core, std::nullopt);
}

// A packet is written once the next one is known, so that each picture lasts until the next:
// the movie's sample durations, and each fragment's end, come out right.
bool VideoTrack::takePacket(AssetWriterCore& core, AVPacket* packet) {
  if (!writeHeld(core, packet->pts)) return false;
  av_packet_move_ref(held_.get(), packet);
  return true;
}

bool VideoTrack::writeHeld(AssetWriterCore& core, std::optional<std::int64_t> nextPts) {
  if (!held_->data) return true;
  if (nextPts) {
    held_->duration = *nextPts - held_->pts;
  } else {
    // The last picture lasts as long as the one before it (a lone picture: one nominal frame).
    held_->duration = lastInterval_ > 0 ? lastInterval_ : av_rescale_q(1, av_inv_q(kNominalFrameRate), kVideoTimeBase);
  }
  return core.write(held_.get(), stream_, codec_->time_base);
}

}  // namespace media::writer
