// The art of the preference panel: the page its three pages share, the rows that lead to another
// page or action, the back button and the arrow of a row that opens something.

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

void writePreference() {
  // A page of the box: a dark plate with a faint rim (stretched to the page).
  save("bg_preference_page.png", {280, 288}, [](GraphicsContext& g) {
    roundRect(g, {0, 0, 280, 288}, 14, kInk.withAlpha(0.9f));
    frame(g, {1, 1, 278, 286}, 14, 2, kWhite.withAlpha(0.28f));
    line(g, {16, 40}, {264, 40}, 1, kWhite.withAlpha(0.18f));
  });
  // A row of the main page that opens a page or an action.
  save("bt_preference_row.png", {244, 34}, [](GraphicsContext& g) {
    roundRect(g, {1, 1, 242, 32}, 8, kSteel.withAlpha(0.22f));
    frame(g, {1, 1, 242, 32}, 8, 1.5f, kWhite.withAlpha(0.35f));
  });
  // Back to the main page: a pill with an arrow head at its left.
  save("bt_preference_back.png", {64, 28}, [](GraphicsContext& g) {
    polygon(g, {{2, 14}, {14, 2}, {62, 2}, {62, 26}, {14, 26}}, kSteel.withAlpha(0.35f));
  });
  // The arrow of a row that leads on.
  save("icon_preference_next.png", {20, 20}, [](GraphicsContext& g) {
    line(g, {7, 4}, {14, 10}, 2.5f, kAmber);
    line(g, {14, 10}, {7, 16}, 2.5f, kAmber);
  });
}

const Area kPreference{"preference", writePreference};

}  // namespace
