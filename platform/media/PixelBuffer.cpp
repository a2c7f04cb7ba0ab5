/*
 * Allocates BGRA pictures within fixed size limits and recycles them through a pool.
 * PixelBufferPool::buffer hands out a shared pointer whose deleter is giveBack, so dropping the
 * last reference returns the picture to the shelf or frees it. The shelf's mutex guards its
 * current size, free list and count. Deleters hold the shelf weakly, so buffers still in use do
 * not keep it alive after the pool has gone.
 */
#include "platform/media/PixelBuffer.h"

#include <cstring>

namespace media {

namespace {
constexpr int kMaxSide = 16384;
}

// Multiplied as size_t: the largest size let through, 131072 bytes by 16384 rows, is 2^31 and
// would overflow a 32-bit int.
PixelBuffer::PixelBuffer(int width, int height, int bytesPerRow)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      bytes_(static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height), 0) {}

int PixelBuffer::alignedBytesPerRow(int width) {
  if (width <= 0 || width > kMaxSide) return 0;
  const int packed = width * 4;
  // Rounds up to the next multiple: width 100 packs to 400 bytes, and (400 + 63) / 64 * 64 gives
  // 448.
  return (packed + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

PixelBufferRef PixelBuffer::create(int width, int height) {
  const int aligned = alignedBytesPerRow(width);
  if (aligned == 0) return nullptr;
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
  // Row by row, because the source may have a different row length; its padding is not copied.
  for (int y = 0; y < height_; ++y) std::memcpy(out->row(y), row(y), static_cast<std::size_t>(width_) * 4);
  return out;
}

// ---- PixelBufferPool ---------------------------------------------------------------------------

PixelBufferPool::PixelBufferPool(std::size_t maxFree) : shelf_(std::make_shared<Shelf>(maxFree)) {}

PixelBufferRef PixelBufferPool::buffer(int width, int height) {
  const int bytesPerRow = PixelBuffer::alignedBytesPerRow(width);
  if (bytesPerRow == 0 || height <= 0 || height > kMaxSide) return nullptr;
  std::unique_ptr<PixelBuffer> taken;
  std::vector<std::unique_ptr<PixelBuffer>> stale;  // freed after the lock
  {
    std::lock_guard lock(shelf_->mutex);
    auto& free = shelf_->free;
    // A new size empties the shelf; buffers of the old size still in use are freed by giveBack
    // when they return.
    if (width != shelf_->width || height != shelf_->height) {
      stale.swap(free);
      shelf_->width = width;
      shelf_->height = height;
    }
    if (!free.empty()) {
      taken = std::move(free.back());
      free.pop_back();
    } else {
      ++shelf_->made;
    }
  }
  // Allocated outside the lock, so clearing a new picture does not hold up other threads.
  if (!taken) taken.reset(new PixelBuffer(width, height, bytesPerRow));
  std::weak_ptr<Shelf> shelf = shelf_;
  return PixelBufferRef(taken.release(), [shelf](PixelBuffer* buffer) { giveBack(shelf, buffer); });
}

void PixelBufferPool::giveBack(const std::weak_ptr<Shelf>& weakShelf, PixelBuffer* buffer) {
  // Declared before the lock, so it is destroyed after the unlock: a picture that is not kept is
  // freed without holding the mutex.
  std::unique_ptr<PixelBuffer> returned(buffer);
  const std::shared_ptr<Shelf> shelf = weakShelf.lock();
  if (!shelf) return;
  std::lock_guard lock(shelf->mutex);
  const bool current = buffer->width() == shelf->width && buffer->height() == shelf->height;
  if (current && shelf->free.size() < shelf->maxFree) shelf->free.push_back(std::move(returned));
}

std::size_t PixelBufferPool::freeCount() const {
  std::lock_guard lock(shelf_->mutex);
  return shelf_->free.size();
}

std::size_t PixelBufferPool::madeCount() const {
  std::lock_guard lock(shelf_->mutex);
  return shelf_->made;
}

}  // namespace media
