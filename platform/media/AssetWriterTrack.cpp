// What the movie writer's tracks share: an encoder whose packets go into the track's stream.
#include <fmt/format.h>

#include "platform/media/AssetWriterInternal.h"

namespace media::writer {

using foundation::Status;

bool Track::encode(AssetWriterCore& core, AVFrame* frame) {
  int rc = avcodec_send_frame(codec_.get(), frame);
  if (rc < 0) return core.failFfmpeg(rc, "the encoder refused a picture or sound");
  for (;;) {
    rc = avcodec_receive_packet(codec_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return core.failFfmpeg(rc, "encoding failed");
    if (!takePacket(core, packet_.get())) return false;
  }
}

bool Track::takePacket(AssetWriterCore& core, AVPacket* packet) {
  return core.write(packet, stream_, codec_->time_base);
}

Status Track::openCodec(AVFormatContext* format, const AVCodec* encoder, AVDictionary** options) {
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(codec_.get(), encoder, options);
  if (rc < 0) return Status::failure(fmt::format("the {} encoder did not start: {}", encoder->name, ff::avError(rc)));
  stream_ = avformat_new_stream(format, nullptr);
  if (!stream_) return Status::failure("out of memory");
  rc = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
  if (rc < 0) return Status::failure(fmt::format("bad stream parameters: {}", ff::avError(rc)));
  stream_->time_base = codec_->time_base;
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!packet_ || !frame_) return Status::failure("out of memory");
  return Status::success();
}

bool Track::writableFrame(AssetWriterCore& core) {
  // The encoder lets go of a frame once it has taken it, so this copies nothing in practice.
  if (const int rc = av_frame_make_writable(frame_.get()); rc < 0) return core.failFfmpeg(rc, "out of memory");
  return true;
}

}  // namespace media::writer
