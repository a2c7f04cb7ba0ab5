// The movie writer's output settings: which dictionaries it takes, and what they ask of the
// encoders.
#include <fmt/format.h>

#include "platform/media/AssetWriterInternal.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media::writer {

using foundation::Result;
using foundation::Value;

namespace {

// Used when the settings name no rate per channel: two channels then ask for 128000 bits per
// second in all.
constexpr std::int64_t kDefaultAudioBitRatePerChannel = 64000;
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxBitRate = 1'000'000'000;

// A positive whole number under `limit`, or nullopt (absent, not a number, out of range).
std::optional<std::int64_t> positiveNumber(const Value& v, std::int64_t limit) {
  // A boolean is turned away by itself, so that true cannot pass as the number 1.
  if (!v.isNumber() || v.isBool()) return std::nullopt;
  const double d = v.doubleValue();
  // Written as a negated test so that NaN fails it too. The limit itself still passes. Checking
  // the range before the cast keeps the cast defined; a fraction is cut, so 640.9 gives 640 while
  // 0.5 is refused.
  if (!(d >= 1.0) || d > static_cast<double>(limit)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// A null list means the encoder names no restriction, so each answer starts out true in that case.
// The rates end with a 0 and the layouts with an entry of no channels. The layout compared is the
// default one for the channel count, the same that AudioTrack::open() sets; a failed comparison
// counts as no match.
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

}  // namespace

// The codec and the size are required; the compression entries are optional, and those left out
// keep the defaults of VideoSettings. The first check that fails decides the message.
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
  // The entry may be absent, but one of another type is refused rather than ignored.
  const Value compression = settings.get(kVideoCompressionPropertiesKey);
  if (!compression.isNull() && !compression.isDictionary()) {
    return R::failure("the compression properties are not a dictionary");
  }
  const Value bitRate = compression.get(kVideoAverageBitRateKey);
  // Absent and wrong are kept apart: no entry leaves the default in place, while an entry that is
  // not a usable number fails the whole parse.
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

// The format, sample rate and channel count are required. The fixed limits are checked first, so
// that the values fit an int before the encoder's own lists are asked.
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
  // An empty data value counts as no layout. Anything else is refused, because the track is
  // encoded with the default layout for its channel count.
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
  // The setting is per channel but the encoder wants the total. perChannel has 64 bits, so even
  // the largest product, 8 channels at 1'000'000'000, does not overflow.
  out.bitRate = perChannel * out.channels;
  return out;
}

}  // namespace media::writer
