#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace gl {
struct Image;
}

// A picture for layers and image views: RGBA, 8 bits a channel, not premultiplied, rows from
// the top. Its size in points is its pixel size divided by its scale. Images are shared and not
// changed once made (std::shared_ptr<const Image>). Loading from the resources, files and data
// is in ImageLoading.cpp.

namespace ui {

class Image {
 public:
  Image(int pixelWidth, int pixelHeight, float scale = 1);

  // A copy of a picture read back from GL, whose rows run from the bottom.
  static std::shared_ptr<Image> fromGL(const gl::Image& picture, float scale = 1);

  // A resource picture by name: "icon.png", or "icon" for "icon.png" (else "icon.jpg"); on a
  // screen of scale 2 an "icon@2x.png" beside it is taken first. Cached by name for the run.
  // nullptr when there is no such file or it cannot be read.
  static std::shared_ptr<const Image> imageNamed(std::string_view name);
  // A PNG or JPEG file (told by its bytes), read on every call. A name ending in "@2x" gives
  // scale 2. nullptr when it cannot be read.
  static std::shared_ptr<const Image> imageWithContentsOfFile(const std::string& path);
  static std::shared_ptr<const Image> imageWithData(const std::vector<uint8_t>& data, float scale = 1);
  // The picture as PNG or JPEG bytes (quality 0 to 1); empty when it cannot be encoded.
  std::vector<uint8_t> pngData() const;
  std::vector<uint8_t> jpegData(float quality) const;
  // The picture drawn stretched into `size` points at `scale` pixels per point (0: the screen's).
  std::shared_ptr<Image> drawnAtSize(Size size, float scale = 0) const;
  // Forgets the pictures imageNamed has kept (tests that change the resources).
  static void clearImageCache();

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
