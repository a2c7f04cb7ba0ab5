#pragma once

#include <cstdint>
#include <optional>

#include "platform/media/CaptureSource.h"

// The synthetic camera: a moving, colourful scene drawn afresh for every frame at whatever size
// the session asks, so presets, frame rates and the whole frame road can be exercised without
// hardware.
//
// The scene: eight colour bars that slide a little each frame (vertical on the back camera,
// horizontal in another palette on the front one, so a camera switch shows), a white square
// circling over them, and in the top-left corner the frame number as a row of large black and
// white blocks. The torch brightens the scene but never the blocks.

namespace media {

// The frame number as blocks, in a row of square cells one cell in from the top-left corner:
// a white start cell, 16 bits (most significant first, white for 1), an odd-parity cell and a
// black end cell, so that neither a uniform picture nor a stray pattern reads as a number. A
// cell is width / 24 pixels (at least 4), large enough that the blocks survive H.264 at
// recording bit rates and a reader can sample each cell's middle.
struct FrameCounterCode {
  static constexpr int kBits = 16;
  static constexpr int kCells = kBits + 3;

  static int cellSize(int width);
  // Draws `number` (modulo 2^16) into a BGRA picture.
  static void draw(std::uint8_t* bgra, int width, int height, int bytesPerRow, std::uint32_t number);
  static void draw(PixelBuffer& buffer, std::uint32_t number);
  // Reads the number back from a BGRA picture of the size it was drawn at, or from the
  // luminance plane of a decoded movie frame. Nullopt when the blocks are not there (the parity
  // does not hold, or the picture is too small).
  static std::optional<std::uint32_t> read(const std::uint8_t* bgra, int width, int height, int bytesPerRow);
  static std::optional<std::uint32_t> read(const PixelBuffer& buffer);
  static std::optional<std::uint32_t> readLuma(const std::uint8_t* luma, int width, int height, int stride);
};

class SyntheticCameraSource final : public VideoFrameSource {
 public:
  // The natural rate of the synthetic sensor.
  static constexpr int kFramesPerSecond = 30;

  explicit SyntheticCameraSource(int position);

  foundation::Status open() override;
  void close() override {}
  MediaTime nextFrameTime(MediaTime minimumInterval) override;
  foundation::Status readFrame(PixelBuffer& buffer, const VideoFrameRequest& request) override;

  // Draws the scene of frame `frameNumber` at time `seconds` (for tests and tools).
  static void drawScene(PixelBuffer& buffer, int position, std::int64_t frameNumber, double seconds, bool torchOn);

 private:
  int position_;
  MediaTime lastTime_;  // invalid before the first frame
  MediaTime nextTime_;
};

}  // namespace media
