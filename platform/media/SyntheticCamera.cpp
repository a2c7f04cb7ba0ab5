/*
 * Draws a time-driven test scene and stamps each frame with a number that can be read back from
 * the pixels. For a source, open() resets the clock, nextFrameTime() fixes the time of the coming
 * frame, and readFrame() draws the scene at that time and makes it the base for the next. Drawing
 * and reading the number share the cell size and the fit check, so a reader must be given the same
 * picture size as the drawer.
 */
#include "platform/media/SyntheticCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/CaptureDevice.h"

namespace media {

// ---- FrameCounterCode -------------------------------------------------------------------------

int FrameCounterCode::cellSize(int width) { return std::max(4, width / 24); }

namespace {

// Leaves a cell of margin on each side of the row: 21 cells across and 3 down. At width 640 a cell
// is 26 pixels and 546 are needed; the smallest picture that fits is 84x12.
bool counterFits(int width, int height) {
  const int cell = FrameCounterCode::cellSize(width);
  return (FrameCounterCode::kCells + 2) * cell <= width && 3 * cell <= height;
}

// The cells of `number`: start (white), 16 bits, parity, end (black).
void counterCells(std::uint32_t number, bool (&cells)[FrameCounterCode::kCells]) {
  // The number 5 has two ones, so its parity cell is white and makes three; 7 already has three,
  // so its parity cell is black.
  int ones = 0;
  cells[0] = true;
  for (int i = 0; i < FrameCounterCode::kBits; ++i) {
    // Bits above the lowest 16 are never looked at, which is what makes the number wrap at 65536.
    cells[1 + i] = ((number >> (FrameCounterCode::kBits - 1 - i)) & 1u) != 0;
    ones += cells[1 + i] ? 1 : 0;
  }
  cells[1 + FrameCounterCode::kBits] = (ones % 2) == 0;  // makes the count of ones with parity odd
  cells[2 + FrameCounterCode::kBits] = false;
}

// Reads the cells through `lumaAt(x, y)`: the mean over the middle half of each cell.
template <class LumaAt>
std::optional<std::uint32_t> readCells(int width, int height, LumaAt lumaAt) {
  if (!counterFits(width, height)) return std::nullopt;
  const int cell = FrameCounterCode::cellSize(width);
  // Skips the cell's edges, where scaling or compression blends neighbours. A 26-pixel cell has
  // inset 6 and is sampled over 14x14 pixels.
  const int inset = cell / 4;
  bool cells[FrameCounterCode::kCells];
  for (int i = 0; i < FrameCounterCode::kCells; ++i) {
    const int x0 = (1 + i) * cell + inset, y0 = cell + inset;
    const int span = std::max(1, cell - 2 * inset);
    long sum = 0;
    for (int y = y0; y < y0 + span; ++y)
      for (int x = x0; x < x0 + span; ++x) sum += lumaAt(x, y);
    cells[i] = sum / (static_cast<long>(span) * span) >= 128;
  }
  // An all-black picture fails on the start cell, an all-white one on the end cell.
  if (!cells[0] || cells[FrameCounterCode::kCells - 1]) return std::nullopt;
  std::uint32_t number = 0;
  int ones = 0;
  // Counts the 16 bits and the parity cell but not the start cell, which is white in every valid
  // code and would turn the parity round.
  for (int i = 1; i <= FrameCounterCode::kBits + 1; ++i) ones += cells[i] ? 1 : 0;
  if (ones % 2 == 0) return std::nullopt;
  for (int i = 1; i <= FrameCounterCode::kBits; ++i) number = (number << 1) | (cells[i] ? 1u : 0u);
  return number;
}

}  // namespace

void FrameCounterCode::draw(std::uint8_t* bgra, int width, int height, int bytesPerRow, std::uint32_t number) {
  // A picture too small for the row is left as it is, and reading one of that size gives nullopt.
  if (!counterFits(width, height)) return;
  const int cell = cellSize(width);
  bool cells[kCells];
  counterCells(number, cells);
  for (int i = 0; i < kCells; ++i) {
    const std::uint8_t v = cells[i] ? 255 : 0;
    for (int y = cell; y < 2 * cell; ++y) {
      // Rows are stepped by bytesPerRow, not width * 4, since a row may carry padding.
      std::uint8_t* p = bgra + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>((1 + i) * cell) * 4;
      for (int x = 0; x < cell; ++x, p += 4) {
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
  }
}

void FrameCounterCode::draw(PixelBuffer& buffer, std::uint32_t number) {
  draw(buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow(), number);
}

std::optional<std::uint32_t> FrameCounterCode::read(const std::uint8_t* bgra, int width, int height, int bytesPerRow) {
  return readCells(width, height, [&](int x, int y) {
    const std::uint8_t* p = bgra + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4;
    // The weights for blue, green and red add up to 256, so the shift by 8 brings white back to
    // exactly 255.
    return (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
  });
}

std::optional<std::uint32_t> FrameCounterCode::read(const PixelBuffer& buffer) {
  return read(buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow());
}

std::optional<std::uint32_t> FrameCounterCode::readLuma(const std::uint8_t* luma, int width, int height, int stride) {
  // Video luminance runs from 16 (black) to 235 (white); its middle is near 128 too.
  return readCells(width, height, [&](int x, int y) { return luma[static_cast<size_t>(y) * stride + x]; });
}

// ---- SyntheticCameraSource --------------------------------------------------------------------

namespace {

struct Bgr {
  std::uint8_t b, g, r;
};

// Back: the classic bars. Front: a warmer, pastel set, so the two cameras are told apart.
constexpr Bgr kBackBars[8] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                              {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {40, 40, 40}};
constexpr Bgr kFrontBars[8] = {{120, 180, 250}, {200, 120, 240}, {90, 220, 160},  {250, 200, 120},
                               {160, 90, 200},  {110, 140, 90},  {230, 230, 140}, {70, 60, 120}};

// Goes half the way to 255, so it cannot overflow: 16 becomes 135 and 255 stays 255.
std::uint8_t brighten(std::uint8_t v) { return static_cast<std::uint8_t>(v + (255 - v) / 2); }

Bgr lit(Bgr c, bool torchOn) { return torchOn ? Bgr{brighten(c.b), brighten(c.g), brighten(c.r)} : c; }

void putPixel(PixelBuffer& buffer, int x, int y, Bgr c) {
  std::uint8_t* p = buffer.pixel(x, y);
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
  p[3] = 255;
}

}  // namespace

SyntheticCameraSource::SyntheticCameraSource(int position) : position_(position) {}

// Forgetting both times makes the next frame start at zero again.
foundation::Status SyntheticCameraSource::open() {
  lastTime_ = MediaTime::invalid();
  nextTime_ = MediaTime::invalid();
  return foundation::Status::success();
}

// Times count in 1/600 s, so the natural interval is 20/600. A minimum of 1/15 s is longer and
// wins; a shorter one is ignored, as the sensor does not go faster than its own rate. The base
// moves only in readFrame(), so asking twice with the same minimum gives the same time.
MediaTime SyntheticCameraSource::nextFrameTime(MediaTime minimumInterval) {
  if (!lastTime_.isValid()) return nextTime_ = MediaTime(0, 600);
  MediaTime interval(600 / kFramesPerSecond, 600);
  if (minimumInterval.isValid() && minimumInterval > interval) interval = minimumInterval;
  return nextTime_ = lastTime_ + interval;
}

foundation::Status SyntheticCameraSource::readFrame(PixelBuffer& buffer, const VideoFrameRequest& request) {
  // A caller that did not ask for a time first gets the natural rate.
  if (!nextTime_.isValid()) nextFrameTime(MediaTime::invalid());
  drawScene(buffer, position_, request.frameNumber, nextTime_.seconds(), request.torchOn);
  lastTime_ = nextTime_;
  // Cleared so that this time is not used for a second frame.
  nextTime_ = MediaTime::invalid();
  return foundation::Status::success();
}

void SyntheticCameraSource::drawScene(PixelBuffer& buffer, int position, std::int64_t frameNumber, double seconds,
                                      bool torchOn) {
  const int w = buffer.width(), h = buffer.height();
  const bool front = position == kCaptureDevicePositionFront;
  const Bgr* bars = front ? kFrontBars : kBackBars;
  // The bars move 3 pixels a frame; the remainder keeps the shift small enough for int however
  // long the camera runs.
  const int shift = static_cast<int>((frameNumber * 3) % 1024);

  if (!front) {
    // Vertical bars: every row is the same, so draw one and copy it.
    for (int x = 0; x < w; ++x) {
      // At width 640 and shift 0, x = 80 is the first pixel of bar 1. With shift 3 that edge is at
      // x = 77, so the bars slide left.
      const int bar = (((x + shift) % w) * 8 / w) % 8;
      putPixel(buffer, x, 0, lit(bars[bar], torchOn));
    }
    for (int y = 1; y < h; ++y) std::memcpy(buffer.row(y), buffer.row(0), static_cast<size_t>(w) * 4);
  } else {
    for (int y = 0; y < h; ++y) {
      const Bgr c = lit(bars[(((y + shift) % h) * 8 / h) % 8], torchOn);
      for (int x = 0; x < w; ++x) putPixel(buffer, x, y, c);
    }
  }

  // The square circles the centre, the other way round on the front camera.
  const double turn = front ? -seconds : seconds;
  // At 640x480 the square is 80 pixels wide, and its centre moves between x = 128 and x = 512. The
  // loops below clip it to the picture.
  const int side = std::max(4, std::min(w, h) / 6);
  const int cx = static_cast<int>((0.5 + 0.3 * std::cos(turn * 1.5)) * w);
  const int cy = static_cast<int>((0.55 + 0.25 * std::sin(turn * 1.5)) * h);
  const Bgr white = {255, 255, 255};
  for (int y = std::max(0, cy - side / 2); y < std::min(h, cy + side / 2); ++y)
    for (int x = std::max(0, cx - side / 2); x < std::min(w, cx + side / 2); ++x) putPixel(buffer, x, y, white);

  // Drawn last, over the bars and the square, and without lit(), so nothing in the scene can
  // change a cell. Frame 65536 reads back as 0.
  FrameCounterCode::draw(buffer, static_cast<std::uint32_t>(frameNumber & 0xFFFF));
}

}  // namespace media
