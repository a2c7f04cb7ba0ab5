#pragma once

// Sound files for the player, library and music tests: 16-bit PCM WAV written by hand, so the
// samples (and so the meters' readings) are known exactly, with optional tags in the RIFF INFO
// list, which FFmpeg reads as the file's title, artist and album.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace audiotest {

constexpr int kRate = 48000;

// One channel: `seconds` of a sine of `frequency` and peak `amplitude` (0 for silence). At
// 1000 Hz and 48 kHz every period is 48 whole samples and its crest falls on a sample.
inline std::vector<float> tone(double seconds, double amplitude, double frequency = 1000.0) {
  const auto frames = static_cast<size_t>(std::lround(seconds * kRate));
  std::vector<float> samples(frames);
  for (size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * i / kRate));
  }
  return samples;
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Tags {
  std::string title;
  std::string artist;
  std::string album;
};

namespace detail {
inline void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
inline void infoEntry(std::string& info, const char* id, const std::string& text) {
  if (text.empty()) return;
  std::string value = text + '\0';
  if (value.size() % 2) value += '\0';
  info += id;
  put32(info, static_cast<std::uint32_t>(value.size()));
  info += value;
}
}  // namespace detail

// The bytes of a WAV file holding `channels` (all of one length), 16-bit, at kRate.
inline std::string wav(const std::vector<std::vector<float>>& channels, const Tags& tags = {}) {
  const size_t count = channels.size();
  const size_t frames = count ? channels[0].size() : 0;
  std::string data;
  data.reserve(frames * count * 2);
  for (size_t i = 0; i < frames; ++i) {
    for (const auto& channel : channels) {
      const double scaled = std::lround(std::clamp(static_cast<double>(channel[i]), -1.0, 1.0) * 32768.0);
      detail::put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0))));
    }
  }
  std::string body = "WAVE";
  body += "fmt ";
  detail::put32(body, 16);
  detail::put16(body, 1);
  detail::put16(body, static_cast<std::uint16_t>(count));
  detail::put32(body, kRate);
  detail::put32(body, static_cast<std::uint32_t>(kRate * count * 2));
  detail::put16(body, static_cast<std::uint16_t>(count * 2));
  detail::put16(body, 16);
  std::string info = "INFO";
  detail::infoEntry(info, "INAM", tags.title);
  detail::infoEntry(info, "IART", tags.artist);
  detail::infoEntry(info, "IPRD", tags.album);
  if (info.size() > 4) {
    body += "LIST";
    detail::put32(body, static_cast<std::uint32_t>(info.size()));
    body += info;
  }
  body += "data";
  detail::put32(body, static_cast<std::uint32_t>(data.size()));
  body += data;
  std::string file = "RIFF";
  detail::put32(file, static_cast<std::uint32_t>(body.size()));
  return file + body;
}

// A short mono song: a second of a quiet tone.
inline std::string shortSong(const Tags& tags = {}) { return wav({tone(1.0, 0.25)}, tags); }

}  // namespace audiotest
