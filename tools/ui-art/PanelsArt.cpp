// The art of the camera screen's panels: the split exposure marker and the combined marker's
// container of the focus overlay, the strip's delete badge and the capture-quality panel.

#include <cmath>

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

void writePanels() {
  // The exposure marker moved by its own finger: a sun, a size below the focus frame.
  save("camera_exposure.png", {72, 72}, [](GraphicsContext& g) {
    ring(g, {36, 36}, 15, 3, kAmber);
    disc(g, {36, 36}, 7, kAmber);
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * kPi / 4;
      line(g, {36 + 21 * std::cos(a), 36 + 21 * std::sin(a)}, {36 + 31 * std::cos(a), 36 + 31 * std::sin(a)}, 3,
           kAmber);
    }
  });
  // Behind the combined marker: a faint plate that keeps it readable over a bright picture.
  save("camera_focus_container.png", {140, 116}, [](GraphicsContext& g) {
    roundRect(g, {2, 2, 136, 112}, 14, kInk.withAlpha(0.25f));
    frame(g, {2, 2, 136, 112}, 14, 1.5f, kWhite.withAlpha(0.35f));
  });

  // The delete badge on a user's filter in the strip's edit mode.
  save("icon_filter_delete.png", {44, 44}, [](GraphicsContext& g) {
    disc(g, {22, 22}, 20, kRed);
    ring(g, {22, 22}, 19, 3, kWhite);
    line(g, {14, 14}, {30, 30}, 5, kWhite);
    line(g, {30, 14}, {14, 30}, 5, kWhite);
  });

  // The capture-quality panel: its box and a preset button, at rest and chosen.
  save("bg_hd_select.png", {150, 160}, [](GraphicsContext& g) {
    roundRect(g, {0, 0, 150, 160}, 12, kInk.withAlpha(0.85f));
    frame(g, {1, 1, 148, 158}, 12, 2, kWhite.withAlpha(0.3f));
  });
  save("bt_hd_preset.png", {130, 40}, [](GraphicsContext& g) {
    frame(g, {2, 2, 126, 36}, 8, 2, kWhite.withAlpha(0.45f));
  });
  save("bt_hd_preset_on.png", {130, 40}, [](GraphicsContext& g) {
    roundRect(g, {2, 2, 126, 36}, 8, kAmber.withAlpha(0.3f));
    frame(g, {2, 2, 126, 36}, 8, 3, kAmber);
  });
}

const Area kPanels{"panels", writePanels};

}  // namespace
