#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// Stills of movies and the JPEG form of pictures.
//
// A still is the movie's first picture, turned the way its video track says it is to be shown
// (the display matrix of the stream: quarter turns and mirroring), and scaled down with
// libswscale to fit a box with its aspect kept; it is never enlarged. Decoding is FFmpeg's.
//
// JPEG goes through libjpeg with an error handler that returns to the caller (it never ends the
// process), so a damaged picture is a failure like any other. Quality is given as the platform
// gives it, from 0 to 1; libjpeg's scale is 0 to 100 (0.8 is 80).
//
// Every function is safe to call from any thread; none throws.
namespace media {

// 8-bit RGB, rows top to bottom, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3

  bool empty() const { return width <= 0 || height <= 0; }
};

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// What a movie file holds, read without decoding it.
struct MovieSamples {
  // Opened by FFmpeg's QuickTime / MPEG-4 reader.
  bool quickTime = false;
  // A track holds a sample; a video track does.
  bool anySample = false;
  bool videoSample = false;
  // No sample, and the packets ran out at the end of the file rather than at a read error.
  bool noSampleToTheEnd = false;
  // Seconds, as durationSeconds() reads them; nullopt when the movie states none.
  std::optional<double> duration;
};

class AssetStill {
 public:
  // Movies larger than this on a side are refused rather than decoded.
  static constexpr int kMaxSide = 16384;

  // `size` scaled down to fit `box` with its aspect kept (rounded to whole pixels, at least 1);
  // unchanged when it fits already. A box side of 0 or less leaves that side free.
  static PixelSize fitInBox(PixelSize size, PixelSize box);

  // The still of the movie at time 0, upright and fitting `box`.
  static foundation::Result<RgbImage> imageAtTimeZero(const std::string& moviePath, PixelSize box);

  // The movie's duration in seconds, as its container states it.
  static foundation::Result<double> durationSeconds(const std::string& moviePath);
  // What the movie holds: packets are read up to its first video sample, or to the end of a
  // movie without one. Fails when the file does not open as a movie at all.
  static foundation::Result<MovieSamples> movieSamples(const std::string& moviePath);
  // The number of video packets in the movie's file (fragmented movies state no frame count);
  // 0 when it cannot be read.
  static int videoPacketCount(const std::string& moviePath);

  // The rotation the display matrix `matrix` (nine 32-bit numbers, as FFmpeg stores it) asks for,
  // applied to `image`: the picture as it is to be shown.
  static RgbImage applyDisplayMatrix(const RgbImage& image, const std::int32_t matrix[9]);

  static foundation::Result<std::string> jpegData(const RgbImage& image, float quality);
  static foundation::Result<RgbImage> decodeJpeg(std::string_view bytes);
};

}  // namespace media
