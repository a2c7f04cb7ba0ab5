#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A camera picture in memory: 32-bit BGRA (bytes blue, green, red, alpha), rows top first, each
// row `bytesPerRow()` bytes long, which may be more than width * 4. Buffers are shared: the
// capture session makes one per frame, the frame callback draws into it, and the movie writer
// keeps it alive until it has encoded it. One owner at a time writes; the hand-over between
// queues orders the writes.

namespace media {

// Four-character codes of pixel formats, as format descriptions carry them.
constexpr std::uint32_t fourCharCode(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}
inline constexpr std::uint32_t kPixelFormat32BGRA = fourCharCode('B', 'G', 'R', 'A');

class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

class PixelBuffer {
 public:
  // Rows are padded to a multiple of this many bytes, as camera drivers pad them.
  static constexpr int kRowAlignment = 64;

  // A zeroed buffer; null for a size that is not positive or too large (more than 16384 on a
  // side).
  static PixelBufferRef create(int width, int height);
  // A buffer with an explicit row length (at least width * 4); null when it is too short.
  static PixelBufferRef createWithBytesPerRow(int width, int height, int bytesPerRow);

  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerRow() const { return bytesPerRow_; }
  std::uint32_t pixelFormat() const { return kPixelFormat32BGRA; }
  std::size_t dataSize() const { return bytes_.size(); }

  std::uint8_t* baseAddress() { return bytes_.data(); }
  const std::uint8_t* baseAddress() const { return bytes_.data(); }
  std::uint8_t* row(int y) { return bytes_.data() + static_cast<std::size_t>(y) * bytesPerRow_; }
  const std::uint8_t* row(int y) const { return bytes_.data() + static_cast<std::size_t>(y) * bytesPerRow_; }
  // The four bytes (B, G, R, A) of one pixel; the caller keeps x and y inside the picture.
  std::uint8_t* pixel(int x, int y) { return row(y) + static_cast<std::size_t>(x) * 4; }
  const std::uint8_t* pixel(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }

  // Sets every pixel to one colour.
  void fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255);
  // A new buffer with the same size and pixels (rows packed to the default alignment).
  PixelBufferRef copy() const;

 private:
  PixelBuffer(int width, int height, int bytesPerRow);

  int width_;
  int height_;
  int bytesPerRow_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace media
