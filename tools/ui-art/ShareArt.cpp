// The library's share screens: the card of the authorisation sheet with its close cross, and the
// upload form's panel, category strip and buttons. The site logos and the chooser's buttons are
// pictures of their own.

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

// A dark card with a header band; stretched to the frame of each idiom.
void card(GraphicsContext& g, Size size, float header) {
  roundRect(g, {0, 0, size.width, size.height}, 14, kInk.withAlpha(0.96f));
  roundRect(g, {0, 0, size.width, header + 14}, 14, kSteel.withAlpha(0.22f));
  roundRect(g, {0, header, size.width, 14}, 0, kInk.withAlpha(0.96f));
  frame(g, {1, 1, size.width - 2, size.height - 2}, 13, 2, kSteel.withAlpha(0.5f));
}

void button(GraphicsContext& g, Size size, Color fill, Color edge) {
  roundRect(g, {2, 2, size.width - 4, size.height - 4}, 8, fill);
  frame(g, {2, 2, size.width - 4, size.height - 4}, 8, 1.5f, edge);
}

void writeShareArt() {
  save("bg_share_webview.png", {800, 640}, [](GraphicsContext& g) { card(g, {800, 640}, 50); });
  save("bg_share_info.png", {540, 500}, [](GraphicsContext& g) { card(g, {540, 500}, 60); });
  save("bt_share_close.png", {38, 38}, [](GraphicsContext& g) {
    disc(g, {19, 19}, 17, kSteel.withAlpha(0.35f));
    line(g, {12, 12}, {26, 26}, 3.5f, kWhite);
    line(g, {26, 12}, {12, 26}, 3.5f, kWhite);
  });
  save("bg_share_category.png", {500, 44}, [](GraphicsContext& g) {
    button(g, {500, 44}, kSteel.withAlpha(0.2f), kSteel.withAlpha(0.6f));
  });
  save("icon_share_category_arrow.png", {16, 16}, [](GraphicsContext& g) {
    polygon(g, {{4, 2}, {13, 8}, {4, 14}}, kAmber);
  });
  save("bt_share_quality.png", {250, 44}, [](GraphicsContext& g) {
    button(g, {250, 44}, kSteel.withAlpha(0.2f), kSteel.withAlpha(0.6f));
  });
  save("bt_share_quality_on.png", {250, 44}, [](GraphicsContext& g) {
    button(g, {250, 44}, kAmber.withAlpha(0.3f), kAmber);
  });
  save("bt_share_action.png", {240, 48}, [](GraphicsContext& g) {
    button(g, {240, 48}, kBlue.withAlpha(0.75f), kBlue);
  });
}

const Area kShare{"share", writeShareArt};

}  // namespace
