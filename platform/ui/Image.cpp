/*
 * Allocates zeroed, fully transparent pixel storage and copies GL pictures into it, turning their
 * bottom-up rows top-down.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cstring>

#include "platform/gl/Pixels.h"

namespace ui {

Image::Image(int pixelWidth, int pixelHeight, float scale)
    : width_(std::max(pixelWidth, 0)),
      height_(std::max(pixelHeight, 0)),
      scale_(scale > 0 ? scale : 1),
      pixels_(static_cast<size_t>(width_) * height_ * 4, 0) {}

std::shared_ptr<Image> Image::fromGL(const gl::Image& picture, float scale) {
  auto image = std::make_shared<Image>(picture.width, picture.height, scale);
  const size_t row = static_cast<size_t>(picture.width) * 4;
  // A buffer too short for its stated size is not read; the image stays transparent.
  if (picture.pixels.size() < row * picture.height) return image;
  // With height 3, row 0 comes from source row 2.
  for (int y = 0; y < picture.height; ++y) std::memcpy(image->at(0, y), picture.at(0, picture.height - 1 - y), row);
  return image;
}

}  // namespace ui
