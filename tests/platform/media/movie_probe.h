#pragma once

// Reading a written movie back with FFmpeg for tests: its tracks as the container states them,
// its packets counted and timed, its top-level boxes, its pictures' frame numbers (the blocks the
// synthetic camera draws) and its sound. Header-only, so any test binary linking the media
// library can use it.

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

#include "platform/media/SyntheticCamera.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

struct InputCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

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
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format.get(), packet) >= 0) {
    const AVStream* st = format->streams[packet->stream_index];
    Track& t = movie.tracks[packet->stream_index];
    if (packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
      const double start = packet->pts * av_q2d(st->time_base);
      t.start = std::min(t.start, start);
      ++t.packets;
      t.bytes += packet->size;
      if (packet->flags & AV_PKT_FLAG_KEY) t.keyTimes.push_back(start);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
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
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
  decoder->pkt_timebase = format->streams[index]->time_base;
  if (avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    return false;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      each(*frame, *format->streams[index]);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format.get(), packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(decoder, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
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

}  // namespace movieprobe
