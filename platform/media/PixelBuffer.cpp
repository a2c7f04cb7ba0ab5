#include "platform/media/PixelBuffer.h"

#include <cstring>

namespace media {

namespace {
constexpr int kMaxSide = 16384;
}

PixelBuffer::PixelBuffer(int width, int height, int bytesPerRow)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      bytes_(static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height), 0) {}

PixelBufferRef PixelBuffer::create(int width, int height) {
  if (width <= 0 || width > kMaxSide) return nullptr;
  const int packed = width * 4;
  const int aligned = (packed + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  return createWithBytesPerRow(width, height, aligned);
}

PixelBufferRef PixelBuffer::createWithBytesPerRow(int width, int height, int bytesPerRow) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (bytesPerRow < width * 4 || bytesPerRow > kMaxSide * 8) return nullptr;
  return PixelBufferRef(new PixelBuffer(width, height, bytesPerRow));
}

void PixelBuffer::fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  const std::uint8_t bgra[4] = {b, g, r, a};
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* p = row(y);
    for (int x = 0; x < width_; ++x, p += 4) std::memcpy(p, bgra, 4);
  }
}

PixelBufferRef PixelBuffer::copy() const {
  PixelBufferRef out = create(width_, height_);
  if (!out) return nullptr;
  for (int y = 0; y < height_; ++y) std::memcpy(out->row(y), row(y), static_cast<std::size_t>(width_) * 4);
  return out;
}

}  // namespace media
