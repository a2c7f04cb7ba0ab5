#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A camera picture in memory: 32-bit BGRA (bytes blue, green, red, alpha), rows top first, each
// row `bytesPerRow()` bytes long, which may be more than width * 4. Buffers are shared: the
// capture session takes one per frame from its pool, the frame callback draws into it, and the
// movie writer keeps it alive until it has encoded it; once the last of them lets it go it goes
// back to the pool for a later frame. One owner at a time writes; the hand-over between queues
// orders the writes.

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
  friend class PixelBufferPool;
  PixelBuffer(int width, int height, int bytesPerRow);
  // Rows of `width` pixels padded to kRowAlignment; 0 for a width out of range.
  static int alignedBytesPerRow(int width);

  int width_;
  int height_;
  int bytesPerRow_;
  std::vector<std::uint8_t> bytes_;
};

// Buffers for a stream of pictures of one size, each handed out again once its last user has let
// it go, so that a frame costs no allocation and no clearing of a fresh picture. A buffer still
// held anywhere (by the frame callback, a sample on its way to the movie writer, a test) is never
// handed out: only buffers whose last reference has gone come back, and at most `maxFree` of them
// wait in the pool; the others, and those of another size once a new size is asked for, are
// freed. Buffers may outlive the pool; they are then freed when let go. Safe from any thread.
class PixelBufferPool {
 public:
  static constexpr std::size_t kDefaultMaxFree = 4;

  explicit PixelBufferPool(std::size_t maxFree = kDefaultMaxFree);
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  // A buffer of that size, rows padded as PixelBuffer::create pads them; null for a size it
  // refuses. A buffer that comes back from an earlier use still holds its last picture: the
  // caller draws every pixel (as each capture source does).
  PixelBufferRef buffer(int width, int height);

  // For inspection: buffers waiting to be handed out, and buffers made since the pool began.
  std::size_t freeCount() const;
  std::size_t madeCount() const;

 private:
  // Shared with the buffers handed out, so that one let go after the pool has gone is freed.
  struct Shelf {
    explicit Shelf(std::size_t maxFree) : maxFree(maxFree) {}
    const std::size_t maxFree;
    mutable std::mutex mutex;
    int width = 0;  // the size last asked for; only buffers of it are kept
    int height = 0;
    std::vector<std::unique_ptr<PixelBuffer>> free;
    std::size_t made = 0;
  };
  static void giveBack(const std::weak_ptr<Shelf>& shelf, PixelBuffer* buffer);

  std::shared_ptr<Shelf> shelf_;
};

}  // namespace media
