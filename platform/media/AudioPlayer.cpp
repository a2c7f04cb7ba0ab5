/*
 * Decodes a sound file completely when the player is made, then works out position, loops and
 * meter levels from a clock rather than from the sound device. decode() leaves the duration, a
 * loudness summary for each short block and, if sound output is on, a voice that owns the samples.
 * The time played is an anchor plus the clock time since it was set, and the calls that start,
 * stop or move playback rewrite that anchor. They first call settle(), which notices a sound that
 * has run out, and end in syncVoice(), which passes the new state to the voice. Meter readings are
 * refreshed by updateMeters() and stay as they are between calls.
 */
#include "platform/media/AudioPlayer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "platform/media/FfmpegLog.h"
#include "platform/media/SoundOutput.h"

namespace media {

namespace {

using ff::avError;
using ff::CodecFreer;
using ff::FormatCloser;
using ff::FrameFreer;
using ff::PacketFreer;
using ff::ResamplerFreer;

using foundation::Result;
using foundation::Status;

// Meter blocks per second of sound.
constexpr int kBlocksPerSecond = 100;

// The factor is 20 for an amplitude and 10 for a mean square, so both give the same scale: an
// amplitude of 0.5 and a mean square of 0.25 are each about -6 dB. Zero and NaN fail the test and
// read as silence; values above full scale are held at 0.
float decibels(double amplitudeRatio, double factor) {
  if (!(amplitudeRatio > 0.0)) return AudioPlayer::kSilenceDecibels;
  const double db = factor * std::log10(amplitudeRatio);
  return static_cast<float>(std::clamp(db, static_cast<double>(AudioPlayer::kSilenceDecibels), 0.0));
}

}  // namespace

// A player is handed out only if decode() succeeded, so the other methods may count on at least
// one channel, one block and a duration above zero.
Result<std::shared_ptr<AudioPlayer>> AudioPlayer::playerWithContentsOfFile(const std::string& path,
                                                                           std::shared_ptr<foundation::Clock> clock) {
  std::shared_ptr<AudioPlayer> player(new AudioPlayer());
  player->path_ = path;
  player->clock_ = clock ? std::move(clock) : foundation::Clock::current();
  if (Status status = player->decode(); !status) {
    return Result<std::shared_ptr<AudioPlayer>>::failure(fmt::format("cannot play \"{}\": {}", path, status.error()));
  }
  return player;
}

Status AudioPlayer::decode() {
  routeFfmpegLog();
  AVFormatContext* rawFormat = nullptr;
  int r = avformat_open_input(&rawFormat, path_.c_str(), nullptr, nullptr);
  if (r < 0) return Status::failure(fmt::format("it does not open ({})", avError(r)));
  // avformat_open_input() frees the context itself when it fails, so ownership starts only here.
  std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
  if ((r = avformat_find_stream_info(format.get(), nullptr)) < 0)
    return Status::failure(fmt::format("its streams cannot be read ({})", avError(r)));
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) return Status::failure("it has no sound that can be decoded");

  std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!codec || !frame || !packet) return Status::failure("out of memory");
  if ((r = avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar)) < 0 ||
      (r = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
    return Status::failure(fmt::format("its sound cannot be decoded ({})", avError(r)));
  }
  channels_ = codec->ch_layout.nb_channels;
  sampleRate_ = codec->sample_rate;
  if (channels_ <= 0 || sampleRate_ <= 0) return Status::failure("its sound has no channels or no sample rate");
  // At least 1, because blockAt() divides by it. At 44100 Hz a block is 441 frames.
  blockFrames_ = std::max(1, sampleRate_ / kBlocksPerSecond);

  // Whatever the decoder gives (planar, integer, ...) becomes interleaved float, same rate.
  AVChannelLayout layout{};  // zeroed: av_channel_layout_copy() first frees what the target holds
  // A layout of unspecified order carries only a channel count, so the default layout for that
  // count stands in for it.
  if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&layout, channels_);
  } else if (av_channel_layout_copy(&layout, &codec->ch_layout) < 0) {
    return Status::failure("out of memory");
  }
  SwrContext* rawResampler = nullptr;
  r = swr_alloc_set_opts2(&rawResampler, &layout, AV_SAMPLE_FMT_FLT, sampleRate_, &layout, codec->sample_fmt,
                          sampleRate_, 0, nullptr);
  av_channel_layout_uninit(&layout);
  std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);
  if (r >= 0) r = swr_init(resampler.get());
  if (r < 0) return Status::failure(fmt::format("its samples cannot be converted ({})", avError(r)));

  const auto maxFrames = static_cast<std::int64_t>(kMaxDurationSeconds * sampleRate_);
  std::vector<float> converted;
  auto takeFrame = [&]() -> Status {
    // This is an upper bound used to size the buffer; the count that swr_convert() returns is the
    // one that is kept.
    const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
    converted.resize(static_cast<size_t>(std::max(capacity, 0)) * static_cast<size_t>(channels_));
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
    // extended_data is used because data has room for only 8 planes, and planar sound may have
    // more channels.
    const int made = swr_convert(resampler.get(), out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    av_frame_unref(frame.get());
    if (made < 0) return Status::failure(fmt::format("its samples cannot be converted ({})", avError(made)));
    addFrames(converted.data(), made);
    // Checked after each decoded frame, so an overlong file is given up early instead of being
    // decoded to its end.
    if (frames_ > maxFrames) return Status::failure("it is longer than a player takes");
    return Status::success();
  };
  auto drainDecoder = [&]() -> Status {
    for (;;) {
      const int got = avcodec_receive_frame(codec.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return Status::success();
      // A frame the decoder gives up on is skipped, as a player skips a damaged spot.
      if (got < 0) return Status::success();
      if (Status s = takeFrame(); !s) return s;
    }
  };

  while ((r = av_read_frame(format.get(), packet.get())) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());  // bad packets are skipped
    av_packet_unref(packet.get());
    // The decoder is emptied after each packet, so that it has room for the next one.
    if (Status s = drainDecoder(); !s) return s;
  }
  if (r != AVERROR_EOF) return Status::failure(fmt::format("it cannot be read to its end ({})", avError(r)));
  // A null packet marks the end of the input; the decoder then gives out the frames it was still
  // holding.
  avcodec_send_packet(codec.get(), nullptr);
  if (Status s = drainDecoder(); !s) return s;

  if (frames_ == 0) return Status::failure("it holds no sound");
  // samples_ is filled only when sound output is on. Otherwise voice_ stays null and the player
  // runs on the clock alone.
  if (!samples_.empty()) voice_ = SoundOutput::makeVoice(std::move(samples_), channels_, sampleRate_);
  samples_ = {};
  // blocks_ holds one entry per channel for each block, so its size is divided by the channels.
  // The last block may be partly filled.
  blockCount_ = static_cast<long>(blocks_.size() / static_cast<size_t>(channels_));
  duration_ = static_cast<double>(frames_) / sampleRate_;
  peakDecibels_.assign(static_cast<size_t>(channels_), kSilenceDecibels);
  averageDecibels_.assign(static_cast<size_t>(channels_), kSilenceDecibels);
  return Status::success();
}

// Blocks do not line up with decoded frames, so framesInLastBlock_ carries over between calls.
// With blocks of 441, a call with 1152 frames fills two blocks and puts 270 frames in a third, and
// the next call adds the missing 171.
void AudioPlayer::addFrames(const float* interleaved, int frames) {
  const auto channels = static_cast<size_t>(channels_);
  if (SoundOutput::isOn()) samples_.insert(samples_.end(), interleaved, interleaved + frames * channels);
  for (int i = 0; i < frames; ++i) {
    if (framesInLastBlock_ == 0 || framesInLastBlock_ == blockFrames_) {
      blocks_.resize(blocks_.size() + channels);
      framesInLastBlock_ = 0;
    }
    // Looked up again for every frame, because the resize above may have moved the entries.
    Block* block = &blocks_[blocks_.size() - channels];
    const float* sample = interleaved + static_cast<size_t>(i) * channels;
    for (size_t c = 0; c < channels; ++c) {
      const float magnitude = std::fabs(sample[c]);
      block[c].peak = std::max(block[c].peak, magnitude);
      block[c].sumSquares += static_cast<double>(sample[c]) * sample[c];
    }
    ++framesInLastBlock_;
  }
  frames_ += frames;
}

bool AudioPlayer::prepareToPlay() {
  prepared_ = true;
  return true;
}

// Seconds played over all passes, not the position within one. If the anchor holds 1.5 s and was
// set at clock time 10, the answer at clock time 12 is 3.5.
double AudioPlayer::played() const { return anchorPlayed_ + (playing_ ? now() - anchorClock_ : 0.0); }

// The loop count is the number of repeats after the first pass: a 2 s sound with 2 loops ends at 6
// s. A negative count never ends. The sum is done in double, so the largest int does not overflow.
double AudioPlayer::playedLimit() const {
  if (numberOfLoops_ < 0) return std::numeric_limits<double>::infinity();
  return (static_cast<double>(numberOfLoops_) + 1.0) * duration_;
}

// Nothing fires when the sound runs out; the end is recorded here, by the next call that changes
// something. The position goes back to 0, so a later play() starts from the beginning.
void AudioPlayer::settle() {
  if (playing_ && played() >= playedLimit()) {
    playing_ = false;
    anchorPlayed_ = 0.0;
  }
}

bool AudioPlayer::play() {
  settle();
  prepared_ = true;
  if (!playing_) {
    // Only the clock anchor moves. anchorPlayed_ is kept, so playing goes on from where it was
    // paused.
    anchorClock_ = now();
    playing_ = true;
  }
  syncVoice();
  return true;
}

void AudioPlayer::pause() {
  settle();
  if (!playing_) return;
  // Must come before playing_ is cleared, since played() leaves out the running time once it is
  // false.
  anchorPlayed_ = played();
  playing_ = false;
  syncVoice();
}

// Stopping keeps the position, as a pause does; a later play() carries on from there.
void AudioPlayer::stop() {
  pause();
  prepared_ = false;
}

bool AudioPlayer::isPlaying() const { return playing_ && played() < playedLimit(); }

// The limit is tested first so that a finished sound reads 0 even before settle() has run.
// Otherwise 5 s played of a 2 s sound gives 1.
double AudioPlayer::currentTime() const {
  const double p = played();
  if (p >= playedLimit()) return 0.0;
  return std::fmod(p, duration_);
}

// The pass being played is kept and only the position in it changes: with a 2 s sound, 5 s played
// and a request for 0.5, the anchor becomes 4.5. NaN is replaced first because std::clamp() would
// let it through.
void AudioPlayer::setCurrentTime(double seconds) {
  settle();
  const double p = played();
  const double pass = std::floor(p / duration_);
  anchorPlayed_ = pass * duration_ + std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, duration_);
  anchorClock_ = now();
  syncVoice();
}

void AudioPlayer::setNumberOfLoops(int loops) {
  settle();
  // Counting passes from here: a change while playing does not reach back to earlier passes.
  anchorPlayed_ = currentTime();
  anchorClock_ = now();
  // Set only now, because settle() and currentTime() above must measure against the old limit.
  numberOfLoops_ = loops;
  syncVoice();
}

void AudioPlayer::syncVoice() {
  if (!voice_) return;
  settle();
  // Full passes still to come after the current one, with -1 for endless. With 3 loops, a 2 s
  // sound and 5 s played, two passes are over, so 1 remains.
  const int passesAfter =
      numberOfLoops_ < 0 ? -1 : std::max(0, numberOfLoops_ - static_cast<int>(std::floor(played() / duration_)));
  voice_->set(currentTime(), isPlaying(), passesAfter, volume_);
}

void AudioPlayer::setVolume(float volume) {
  volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  syncVoice();
}

// Switching off drops the readings to silence at once; after switching on they stay there until
// updateMeters() is called.
void AudioPlayer::setMeteringEnabled(bool enabled) {
  meteringEnabled_ = enabled;
  if (!enabled) resetMeters();
}

void AudioPlayer::resetMeters() {
  std::fill(peakDecibels_.begin(), peakDecibels_.end(), kSilenceDecibels);
  std::fill(averageDecibels_.begin(), averageDecibels_.end(), kSilenceDecibels);
}

// The clamp keeps a time at the very end of the sound, which rounds to one block too many, inside
// the last block.
long AudioPlayer::blockAt(double seconds) const {
  const auto frame = static_cast<std::int64_t>(std::floor(seconds * sampleRate_));
  return static_cast<long>(std::clamp<std::int64_t>(frame / blockFrames_, 0, blockCount_ - 1));
}

// Combines the blocks of a short window that ends with the one being played and reaches backwards.
// That block counts as a whole, so the reading can include sound up to one block ahead.
void AudioPlayer::updateMeters() {
  if (!meteringEnabled_) return;
  if (!isPlaying()) {
    resetMeters();
    return;
  }
  const double p = played();
  const double pass = std::floor(p / duration_);
  long block = blockAt(p - pass * duration_);
  const bool cameRound = pass > 0.0;

  const long wanted = std::max(1L, std::lround(kMeterWindowSeconds * kBlocksPerSecond));
  const auto channels = static_cast<size_t>(channels_);
  std::vector<float> peak(channels, 0.0f);
  std::vector<double> sumSquares(channels, 0.0);
  std::int64_t frames = 0;
  // Bounded by blockCount_, so a sound shorter than the window does not have a block counted
  // twice.
  for (long n = 0; n < std::min(wanted, blockCount_); ++n) {
    if (block < 0) {
      // In the first pass nothing was heard before block 0, so the window is simply shorter.
      if (!cameRound) break;
      block = blockCount_ - 1;  // the end of the pass before
    }
    const Block* summary = &blocks_[static_cast<size_t>(block) * channels];
    for (size_t c = 0; c < channels; ++c) {
      peak[c] = std::max(peak[c], summary[c].peak);
      sumSquares[c] += summary[c].sumSquares;
    }
    // The last block may be short, and counting it as full would make the average too low: with
    // 1000 frames in blocks of 441, it holds 118.
    frames += block == blockCount_ - 1 ? frames_ - static_cast<std::int64_t>(block) * blockFrames_ : blockFrames_;
    --block;
  }
  for (size_t c = 0; c < channels; ++c) {
    peakDecibels_[c] = decibels(peak[c], 20.0);
    averageDecibels_[c] = decibels(frames > 0 ? sumSquares[c] / static_cast<double>(frames) : 0.0, 10.0);
  }
}

// Gives the value from the last updateMeters(), not the level at this moment. A channel that does
// not exist reads as silence.
float AudioPlayer::peakPowerForChannel(int channel) const {
  if (!meteringEnabled_ || channel < 0 || channel >= channels_) return kSilenceDecibels;
  return peakDecibels_[static_cast<size_t>(channel)];
}

float AudioPlayer::averagePowerForChannel(int channel) const {
  if (!meteringEnabled_ || channel < 0 || channel >= channels_) return kSilenceDecibels;
  return averageDecibels_[static_cast<size_t>(channel)];
}

}  // namespace media
