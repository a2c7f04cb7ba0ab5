// The editor's art: the arc sliders' arcs, the tab and curve buttons, the panels' frames and the
// mask rows (the handles and the workbench's pictures are among the camera screen's).

#include <cmath>
#include <string>

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

// The arcs of the slider panel per idiom, as the panel lays its handles on them: radius and
// centre x per handle, the centre y of every arc, and the range of the handles' heights.
struct Arcs {
  const char* idiom;
  Size panel;
  float radius[5];
  float centerX[5];
  float centerY;
  float top, bottom;
};
const Arcs kTabletArcs{"tablet", {580, 500}, {370, 366, 371, 381, 380}, {-280, -166, -62, 38, 149}, 237, 50, 456};
const Arcs kPhoneArcs{"phone", {310, 265}, {172, 186, 197, 209, 225}, {-116, -73, -30, 12, 52}, 125, 30, 240};

// Handle tints: saturation, contrast, brightness, temperature, hue.
const Color kArcTints[5] = {Color::rgba(0.92f, 0.35f, 0.62f), Color::rgba(0.70f, 0.72f, 0.78f),
                            Color::rgba(0.98f, 0.86f, 0.40f), Color::rgba(0.98f, 0.55f, 0.20f),
                            Color::rgba(0.35f, 0.80f, 0.55f)};

void arcPath(GraphicsContext& g, const Arcs& a, int tag, float from, float to) {
  g.beginPath();
  for (int i = 0; i <= 64; ++i) {
    const float y = from + (to - from) * static_cast<float>(i) / 64;
    const float dy = y - a.centerY;
    const Point p{a.centerX[tag] + std::sqrt(std::fabs(a.radius[tag] * a.radius[tag] - dy * dy)), y};
    if (i == 0)
      g.moveTo(p);
    else
      g.lineTo(p);
  }
  g.strokePath();
}

void writeArcs(const Arcs& a) {
  for (int tag = 0; tag < 5; ++tag) {
    save(std::string("z_adjust_arc_") + a.idiom + "_" + std::to_string(tag + 1) + ".png", a.panel,
         [&](GraphicsContext& g) {
           g.setStrokeColor(kWhite.withAlpha(0.18f));
           g.setLineWidth(9);
           arcPath(g, a, tag, a.top, a.bottom);
           g.setStrokeColor(kArcTints[tag].withAlpha(0.85f));
           g.setLineWidth(3);
           arcPath(g, a, tag, a.top, a.bottom);
           // The neutral mark half-way up the range.
           const float mid = (a.top + a.bottom) / 2;
           const float dy = mid - a.centerY;
           const float x = a.centerX[tag] + std::sqrt(std::fabs(a.radius[tag] * a.radius[tag] - dy * dy));
           line(g, {x - 8, mid}, {x + 8, mid}, 2, kWhite.withAlpha(0.6f));
         });
  }
}

void tabButton(const std::string& name, Size size, bool showing) {
  save(name, size, [&](GraphicsContext& g) {
    const Rect r{1, 1, size.width - 2, size.height - 2};
    roundRect(g, r, 8, showing ? Color::rgba(0.16f, 0.50f, 0.93f, 0.95f) : Color::rgba(0.18f, 0.19f, 0.23f, 0.9f));
    frame(g, r, 8, 1.5f, kWhite.withAlpha(showing ? 0.9f : 0.35f));
  });
}

void panelFrame(const std::string& name, Size size) {
  save(name, size, [&](GraphicsContext& g) {
    const Rect r{2, 2, size.width - 4, size.height - 4};
    roundRect(g, r, 12, Color::rgba(0.05f, 0.06f, 0.08f, 0.55f));
    frame(g, r, 12, 2, kSteel.withAlpha(0.8f));
  });
}

void writeEditor() {
  writeArcs(kTabletArcs);
  writeArcs(kPhoneArcs);

  // Tab buttons: the one showing, the others (selected means not showing).
  tabButton("z_editor_tab_on.png", {100, 40}, true);
  tabButton("z_editor_tab_off.png", {100, 40}, false);
  // Curve buttons: chosen and not.
  tabButton("z_editor_curve_on.png", {60, 40}, true);
  tabButton("z_editor_curve_off.png", {60, 40}, false);

  panelFrame("z_editor_frame_tablet.png", {525, 525});
  panelFrame("z_editor_frame_phone.png", {300, 300});

  // A mask row: chosen and not.
  save("z_mask_row.png", {52, 65}, [](GraphicsContext& g) {
    roundRect(g, {3, 3, 46, 59}, 6, Color::rgba(0.18f, 0.19f, 0.23f, 0.9f));
    frame(g, {3, 3, 46, 59}, 6, 1, kWhite.withAlpha(0.35f));
  });
  save("z_mask_row_on.png", {52, 65}, [](GraphicsContext& g) {
    roundRect(g, {3, 3, 46, 59}, 6, Color::rgba(0.16f, 0.50f, 0.93f, 0.95f));
    frame(g, {3, 3, 46, 59}, 6, 2, kWhite);
  });
}

const art::Area kEditor{"editor", writeEditor};

}  // namespace
