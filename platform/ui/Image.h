#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace gl {
struct Image;
}

// A picture for layers and image views: RGBA, 8 bits a channel, not premultiplied, rows from
// the top. Its size in points is its pixel size divided by its scale. Images are shared and not
// changed once made (std::shared_ptr<const Image>); loading them from files is the resource
// layer's job.

namespace ui {

class Image {
 public:
  Image(int pixelWidth, int pixelHeight, float scale = 1);

  // A copy of a picture read back from GL, whose rows run from the bottom.
  static std::shared_ptr<Image> fromGL(const gl::Image& picture, float scale = 1);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  float scale() const { return scale_; }
  Size size() const { return {width_ / scale_, height_ / scale_}; }

  // The pixel (x, y), x from the left and y from the top: four bytes R, G, B, A.
  uint8_t* at(int x, int y) { return &pixels_[(static_cast<size_t>(y) * width_ + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &pixels_[(static_cast<size_t>(y) * width_ + x) * 4]; }
  std::vector<uint8_t>& pixels() { return pixels_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  // The resource name it was loaded by, if any (for tests and logs).
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

 private:
  int width_;
  int height_;
  float scale_;
  std::vector<uint8_t> pixels_;
  std::string name_;
};

}  // namespace ui
