// The library screen's pictures: its background and the glyphs of its buttons.
#include "ArtKit.h"

namespace art {
namespace {

// Draws the library's pictures one after another: writeLibrary hands save a file name, a size and
// a closure that paints in that size's coordinates, y growing downwards. Nothing here calls
// writeLibrary directly; it is passed to the Area object at the end, under the name "library".
constexpr Size kGlyph{32, 32};

// Angles are in radians. The path moves to the arc's own first point before addArc, so no stray
// line joins it to an earlier point.
void arc(GraphicsContext& g, Point c, float r, float from, float to, float width, Color color) {
  g.setStrokeColor(color);
  g.setLineWidth(width);
  g.moveTo({c.x + r * std::cos(from), c.y + r * std::sin(from)});
  g.addArc(c, r, from, to, false);
  g.strokePath();
}

void writeLibrary() {
  save(
      "bg_library.png", {1024, 768},
      [](GraphicsContext& g) {
        // 32 bands of 24 fill the 768 rows; dividing by 31 makes t exactly 1 in the last, giving
        // 0.14, 0.15, 0.18.
        for (int band = 0; band < 32; ++band) {
          const float t = band / 31.0f;
          g.setFillColor(Color::rgba(0.09f + 0.05f * t, 0.10f + 0.05f * t, 0.12f + 0.06f * t));
          g.fillRect({0, band * 24.0f, 1024, 24});
        }
      },
      true);
  save("bt_library_play.png", {64, 64}, [](GraphicsContext& g) {
    disc(g, {32, 32}, 28, kInk.withAlpha(0.55f));
    ring(g, {32, 32}, 28, 3, kWhite);
    polygon(g, {{25, 18}, {25, 46}, {47, 32}}, kWhite);
  });
  save("bt_library_close.png", kGlyph, [](GraphicsContext& g) {
    line(g, {8, 8}, {24, 24}, 3, kWhite);
    line(g, {24, 8}, {8, 24}, 3, kWhite);
  });
  save("bt_library_layout.png", kGlyph, [](GraphicsContext& g) {
    roundRect(g, {11, 8, 10, 16}, 2, kWhite);
    roundRect(g, {2, 11, 7, 10}, 2, kWhite.withAlpha(0.6f));
    roundRect(g, {23, 11, 7, 10}, 2, kWhite.withAlpha(0.6f));
  });
  save("bt_library_delete.png", kGlyph, [](GraphicsContext& g) {
    roundRect(g, {7, 7, 18, 3}, 1, kRed);
    roundRect(g, {13, 4, 6, 4}, 1, kRed);
    polygon(g, {{9, 11}, {23, 11}, {21, 28}, {11, 28}}, kRed);
  });
  save("bt_library_save.png", kGlyph, [](GraphicsContext& g) {
    polygon(g, {{13, 4}, {19, 4}, {19, 14}, {24, 14}, {16, 22}, {8, 14}, {13, 14}}, kGreen);
    roundRect(g, {5, 24, 22, 4}, 1, kWhite);
  });
  save("bt_library_share.png", kGlyph, [](GraphicsContext& g) {
    polygon(g, {{16, 3}, {24, 11}, {19, 11}, {19, 20}, {13, 20}, {13, 11}, {8, 11}}, kBlue);
    // Drawn after the arrow, so the box's top edge crosses the shaft, which ends inside at y 20.
    frame(g, {5, 15, 22, 13}, 2, 2, kWhite);
  });
  save("bt_library_wifi.png", kGlyph, [](GraphicsContext& g) {
    // Radii 6, 12 and 18 from 225 to 315 degrees, where the sine is negative, so the arcs open
    // above the dot.
    for (int i = 0; i < 3; ++i) arc(g, {16, 26}, 6.0f + i * 6, kPi * 1.25f, kPi * 1.75f, 2.5f, kWhite);
    disc(g, {16, 26}, 2.5f, kWhite);
  });
  save("bt_library_airplay.png", kGlyph, [](GraphicsContext& g) {
    frame(g, {3, 4, 26, 18}, 2, 2, kWhite);
    // The tip at y 18 covers part of the frame's bottom edge, which ends at 22.
    polygon(g, {{16, 18}, {24, 29}, {8, 29}}, kAmber);
  });
}

}  // namespace

const Area kLibrary{"library", writeLibrary};

}  // namespace art
