// The movie writer's sound track: signed 16-bit sound laid end to end as the buffers' times say,
// converted to planar float and encoded as AAC by FFmpeg's encoder in frames of its own size.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "platform/media/AssetWriterInternal.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media::writer {

using foundation::Status;

// The order matters: the codec's fields must be set before openCodec(), which also allocates
// frame_, and the encoder's frame size is known only once it is open.
Status AudioTrack::open(AVFormatContext* format) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
  if (!encoder) return Status::failure("there is no AAC encoder");
  codec_.reset(avcodec_alloc_context3(encoder));
  if (!codec_) return Status::failure("out of memory");
  codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec_->sample_rate = settings_.sampleRate;
  av_channel_layout_default(&codec_->ch_layout, settings_.channels);
  codec_->bit_rate = settings_.bitRate;
  // One tick is one sample per channel, so times on this track are plain sample counts.
  codec_->time_base = AVRational{1, settings_.sampleRate};
  Status opened = openCodec(format, encoder, nullptr);
  if (!opened) return opened;
  SwrContext* resampler = nullptr;
  // Rate and layout are the same on both sides, so only the sample format changes, from
  // interleaved 16-bit to planar float. addSamples() relies on this when it expects as many frames
  // out as in.
  int rc = swr_alloc_set_opts2(&resampler, &codec_->ch_layout, AV_SAMPLE_FMT_FLTP, settings_.sampleRate,
                               &codec_->ch_layout, AV_SAMPLE_FMT_S16, settings_.sampleRate, 0, nullptr);
  // Ownership is taken before the result is looked at, so a failure further on still frees the
  // resampler.
  resampler_.reset(resampler);
  if (rc >= 0) rc = swr_init(resampler_.get());
  if (rc < 0) return Status::failure(fmt::format("cannot convert the sound: {}", ff::avError(rc)));
  // An encoder that takes frames of any size reports 0; 1024 is used then.
  frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings_.channels, frameSize_ * 4));
  if (!fifo_) return Status::failure("out of memory");
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->nb_samples = frameSize_;
  frame_->sample_rate = settings_.sampleRate;
  if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_.get(), 0) < 0) {
    return Status::failure("out of memory");
  }
  return Status::success();
}

// next_ is the sample position up to which sound has been laid, and start is where this buffer
// wants to begin. A buffer close to next_ is joined on, a later one gets silence before it, and an
// earlier one loses the part that overlaps. With next_ at 48000, a start of 40000 and 10000
// frames, if that is outside the join distance, the first 8000 are skipped and 2000 are added.
bool AudioTrack::append(AssetWriterCore& core, const std::int16_t* samples, int frames, std::int64_t start) {
  if (frames <= 0) return core.refuse("an empty sound buffer");
  const auto join = static_cast<std::int64_t>(kAudioJoinSeconds * settings_.sampleRate);
  // Small differences either way, such as rounding in the buffers' times, are ignored, so they
  // neither insert silence nor cut samples.
  const std::int64_t at = std::llabs(start - next_) <= join ? next_ : start;
  if (at + frames <= next_)
    return core.refuse("a sound buffer with nothing after what is written (a repeat or an older one)");
  if (at > next_) {
    // The limit bounds how much silence a single wrong time can make the track encode.
    if (at - next_ > static_cast<std::int64_t>(kMaxAudioGapSeconds * settings_.sampleRate)) {
      return core.refuse(next_ > 0 ? "a sound buffer long after the previous one"
                                   : "a sound buffer long after the session's start");
    }
    if (!addSilence(core, at - next_)) return false;
    // addSilence() does not move next_, so it is done here; the skip below then comes out as 0.
    next_ = at;
  }
  // The refusal above ensures that skip is less than frames, so it fits an int and at least one
  // frame is left to take.
  const std::int64_t skip = next_ - at;  // the part written already, or from before the start
  const int taken = frames - static_cast<int>(skip);
  // The samples are interleaved, so skipping a frame means stepping over one sample of each
  // channel.
  if (!addSamples(core, samples + skip * settings_.channels, taken)) return false;
  next_ += taken;
  return encodeWholeFrames(core);
}

bool AudioTrack::finish(AssetWriterCore& core) {
  // After this the FIFO holds less than one encoder frame.
  if (!encodeWholeFrames(core)) return false;
  const int left = av_audio_fifo_size(fifo_.get());
  if (left > 0) {
    const bool small = codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    if (!small && !addSilence(core, frameSize_ - left)) return false;
    if (!encodeFrame(core, small ? left : frameSize_)) return false;
  }
  // A null frame tells the encoder that the sound has ended, so it gives out the packets it still
  // holds. It takes no more frames after that.
  return encode(core, nullptr);
}

// converted_ is one block cut into a plane per channel: with 2 channels and 480 frames, the second
// plane starts at float 480. It is a member so that its memory is reused from call to call.
bool AudioTrack::addSamples(AssetWriterCore& core, const std::int16_t* samples, int frames) {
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

// The silence goes in pieces of at most one encoder frame, and full frames are encoded after each
// piece, so a long gap does not pile up in the FIFO. With a frame size of 1024, 2500 frames go in
// as 1024, 1024 and 452.
bool AudioTrack::addSilence(AssetWriterCore& core, std::int64_t frames) {
  const std::vector<std::int16_t> quiet(static_cast<std::size_t>(frameSize_) * settings_.channels, 0);
  while (frames > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(frames, frameSize_));
    if (!addSamples(core, quiet.data(), n) || !encodeWholeFrames(core)) return false;
    frames -= n;
  }
  return true;
}

bool AudioTrack::encodeWholeFrames(AssetWriterCore& core) {
  while (av_audio_fifo_size(fifo_.get()) >= frameSize_) {
    if (!encodeFrame(core, frameSize_)) return false;
  }
  return true;
}

bool AudioTrack::encodeFrame(AssetWriterCore& core, int frames) {
  // A short frame may have left a smaller count here, and FFmpeg sizes a new buffer by this count
  // if it has to make one.
  frame_->nb_samples = frameSize_;  // the size the frame's buffers have
  if (!writableFrame(core)) return false;
  frame_->nb_samples = frames;
  if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), frames) < frames) {
    return core.failFfmpeg(AVERROR_BUG, "reading buffered sound failed");
  }
  // Times come from counting the samples encoded, not from the buffers' times; this works because
  // append() has already turned gaps into silence and cut overlaps.
  frame_->pts = encoded_;
  encoded_ += frames;
  return encode(core, frame_.get());
}

// The encoder's first packet is its priming: it starts a frame before the first sample and
// would need an edit list to be hidden. Dropping it keeps the sound on its given times; the
// decoder then fades in over the first frame (23 ms at 44.1 kHz) instead of starting late.
bool AudioTrack::takePacket(AssetWriterCore& core, AVPacket* packet) {
  // AV_NOPTS_VALUE is itself a negative number, so it is tested apart: a packet without a time is
  // passed on, not dropped.
  if (packet->pts != AV_NOPTS_VALUE && packet->pts < 0) {
    av_packet_unref(packet);
    return true;
  }
  return Track::takePacket(core, packet);
}

}  // namespace media::writer
