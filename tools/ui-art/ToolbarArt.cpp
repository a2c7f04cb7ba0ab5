// The camera screen's mode buttons, smart mode (a mosaic of blocks) and advanced mode (the full
// toolbar's sliders), and the zoom buttons held to zoom in and out.

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

void writeToolbarArt() {
  save("toolbar_smart.png", {40, 40}, [](GraphicsContext& g) {
    roundRect(g, {6, 8, 12, 10}, 2, kWhite);
    roundRect(g, {20, 8, 14, 10}, 2, kAmber);
    roundRect(g, {6, 20, 16, 12}, 2, kBlue);
    roundRect(g, {24, 20, 10, 12}, 2, kWhite);
  });
  save("toolbar_advanced.png", {40, 40}, [](GraphicsContext& g) {
    for (int i = 0; i < 3; ++i) {
      const float y = 10 + 10.0f * static_cast<float>(i);
      line(g, {6, y}, {34, y}, 2.5f, kWhite);
      disc(g, {12 + 8.0f * static_cast<float>((i * 2) % 3), y}, 4, kAmber);
    }
  });
  for (const bool in : {true, false}) {
    save(in ? "camera_zoom_in.png" : "camera_zoom_out.png", {40, 40}, [in](GraphicsContext& g) {
      disc(g, {20, 20}, 17, kInk.withAlpha(0.6f));
      ring(g, {20, 20}, 17, 2, kWhite);
      line(g, {12, 20}, {28, 20}, 3, kWhite);
      if (in) line(g, {20, 12}, {20, 28}, 3, kWhite);
    });
  }
}

const Area kToolbar{"toolbar", writeToolbarArt};

}  // namespace
