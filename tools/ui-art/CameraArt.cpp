// The camera screen's art, the logo frames and the tutorial pages.

#include <string>

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

// ---- the logo ----

// The aperture of the logo, opening over the frames: six blades around a growing hexagon.
void logoFrame(GraphicsContext& g, int index) {
  const Point c{150, 150};
  // The caller numbers the frames from 1 to 16, so the fraction runs over 15 steps: frame 1 gives
  // 0, frame 9 gives 8/15 or about 0.53, frame 16 gives 1.
  const float open = static_cast<float>(index - 1) / 15;  // 0 closed, 1 open
  disc(g, c, 140, kInk);
  ring(g, c, 134, 8, kSteel);
  // The hexagon's corners move out from radius 20 to 115. The blades end at 130, so even the last
  // frame keeps a visible band of them.
  const float inner = 20 + 95 * open;
  for (int i = 0; i < 6; ++i) {
    // The blades sit 60 degrees apart, and the whole set turns by up to 0.6 radians as it opens,
    // so the frames twist as well as widen.
    const float a = static_cast<float>(i) * kPi / 3 + open * 0.6f;
    const Point p1{c.x + inner * std::cos(a), c.y + inner * std::sin(a)};
    // This corner is the next blade's p1, so neighbouring blades share a hexagon corner and the
    // opening has a closed outline.
    const Point p2{c.x + inner * std::cos(a + kPi / 3), c.y + inner * std::sin(a + kPi / 3)};
    // The outer corners lie on radius 130, the inner edge of the steel ring (134 less half its
    // width of 8), and are turned 0.3 further round to slant the blade. The order p1, p2, p3, p4
    // walks round the outline; swapping two would cross it.
    const Point p3{c.x + 130 * std::cos(a + kPi / 3 + 0.3f), c.y + 130 * std::sin(a + kPi / 3 + 0.3f)};
    const Point p4{c.x + 130 * std::cos(a + 0.3f), c.y + 130 * std::sin(a + 0.3f)};
    // The shades 0.30, 0.35 and 0.40 repeat twice round the six blades, so no two neighbours
    // match, the last and the first included.
    const float shade = 0.30f + 0.05f * static_cast<float>(i % 3);
    polygon(g, {p1, p2, p3, p4}, Color::rgba(shade, shade + 0.02f, shade + 0.06f));
  }
  // Light through the opening; the name appears as it opens.
  disc(g, c, inner * 0.9f, Color::rgba(0.16f, 0.50f, 0.93f, 0.35f + 0.5f * open));
  // The guard also keeps the alpha above zero. Frame 9 is the first to show the name, at alpha
  // 0.07 and size 34.7; frame 16 ends at alpha 1 and size 46.
  if (open > 0.5f)
    text(g, "Quib", Font::boldSystemFontOfSize(22 + 24 * open), {c.x - 100, c.y - 40, 200, 80},
         kWhite.withAlpha((open - 0.5f) * 2));
}

// ---- tutorial pages ----

void tutorialPage(GraphicsContext& g, int page) {
  // The page number indexes titles, notes and tops without a check, so it must be 0 to 3, and a
  // new page needs an entry in all three as well as a picture in the switch and a dot below.
  const char* titles[] = {"Tap the red button to record", "Slide through live filters",
                          "Tap the picture to focus, hold to lock", "Your movies wait in the library"};
  const char* notes[] = {"Tap again to stop; pause at any time.", "Each cell shows its look on the live picture.",
                         "Two fingers split focus and exposure.", "Play, save to the album or share."};
  const Color tops[] = {Color::rgba(0.12f, 0.16f, 0.28f), Color::rgba(0.10f, 0.22f, 0.24f),
                        Color::rgba(0.20f, 0.14f, 0.26f), Color::rgba(0.22f, 0.16f, 0.12f)};
  // The gradient is 192 flat bands, each as tall as the step so that no gap shows. The tint falls
  // to about half strength at the bottom; at y = 384, t is 0.5 and the factor 0.75.
  for (int y = 0; y < 768; y += 4) {
    const float t = static_cast<float>(y) / 768;
    const Color c = tops[page];
    g.setFillColor(Color::rgba(c.red * (1 - 0.5f * t), c.green * (1 - 0.5f * t), c.blue * (1 - 0.5f * t)));
    g.fillRect({0, static_cast<float>(y), 1024, 4});
  }
  const Point c{512, 330};
  switch (page) {
    case 0:
      disc(g, c, 110, kWhite.withAlpha(0.9f));
      disc(g, c, 85, kRed);
      break;
    case 1:
      // The cells start at 132, 332, 532 and 732 and are 160 wide, so the row ends at 892 and
      // leaves the same 132 margin on both sides.
      for (int i = 0; i < 4; ++i) {
        const Rect cell{132 + 200.0f * i, 230, 160, 200};
        roundRect(g, cell, 18, Color::rgba(0.3f + 0.15f * i, 0.5f, 0.8f - 0.12f * i));
        frame(g, cell, 18, 4, i == 1 ? kAmber : kWhite.withAlpha(0.6f));
      }
      break;
    case 2:
      // A square of 180 around the centre, with a tick of 30 running outwards from the middle of
      // each side.
      frame(g, {c.x - 90, c.y - 90, 180, 180}, 8, 6, kAmber);
      line(g, {c.x, c.y - 120}, {c.x, c.y - 90}, 6, kAmber);
      line(g, {c.x, c.y + 90}, {c.x, c.y + 120}, 6, kAmber);
      line(g, {c.x - 120, c.y}, {c.x - 90, c.y}, 6, kAmber);
      line(g, {c.x + 90, c.y}, {c.x + 120, c.y}, 6, kAmber);
      break;
    // Page 3 lands here, as would a number without a case of its own.
    default:
      for (int i = 0; i < 3; ++i) {
        const bool middle = i == 1;
        // The middle card is 40 wider, so it moves 20 left to stay centred: the cards span 252 to
        // 392, 422 to 602 and 632 to 772, with gaps of 30. The two tops, 215 and 240, put all
        // three middles at y = 330.
        const Rect card{252 + 190.0f * i - (middle ? 20.0f : 0.0f), middle ? 215.0f : 240.0f, middle ? 180.0f : 140.0f,
                        middle ? 230.0f : 180.0f};
        roundRect(g, card, 12, i == 1 ? kWhite : kWhite.withAlpha(0.5f));
        polygon(g,
                {{card.midX() - 20, card.midY() - 25},
                 {card.midX() - 20, card.midY() + 25},
                 {card.midX() + 25, card.midY()}},
                kRed);
      }
      break;
  }
  text(g, titles[page], Font::boldSystemFontOfSize(40), {80, 520, 864, 60}, kWhite);
  text(g, notes[page], Font::systemFontOfSize(26), {80, 590, 864, 40}, kWhite.withAlpha(0.75f));
  // Four dots from 470 to 554 are centred on 512; the one for this page is solid white.
  for (int i = 0; i < 4; ++i) disc(g, {470 + 28.0f * i, 700}, 7, i == page ? kWhite : kWhite.withAlpha(0.35f));
}

// Each save call draws on a fresh transparent or opaque canvas, so the pictures don't depend on
// each other's order. The results are ignored: save reports a file it can't write, and the
// remaining pictures are still attempted.
void writeCameraArt() {
  // Logo sequence.
  for (int i = 1; i <= 16; ++i)
    save(std::to_string(i) + ".png", {300, 300}, [i](GraphicsContext& g) { logoFrame(g, i); });

  // Saved-movie badge: below 10 and from 10 on.
  save("icon_camera_cap_num.png", {30, 30}, [](GraphicsContext& g) {
    disc(g, {15, 15}, 14, kWhite);
    disc(g, {15, 15}, 12, kRed);
  });
  save("icon_camera_cap_num2.png", {42, 30}, [](GraphicsContext& g) {
    // Each radius is half its shape's height, which makes the ends full half circles, and the
    // inset of 2 leaves an even white rim.
    roundRect(g, {1, 1, 40, 28}, 14, kWhite);
    roundRect(g, {3, 3, 36, 24}, 12, kRed);
  });

  // Record, pause and resume.
  save("bt_camera_record_circle1.png", {80, 80}, [](GraphicsContext& g) {
    disc(g, {40, 40}, 38, kInk.withAlpha(0.6f));
    ring(g, {40, 40}, 35, 5, kWhite);
  });
  save("bt_camera_record_circle2.png", {80, 80}, [](GraphicsContext& g) {
    // Same geometry as the first circle with only the ring's colour changed, so swapping the two
    // pictures moves nothing.
    disc(g, {40, 40}, 38, kInk.withAlpha(0.6f));
    ring(g, {40, 40}, 35, 5, kRed);
  });
  save("bt_camera_pause1.png", {40, 40}, [](GraphicsContext& g) {
    roundRect(g, {11, 9, 7, 22}, 2, kWhite);
    roundRect(g, {22, 9, 7, 22}, 2, kWhite);
  });
  save("bt_camera_pause2.png", {40, 40}, [](GraphicsContext& g) { disc(g, {20, 20}, 12, kRed); });
  save("bt_camera_record.png", {80, 80}, [](GraphicsContext& g) {
    disc(g, {40, 40}, 38, kWhite);
    disc(g, {40, 40}, 30, kRed);
  });
  save("bt_camera_stop.png", {60, 60}, [](GraphicsContext& g) {
    disc(g, {30, 30}, 28, kInk.withAlpha(0.6f));
    ring(g, {30, 30}, 26, 4, kWhite);
    roundRect(g, {20, 20, 20, 20}, 3, kRed);
  });

  // Picker strip cells: filter buttons (normal, chosen, new filter) and mode buttons.
  save("icon_setting_filter.png", {220, 220}, [](GraphicsContext& g) {
    frame(g, {4, 4, 212, 212}, 80, 4, kWhite.withAlpha(0.55f));
  });
  // The frame's rectangle is that of the normal picture. Its inset of 4 is half this thicker
  // stroke, which therefore just reaches the canvas edge; a wider one would be cut off.
  save("icon_setting_filter_on.png", {220, 220}, [](GraphicsContext& g) { frame(g, {4, 4, 212, 212}, 80, 8, kAmber); });
  save("icon_setting_filter0.png", {220, 220}, [](GraphicsContext& g) {
    disc(g, {110, 110}, 100, kInk.withAlpha(0.55f));
    ring(g, {110, 110}, 98, 4, kWhite.withAlpha(0.8f));
    line(g, {110, 70}, {110, 150}, 10, kWhite);
    line(g, {70, 110}, {150, 110}, 10, kWhite);
  });
  save("bg_filter_mode0.png", {295, 230}, [](GraphicsContext& g) {
    frame(g, {4, 4, 287, 222}, 14, 4, kWhite.withAlpha(0.5f));
  });
  save("bg_filter_mode1.png", {295, 230}, [](GraphicsContext& g) { frame(g, {4, 4, 287, 222}, 14, 8, kAmber); });
  save("strip_background.png", {1064, 240}, [](GraphicsContext& g) {
    roundRect(g, {0, 0, 1064, 240}, 0, kInk.withAlpha(0.75f));
    line(g, {0, 2}, {1064, 2}, 2, kWhite.withAlpha(0.25f));
  });

  // Focus and exposure markers.
  save("icon_camera_exposure.png", {64, 64}, [](GraphicsContext& g) {
    disc(g, {32, 32}, 11, kAmber);
    // Eight rays 45 degrees apart, from 17 to 26 out. The round caps add 2 at each end, which
    // still leaves a gap to the disc of radius 11 and stays inside the 64 canvas.
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * kPi / 4;
      line(g, {32 + 17 * std::cos(a), 32 + 17 * std::sin(a)}, {32 + 26 * std::cos(a), 32 + 26 * std::sin(a)}, 4,
           kAmber);
    }
  });
  save("camera_focus.png", {96, 96}, [](GraphicsContext& g) {
    frame(g, {4, 4, 88, 88}, 6, 3, kAmber);
    // Bare braces have no type of their own, so the list takes its element type from the first
    // entry; that one must keep its type spelled out. The ticks run 10 inwards from the middle of
    // each side.
    for (auto [a, b] :
         {std::pair<Point, Point>{{48, 4}, {48, 14}}, {{48, 82}, {48, 92}}, {{4, 48}, {14, 48}}, {{82, 48}, {92, 48}}})
      line(g, a, b, 3, kAmber);
  });
  save("camera_focus_exposure.png", {120, 96}, [](GraphicsContext& g) {
    // The frame is narrower than in the plain focus picture to make room for a small sun on the
    // right. Its rays end at 118, or 119 with their caps, just inside the width of 120.
    frame(g, {4, 4, 80, 88}, 6, 3, kAmber);
    disc(g, {104, 48}, 7, kAmber);
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * kPi / 4;
      line(g, {104 + 10 * std::cos(a), 48 + 10 * std::sin(a)}, {104 + 14 * std::cos(a), 48 + 14 * std::sin(a)}, 2,
           kAmber);
    }
  });

  // Zoom knob, at rest and held: dark inside, so that the white title over it stays readable.
  save("bt_camera_zoom.png", {44, 44}, [](GraphicsContext& g) {
    disc(g, {22, 22}, 20, kInk.withAlpha(0.6f));
    ring(g, {22, 22}, 19, 3, kWhite.withAlpha(0.9f));
    disc(g, {22, 22}, 6, kBlue);
  });
  save("bt_camera_zoombig.png", {60, 60}, [](GraphicsContext& g) {
    disc(g, {30, 30}, 28, kInk.withAlpha(0.7f));
    ring(g, {30, 30}, 26, 4, kWhite);
    ring(g, {30, 30}, 20, 3, kBlue);
    disc(g, {30, 30}, 9, kBlue);
  });

  // Zoom dial: the arc the knob rides (the left side of its circle, from the top of the knob's
  // range to the bottom), dim as the track and lit as the picture the dial shows from the knob
  // down; tablet and phone, each the size of the dial's arc container.
  struct DialArt {
    const char* suffix;
    Size size;
    Point centre;  // in the container
    // The radius, the heights of the arc's two ends in the container, and the line width. The ends
    // must lie equally far from the centre's y, since one angle serves both: 145 - 17 and 273 -
    // 145 are both 128 on the tablet, and 83 each way on the phone. That distance may not exceed
    // the radius, or asin gives NaN.
    float radius, top, bottom, width;
  };
  for (const DialArt& d :
       {DialArt{"_iPad", {166, 285}, {136, 145}, 132, 17, 273, 8}, DialArt{"", {121, 190}, {91, 95}, 85, 12, 178, 6}}) {
    // The angle from the leftmost point of the circle to either end: asin(128 / 132) is about 1.32
    // radians, or 76 degrees, on the tablet.
    const float reach = std::asin((d.bottom - d.centre.y) / d.radius);
    const auto arc = [d, reach](GraphicsContext& g, Color color, float width, bool ticks) {
      g.setStrokeColor(color);
      g.setLineWidth(width);
      cairo_set_line_cap(g.cairo(), CAIRO_LINE_CAP_ROUND);
      g.beginPath();
      // With y pointing down, kPi - reach is the bottom end and kPi + reach the top; the sweep
      // between them passes through kPi, the leftmost point.
      g.addArc(d.centre, d.radius, kPi - reach, kPi + reach, true);
      g.strokePath();
      if (!ticks) return;
      // A tick at each whole factor, 1x at the bottom to 4x at the top, pointing inwards.
      for (int i = 0; i <= 3; ++i) {
        // The ticks are evenly spaced in height, not along the arc. On the tablet they fall at y =
        // 273, 187.7, 102.3 and 17.
        const float y = d.bottom - (d.bottom - d.top) * static_cast<float>(i) / 3;
        // Turns a height back into an angle on the left half of the circle. For i = 0 this gives
        // kPi - reach, so the first and last ticks meet the arc's ends.
        const float a = kPi - std::asin((y - d.centre.y) / d.radius);
        const Point on{d.centre.x + d.radius * std::cos(a), d.centre.y + d.radius * std::sin(a)};
        // The tick is three line widths long: 24 on the tablet, 18 on the phone.
        const Point in{d.centre.x + (d.radius - 3 * width) * std::cos(a),
                       d.centre.y + (d.radius - 3 * width) * std::sin(a)};
        line(g, on, in, width * 0.5f, color);
      }
    };
    // Track and lit arc share size and geometry, so they line up when laid over each other.
    save(std::string("camera_zoom_track") + d.suffix + ".png", d.size,
         [arc, d](GraphicsContext& g) { arc(g, kWhite.withAlpha(0.3f), d.width, true); });
    save(std::string("camera_zoom_arc") + d.suffix + ".png", d.size, [arc, d](GraphicsContext& g) {
      // The dark stroke is 4 wider and goes first, to edge the blue; drawn second it would dim it.
      arc(g, kInk.withAlpha(0.5f), d.width + 4, false);
      arc(g, kBlue, d.width, true);
    });
  }

  // Spirit level guide: level (green) and tilted (white).
  for (auto [name, color] : {std::pair<const char*, Color>{"icon_camera_gradienter_green.png", kGreen},
                             {"icon_camera_gladienter.png", kWhite}}) {
    // The capture is written as a copy because a structured binding can't be captured by its plain
    // name before C++20.
    save(name, {70, 70}, [color = color](GraphicsContext& g) {
      ring(g, {35, 35}, 31, 3, color);
      line(g, {4, 35}, {24, 35}, 3, color);
      line(g, {46, 35}, {66, 35}, 3, color);
      disc(g, {35, 35}, 4, color);
    });
  }

  // Microphone and sound.
  save("icon_setting_mic_off.png", {40, 40}, [](GraphicsContext& g) {
    microphone(g, {20, 20}, 34, kWhite);
    // Drawn after the microphone so that the slash lies over it.
    line(g, {8, 34}, {32, 6}, 3, kRed);
  });
  save("camera_mic.png", {40, 40}, [](GraphicsContext& g) { microphone(g, {20, 20}, 34, kWhite); });
  save("camera_speaker.png", {40, 40}, [](GraphicsContext& g) {
    polygon(g, {{6, 15}, {14, 15}, {24, 6}, {24, 34}, {14, 25}, {6, 25}}, kWhite);
    g.setStrokeColor(kWhite);
    g.setLineWidth(2.5f);
    g.beginPath();
    // The sound wave is an arc of 0.9 radians, about 52 degrees, to either side of the rightward
    // direction, centred on the cone's wide edge.
    g.addArc({24, 20}, 8, -0.9f, 0.9f, true);
    g.strokePath();
  });
  save("camera_level_bar.png", {500, 36}, [](GraphicsContext& g) {
    // Twenty-five segments at a pitch of 20, each 14 wide, end at 496 of 500. The colour runs from
    // green to red, and squaring t holds the green back from fading early: the middle segment is
    // about (0.63, 0.68, 0.26), a yellow.
    for (int i = 0; i < 25; ++i) {
      const float t = static_cast<float>(i) / 24;
      roundRect(g, {2 + 20.0f * i, 4, 14, 28}, 3,
                Color::rgba(0.3f + 0.65f * t, 0.82f - 0.55f * t * t, 0.36f - 0.2f * t));
    }
  });

  // Recording overlay: REC sign, pause icon and glow, shutter block, grid.
  save("camera_rec_sign.png", {80, 30}, [](GraphicsContext& g) {
    disc(g, {14, 15}, 8, kRed);
    text(g, "REC", Font::boldSystemFontOfSize(18), {26, 0, 54, 30}, kWhite, ui::TextAlignment::Left);
  });
  save("camera_pause_icon.png", {30, 30}, [](GraphicsContext& g) {
    roundRect(g, {7, 5, 6, 20}, 2, kAmber);
    roundRect(g, {17, 5, 6, 20}, 2, kAmber);
  });
  save("camera_pause_glow.png", {120, 120}, [](GraphicsContext& g) {
    // The glow comes from 29 stacked discs of alpha 0.05. The rim has one layer, while the centre
    // has all of them and reaches 1 - 0.95^29, about 0.77.
    for (int r = 58; r > 0; r -= 2) disc(g, {60, 60}, static_cast<float>(r), kRed.withAlpha(0.05f));
  });
  // The framing shown over the live picture while recording: corner marks and a faint edge, the
  // picture itself left clear.
  save("camera_shutter_block.png", {1024, 768}, [](GraphicsContext& g) {
    frame(g, {12, 12, 1000, 744}, 0, 2, kWhite.withAlpha(0.3f));
    constexpr float kInset = 24, kArm = 64;
    for (const Point corner : {Point{kInset, kInset}, Point{1024 - kInset, kInset}, Point{kInset, 768 - kInset},
                               Point{1024 - kInset, 768 - kInset}}) {
      // Each arm points towards the middle of the picture, so the sign depends on the half the
      // corner is in: the left corners draw from 24 to 88, the right ones from 1000 to 936.
      const float dx = corner.x < 512 ? kArm : -kArm;
      const float dy = corner.y < 384 ? kArm : -kArm;
      line(g, corner, {corner.x + dx, corner.y}, 5, kWhite.withAlpha(0.85f));
      line(g, corner, {corner.x, corner.y + dy}, 5, kWhite.withAlpha(0.85f));
    }
  });
  save("camera_grid.png", {1024, 768}, [](GraphicsContext& g) {
    // Lines at one and two thirds of the width, then of the height.
    for (float x : {1024.0f / 3, 2048.0f / 3}) line(g, {x, 0}, {x, 768}, 1.5f, kWhite.withAlpha(0.55f));
    for (float y : {256.0f, 512.0f}) line(g, {0, y}, {1024, y}, 1.5f, kWhite.withAlpha(0.55f));
  });

  // Toolbar.
  save("toolbar_settings.png", {40, 40}, [](GraphicsContext& g) {
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * kPi / 4;
      line(g, {20 + 9 * std::cos(a), 20 + 9 * std::sin(a)}, {20 + 16 * std::cos(a), 20 + 16 * std::sin(a)}, 5, kWhite);
    }
    // The ring spans 6.5 to 11.5 and covers the inner ends of the teeth, whose round caps also
    // begin at 6.5, so the hole stays clear.
    ring(g, {20, 20}, 9, 5, kWhite);
  });
  save("toolbar_filters.png", {40, 40}, [](GraphicsContext& g) {
    disc(g, {15, 16}, 10, kRed.withAlpha(0.85f));
    disc(g, {25, 16}, 10, kGreen.withAlpha(0.85f));
    disc(g, {20, 25}, 10, kBlue.withAlpha(0.85f));
  });
  save("toolbar_modes.png", {40, 40}, [](GraphicsContext& g) {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) roundRect(g, {6 + 15.0f * i, 6 + 15.0f * j, 13, 13}, 2, kWhite);
  });
  save("toolbar_library.png", {40, 40}, [](GraphicsContext& g) {
    // The play mark is painted in ink on the card, not cut out, so it stays dark over whatever
    // lies behind.
    roundRect(g, {5, 9, 30, 22}, 3, kWhite);
    polygon(g, {{16, 14}, {16, 26}, {26, 20}}, kInk);
  });
  save("toolbar_hd.png", {40, 40}, [](GraphicsContext& g) {
    frame(g, {3, 9, 34, 22}, 4, 2.5f, kWhite);
    text(g, "HD", Font::boldSystemFontOfSize(13), {3, 9, 34, 22}, kWhite);
  });
  save("toolbar_torch.png", {40, 40}, [](GraphicsContext& g) {
    polygon(g, {{23, 4}, {10, 22}, {19, 22}, {16, 36}, {30, 16}, {21, 16}}, kAmber);
  });
  save("toolbar_camera_toggle.png", {40, 40}, [](GraphicsContext& g) { cameraGlyph(g, {5, 5, 30, 30}, kWhite); });
  save("toolbar_music.png", {40, 40}, [](GraphicsContext& g) {
    line(g, {16, 28}, {16, 8}, 3, kWhite);
    line(g, {16, 8}, {30, 5}, 3, kWhite);
    line(g, {30, 5}, {30, 25}, 3, kWhite);
    disc(g, {12, 29}, 5, kWhite);
    disc(g, {26, 26}, 5, kWhite);
  });
  save("toolbar_info.png", {40, 40}, [](GraphicsContext& g) {
    ring(g, {20, 20}, 16, 3, kWhite);
    disc(g, {20, 12}, 2.5f, kWhite);
    line(g, {20, 18}, {20, 29}, 4, kWhite);
  });

  // Editor: curve handles and the workbench slider.
  save("z_curve_control_point_small.png", {20, 20}, [](GraphicsContext& g) {
    disc(g, {10, 10}, 8, kWhite);
    disc(g, {10, 10}, 5, kBlue);
  });
  save("z_curve_control_point_big.png", {40, 40}, [](GraphicsContext& g) {
    disc(g, {20, 20}, 18, kWhite.withAlpha(0.4f));
    disc(g, {20, 20}, 11, kWhite);
    disc(g, {20, 20}, 7, kBlue);
  });
  save("z_curve_slider_node.png", {30, 30}, [](GraphicsContext& g) {
    disc(g, {15, 15}, 13, kWhite);
    ring(g, {15, 15}, 12, 2, kSteel);
  });
  // The radius is half the bar's height of 5, giving round ends; the next picture is the same bar
  // in steel.
  save("z_curve_slider_bar.png", {12, 9}, [](GraphicsContext& g) { roundRect(g, {0, 2, 12, 5}, 2.5f, kBlue); });
  save("z_curve_slider_max.png", {12, 9}, [](GraphicsContext& g) { roundRect(g, {0, 2, 12, 5}, 2.5f, kSteel); });
  save(
      "test1.jpg", {320, 240},
      [](GraphicsContext& g) {
        // A stand-alone landscape: sky above y = 150 and ground below, in strips of 2 that fill
        // the opaque canvas. The ground's green starts at about 0.45 and darkens downwards.
        for (int y = 0; y < 240; y += 2) {
          const float t = static_cast<float>(y) / 240;
          g.setFillColor(y < 150 ? Color::rgba(0.35f + 0.4f * t, 0.55f + 0.2f * t, 0.85f)
                                 : Color::rgba(0.25f, 0.45f - 0.2f * (t - 0.6f), 0.2f));
          g.fillRect({0, static_cast<float>(y), 320, 2});
        }
        disc(g, {240, 70}, 26, kAmber);
      },
      true);

  // Library: movie cards and upload button.
  save("bg_preview_movieitem1.png", {426, 300}, [](GraphicsContext& g) {
    roundRect(g, {4, 4, 418, 292}, 12, kInk.withAlpha(0.85f));
    frame(g, {4, 4, 418, 292}, 12, 5, kAmber);
  });
  save("bg_preview_movieitem.png", {426, 300}, [](GraphicsContext& g) {
    roundRect(g, {4, 4, 418, 292}, 12, kInk.withAlpha(0.7f));
    frame(g, {4, 4, 418, 292}, 12, 3, kWhite.withAlpha(0.4f));
  });
  save("bt_upload_normal.png", {200, 44}, [](GraphicsContext& g) {
    roundRect(g, {1, 1, 198, 42}, 8, kBlue);
    polygon(g, {{100, 8}, {88, 20}, {96, 20}, {96, 34}, {104, 34}, {104, 20}, {112, 20}}, kWhite);
  });
  save("bt_upload_select.png", {200, 44}, [](GraphicsContext& g) {
    roundRect(g, {1, 1, 198, 42}, 8, Color::rgba(0.08f, 0.30f, 0.62f));
    polygon(g, {{100, 8}, {88, 20}, {96, 20}, {96, 34}, {104, 34}, {104, 20}, {112, 20}}, kWhite.withAlpha(0.8f));
  });
  // Share-site marks: generic ones (a video site, a social site), not anyone's trademark.
  auto videoSite = [](float s) {
    // The size is captured by value because the returned function is called after videoSite has
    // ended; a reference to s would dangle.
    return [s](GraphicsContext& g) {
      roundRect(g, {0, 0, s, s}, s * 0.22f, kRed);
      polygon(g, {{s * 0.38f, s * 0.28f}, {s * 0.38f, s * 0.72f}, {s * 0.74f, s * 0.5f}}, kWhite);
    };
  };
  auto socialSite = [](float s) {
    return [s](GraphicsContext& g) {
      roundRect(g, {0, 0, s, s}, s * 0.22f, kBlue);
      roundRect(g, {s * 0.2f, s * 0.24f, s * 0.6f, s * 0.4f}, s * 0.12f, kWhite);
      // The tail of the speech bubble starts at 0.6 and 0.62 of the height, inside the bubble that
      // ends at 0.64, so the two join without a seam.
      polygon(g, {{s * 0.32f, s * 0.6f}, {s * 0.3f, s * 0.8f}, {s * 0.5f, s * 0.62f}}, kWhite);
    };
  };
  save("shared_youtube.png", {120, 120}, videoSite(120));
  save("shared_facebook.png", {120, 120}, socialSite(120));
  save("icon_snssharing_youtube.png", {60, 60}, videoSite(60));
  save("icon_snssharing_facebook.png", {60, 60}, socialSite(60));

  // Tutorial pages.
  for (int page = 0; page < 4; ++page)
    save(
        "tutorial_0" + std::to_string(page + 1) + ".jpg", {1024, 768},
        [page](GraphicsContext& g) { tutorialPage(g, page); }, true);
}

// Its constructor adds writeCameraArt to the list before main walks it. Nothing refers to this
// object by name, yet removing it would leave out every picture here.
const Area kCamera{"camera", writeCameraArt};

}  // namespace
