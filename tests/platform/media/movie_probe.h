#pragma once

// Reading a written movie back with FFmpeg for tests: its tracks as the container states them,
// its packets counted and timed, its top-level boxes, its pictures' frame numbers (the blocks the
// synthetic camera draws) and its sound. Header-only, so any test binary linking the media
// library can use it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/FfmpegHandles.h"
#include "platform/media/SyntheticCamera.h"

extern "C" {
#include <libavutil/display.h>
}

namespace movieprobe {

struct Track {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  std::string codec;  // "h264", "aac"
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
  std::optional<std::array<std::int32_t, 9>> displayMatrix;
  // As the track states it (the sum of its samples' durations), in seconds.
  double stated = 0.0;
  // From the packets: the first presentation time, the count, key frames and bytes.
  double start = std::numeric_limits<double>::infinity();
  int packets = 0;
  std::vector<double> keyTimes;  // presentation times of key frames
  std::int64_t bytes = 0;

  double duration() const { return packets ? stated : 0.0; }
  double bitsPerSecond() const { return duration() > 0 ? bytes * 8.0 / duration() : 0.0; }
};

struct Movie {
  std::string format;     // the demuxer's name
  double duration = 0.0;  // as the container states it
  std::vector<Track> tracks;

  const Track* find(AVMediaType type) const {
    for (const auto& t : tracks) {
      if (t.type == type) return &t;
    }
    return nullptr;
  }
  const Track* video() const { return find(AVMEDIA_TYPE_VIDEO); }
  const Track* audio() const { return find(AVMEDIA_TYPE_AUDIO); }
};

using InputPtr = std::unique_ptr<AVFormatContext, media::ff::FormatCloser>;
using DecoderPtr = std::unique_ptr<AVCodecContext, media::ff::CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, media::ff::PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, media::ff::FrameFreer>;

inline InputPtr open(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  InputPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
  return format;
}

inline std::optional<Movie> probe(const std::string& path) {
  InputPtr format = open(path);
  if (!format) return std::nullopt;
  Movie movie;
  movie.format = format->iformat->name;
  if (format->duration != AV_NOPTS_VALUE) movie.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    Track t;
    t.type = st->codecpar->codec_type;
    t.codec = avcodec_get_name(st->codecpar->codec_id);
    t.width = st->codecpar->width;
    t.height = st->codecpar->height;
    t.sampleRate = st->codecpar->sample_rate;
    t.channels = st->codecpar->ch_layout.nb_channels;
    std::size_t size = 0;
    const std::uint8_t* side = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (side && size >= 9 * sizeof(std::int32_t)) {
      std::array<std::int32_t, 9> m{};
      std::memcpy(m.data(), side, sizeof m);
      t.displayMatrix = m;
    }
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) t.stated = st->duration * av_q2d(st->time_base);
    movie.tracks.push_back(t);
  }
  PacketPtr packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const AVStream* st = format->streams[packet->stream_index];
    Track& t = movie.tracks[packet->stream_index];
    if (packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
      const double start = packet->pts * av_q2d(st->time_base);
      t.start = std::min(t.start, start);
      ++t.packets;
      t.bytes += packet->size;
      if (packet->flags & AV_PKT_FLAG_KEY) t.keyTimes.push_back(start);
    }
    av_packet_unref(packet.get());
  }
  return movie;
}

// The file's top-level boxes in order ("ftyp", "moov", "mdat", "moof", ...).
inline std::vector<std::string> topLevelBoxes(const std::string& path) {
  std::vector<std::string> boxes;
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::uint64_t length = static_cast<std::uint64_t>(in.tellg());
  std::uint64_t at = 0;
  while (at + 8 <= length) {
    in.seekg(static_cast<std::streamoff>(at));
    unsigned char header[16] = {};
    in.read(reinterpret_cast<char*>(header), 16);
    std::uint64_t size = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    } else if (size == 0) {
      size = length - at;
    }
    if (size < 8) break;
    boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    at += size;
  }
  return boxes;
}

struct Picture {
  double seconds = 0.0;
  std::optional<std::uint32_t> counter;  // the frame number drawn into it, when readable
};

// Calls `each(frame, stream)` for every decoded frame of the first stream of `type`; false
// when the movie or its decoder cannot be opened.
template <class Each>
bool decode(const std::string& path, AVMediaType type, Each each) {
  InputPtr format = open(path);
  if (!format) return false;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(format.get(), type, -1, -1, &codec, 0);
  if (index < 0 || !codec) return false;
  DecoderPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), format->streams[index]->codecpar);
  decoder->pkt_timebase = format->streams[index]->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      each(*frame, *format->streams[index]);
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(decoder.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return true;
}

// Every picture of the movie in presentation order, with the frame number read from its blocks.
inline std::vector<Picture> pictures(const std::string& path) {
  std::vector<Picture> out;
  decode(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& frame, const AVStream& st) {
    Picture p;
    p.seconds = frame.best_effort_timestamp * av_q2d(st.time_base);
    p.counter = media::FrameCounterCode::readLuma(frame.data[0], frame.width, frame.height, frame.linesize[0]);
    out.push_back(p);
  });
  return out;
}

struct Sound {
  int sampleRate = 0;
  double start = 0.0;          // of the first decoded sample
  std::vector<float> samples;  // the first channel
};

inline Sound sound(const std::string& path) {
  Sound out;
  bool first = true;
  decode(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& frame, const AVStream& st) {
    if (first) out.start = frame.best_effort_timestamp * av_q2d(st.time_base);
    first = false;
    out.sampleRate = frame.sample_rate;
    const auto* plane = reinterpret_cast<const float*>(frame.extended_data[0]);  // the AAC decoder gives FLTP
    out.samples.insert(out.samples.end(), plane, plane + frame.nb_samples);
  });
  return out;
}

// Root mean square of samples [from, to).
inline double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  to = std::min(to, s.size());
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Upward zero crossings in [from, to): a tone's frequency times the span's length in seconds.
inline int upwardCrossings(const std::vector<float>& s, std::size_t from, std::size_t to) {
  int n = 0;
  to = std::min(to, s.size());
  for (std::size_t i = from + 1; i < to; ++i) n += s[i - 1] < 0 && s[i] >= 0;
  return n;
}

// Every packet of the movie read and decoded to the end, as a player would: per stream the
// packets and decoded frames and the last packet's presentation time, and the first error met
// (a packet that cannot be read, is marked corrupt or does not decode), empty when none.
struct Playthrough {
  struct Stream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    int packets = 0;
    int frames = 0;
    double lastPacket = 0.0;  // seconds
  };
  std::vector<Stream> streams;
  std::string error;
};

inline Playthrough playThrough(const std::string& path) {
  Playthrough out;
  InputPtr format = open(path);
  if (!format) {
    out.error = "the movie does not open";
    return out;
  }
  std::vector<DecoderPtr> decoders;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    out.streams.push_back({st->codecpar->codec_type});
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    decoders.emplace_back(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoders.back() || avcodec_parameters_to_context(decoders.back().get(), st->codecpar) < 0 ||
        avcodec_open2(decoders.back().get(), codec, nullptr) < 0) {
      out.error = "no decoder for stream " + std::to_string(i);
      return out;
    }
  }
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  auto fail = [&](const std::string& what, int code) {
    if (out.error.empty()) out.error = what + ": " + media::ff::avError(code);
  };
  auto drain = [&](std::size_t index) {
    int rc;
    while ((rc = avcodec_receive_frame(decoders[index].get(), frame.get())) == 0) {
      ++out.streams[index].frames;
      av_frame_unref(frame.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) fail("decoding stream " + std::to_string(index), rc);
  };
  int rc;
  while ((rc = av_read_frame(format.get(), packet.get())) >= 0) {
    const auto index = static_cast<std::size_t>(packet->stream_index);
    Playthrough::Stream& stream = out.streams[index];
    ++stream.packets;
    if (packet->pts != AV_NOPTS_VALUE) {
      stream.lastPacket = packet->pts * av_q2d(format->streams[index]->time_base);
    }
    if (packet->flags & AV_PKT_FLAG_CORRUPT)
      fail("a corrupt packet in stream " + std::to_string(index), AVERROR_INVALIDDATA);
    if (const int sent = avcodec_send_packet(decoders[index].get(), packet.get()); sent < 0) {
      fail("decoding stream " + std::to_string(index), sent);
    }
    drain(index);
    av_packet_unref(packet.get());
  }
  if (rc != AVERROR_EOF) fail("reading", rc);
  for (std::size_t i = 0; i < decoders.size(); ++i) {
    avcodec_send_packet(decoders[i].get(), nullptr);
    drain(i);
  }
  return out;
}

// What the H.264 encoder wrote into the movie about its own settings: x264 puts them as text in
// its first picture ("... keyint=30 ... rc=abr ... bitrate=192 ..."). Empty when there is none.
inline std::string encoderSettings(const std::string& path) {
  InputPtr format = open(path);
  if (!format) return {};
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return {};
  std::string text;
  bool seen = false;  // the first picture
  PacketPtr packet(av_packet_alloc());
  while (!seen && av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      seen = true;
      const std::string bytes(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
      const std::size_t at = bytes.find("x264 - core");
      if (at != std::string::npos) text = bytes.substr(at, bytes.find('\0', at) - at);
    }
    av_packet_unref(packet.get());
  }
  return text;
}

// One "name=value" of encoderSettings() as text; nullopt when it is not there.
inline std::optional<std::string> encoderSetting(const std::string& settings, const std::string& name) {
  const std::string key = " " + name + "=";
  const std::size_t at = settings.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + key.size();
  return settings.substr(from, settings.find(' ', from) - from);
}

// Where a tone steps from one pitch to another, in samples (fractional) from the start of `s`:
// between two runs of at least `minRun` steady periods whose lengths differ by more than a tenth,
// with at most some 40 unsteady periods between them (an AAC encoder smears a step over up to a
// frame of 1024 samples). The step is placed where the phase, running on at the first pitch and
// then at the second, fits the whole cycles counted between the runs (a tone whose phase runs on
// across its steps, as the synthetic microphone's does). Silence before or between tones is not
// a step.
inline std::vector<double> pitchSteps(const std::vector<float>& s, int minRun = 8) {
  std::vector<double> crossings;  // upward zero crossings, placed between samples linearly
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
  }
  struct Run {
    std::size_t first, last;  // crossing indexes
    double period;
  };
  std::vector<Run> steady;
  std::size_t first = 0;
  double sum = 0;
  auto close = [&](std::size_t last) {
    if (last >= first + minRun) steady.push_back({first, last, sum / static_cast<double>(last - first)});
  };
  for (std::size_t j = 1; j < crossings.size(); ++j) {
    const double period = crossings[j] - crossings[j - 1];
    const std::size_t length = j - 1 - first;  // periods in the run so far
    if (length > 0 && std::abs(period - sum / static_cast<double>(length)) > 0.05 * sum / static_cast<double>(length)) {
      close(j - 1);
      first = j - 1;
      sum = 0;
    }
    sum += period;
  }
  if (!crossings.empty()) close(crossings.size() - 1);

  constexpr std::size_t kMaxUnsteady = 40;
  std::vector<double> steps;
  for (std::size_t r = 1; r < steady.size(); ++r) {
    const Run& a = steady[r - 1];
    const Run& b = steady[r];
    if (b.first - a.last > kMaxUnsteady) continue;
    if (std::abs(a.period - b.period) <= 0.1 * std::max(a.period, b.period)) continue;
    // Whole cycles between the two crossings: (step - from) / a + (to - step) / b.
    const double from = crossings[a.last], to = crossings[b.first];
    const double cycles = static_cast<double>(b.first - a.last);
    const double step = from + (cycles - (to - from) / b.period) / (1.0 / a.period - 1.0 / b.period);
    steps.push_back(std::clamp(step, from, to));
  }
  return steps;
}

}  // namespace movieprobe
