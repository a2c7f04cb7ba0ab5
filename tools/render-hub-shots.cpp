// The image loader's progress displays and show-up effects over a picture, as PNG files:
//
//   render-hub-shots OUTDIR [SCALE]
//
// writes OUTDIR/progress-bar-0.5.png (the dimming layer with the colour bar showing half its
// length), progress-wedge-0.25.png (the dimming layer uncovered from twelve to three o'clock),
// mosaic-flip-half.png and mosaic-zoom-half.png (two mosaics half a second in, the old picture
// under the tiles still to come). Time is a virtual clock that the program turns itself.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/ImageFile.h"
#include "platform/gl/Pixels.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RandomSource.h"
#include "platform/ui/Renderer.h"

namespace {

constexpr float kWidth = 240, kHeight = 160;

// Diagonal bands of two colours, so that a picture's place and turn show.
std::shared_ptr<ui::Image> bands(const uint8_t a[3], const uint8_t b[3], int period) {
  auto image = std::make_shared<ui::Image>(static_cast<int>(kWidth), static_cast<int>(kHeight));
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x) {
      const uint8_t* c = ((x + y) / period) % 2 ? a : b;
      uint8_t* p = image->at(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return image;
}

bool writeShot(ui::View& view, float scale, const std::string& path) {
  const auto size = ui::Renderer::writeViewPng(view, scale, path);
  if (!size) return false;
  std::printf("%s: %d x %d\n", path.c_str(), size->first, size->second);
  return true;
}

std::shared_ptr<ui::ImageView> target(const std::shared_ptr<ui::Image>& picture) {
  auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kWidth, kHeight});
  view->setImage(picture);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render-hub-shots OUTDIR [SCALE]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const float scale = argc > 2 ? std::strtof(argv[2], nullptr) : 2.0f;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto clock = std::make_shared<foundation::VirtualClock>(100.0);
  foundation::Clock::setCurrent(clock);
  // The mosaics' random durations, the same on every run.
  std::uint32_t seed = 12345;
  ui::setRandomSource([&seed] { return seed = seed * 1664525u + 1013904223u; });

  const uint8_t sky[3] = {70, 130, 200}, sand[3] = {230, 200, 120}, leaf[3] = {60, 160, 80}, rose[3] = {220, 90, 120};
  const auto placeholder = bands(sky, sand, 24);
  const auto arrived = bands(leaf, rose, 16);
  bool ok = true;

  auto bar = target(placeholder);
  KNSImageShowupDelegate::showProgressInView(bar, placeholder, nullptr, kKNSLoadingProgressBar, 0);
  KNSImageShowupDelegate::showProgressInView(bar, placeholder, nullptr, kKNSLoadingProgressBar, 0.4f);
  ok = writeShot(*bar, scale, dir + "/progress-bar-0.5.png") && ok;

  auto wedge = target(placeholder);
  KNSImageShowupDelegate::showProgressInView(wedge, placeholder, nullptr, kKNSLoadingProgressPie, 0.25f);
  ok = writeShot(*wedge, scale, dir + "/progress-wedge-0.25.png") && ok;

  auto flip = target(placeholder);
  KNSImageShowupDelegate::showUpImg(arrived, flip, kKNSShowUpMosaicFlip);
  auto zoom = target(placeholder);
  KNSImageShowupDelegate::showUpImg(arrived, zoom, kKNSShowUpMosaicZoomIn);
  foundation::RunLoop::main().runFor(0.5);
  ok = writeShot(*flip, scale, dir + "/mosaic-flip-half.png") && ok;
  ok = writeShot(*zoom, scale, dir + "/mosaic-zoom-half.png") && ok;
  foundation::RunLoop::main().runFor(1.0);

  ui::setRandomSource(nullptr);
  foundation::Clock::setCurrent(nullptr);
  return ok ? 0 : 1;
}
