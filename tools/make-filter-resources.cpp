// Makes the filter data of the application: the nine built-in filters, the fifteen
// colour-temperature curves and the seven mask images. Run by hand when they should change; its
// output is kept in resources/.
//
//   make-filter-resources OUTPUT_DIR
//
// writes OUTPUT_DIR/simple_filter_params.plist, temperature_plist.plist, multiply_1.png ...
// multiply_6.png and multiply_default.png. Everything is computed, so a run makes the same files
// byte for byte.
//
// The filters. Each is a tone curve per channel plus saturation before and after it,
// brightness, contrast and hue, drawn by the colour pass as
//   sat(pre) -> curve -> sat(post) -> + brightness -> contrast around 0.5 -> hue rotation,
// except that three positions have passes of their own: 1 glows (the blurred picture goes
// through the curve and is overlaid on the sharp one, so a lifted curve makes a brighter glow),
// 3 is a pink film look with dust and a pulsing vignette, and 6 is a hard black and white.
// Their values still matter wherever the colour pass draws them (the smart mode's mosaic), so
// each one carries values that give the same look there. Filter 0 is the plain picture: the
// editor starts from it and every filter the user saves copies its other keys.
//
// The curves are monotone cubic curves through a few control points (Fritsch-Carlson), so they
// never overshoot or turn back the way a natural spline through the same points can.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "classes/KCameraRenderControl/KCurveTable.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/gl/ImageFile.h"

namespace {

using curvetable::Table;
using foundation::Value;

struct Point {
  double x, y;
};

// Monotone cubic Hermite interpolation through points sorted by x, from x = 0 to 255.
Table monotoneCurve(const std::vector<Point>& p) {
  const std::size_t n = p.size();
  std::vector<double> slope(n - 1), tangent(n);
  for (std::size_t k = 0; k + 1 < n; ++k) slope[k] = (p[k + 1].y - p[k].y) / (p[k + 1].x - p[k].x);
  tangent[0] = slope[0];
  tangent[n - 1] = slope[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k)
    tangent[k] = slope[k - 1] * slope[k] <= 0 ? 0.0 : (slope[k - 1] + slope[k]) / 2.0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (slope[k] == 0) {
      tangent[k] = tangent[k + 1] = 0;
      continue;
    }
    const double a = tangent[k] / slope[k], b = tangent[k + 1] / slope[k];
    const double h = a * a + b * b;
    if (h > 9) {
      const double t = 3 / std::sqrt(h);
      tangent[k] = t * a * slope[k];
      tangent[k + 1] = t * b * slope[k];
    }
  }
  Table table{};
  std::size_t k = 0;
  for (int i = 0; i < 256; ++i) {
    while (k + 2 < n && i > p[k + 1].x) ++k;
    const double h = p[k + 1].x - p[k].x;
    const double t = std::clamp((i - p[k].x) / h, 0.0, 1.0);
    const double t2 = t * t, t3 = t2 * t;
    const double y = (2 * t3 - 3 * t2 + 1) * p[k].y + (t3 - 2 * t2 + t) * h * tangent[k] +
                     (-2 * t3 + 3 * t2) * p[k + 1].y + (t3 - t2) * h * tangent[k + 1];
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::clamp(y, 0.0, 255.0)));
  }
  return table;
}

struct FilterLook {
  const char* name;
  std::vector<Point> red, green, blue;
  double preSaturation, saturation, brightness, contrast, hue;
  int maskRed, maskGreen, maskBlue;
};

// The nine looks, in strip order.
const std::vector<FilterLook>& looks() {
  static const std::vector<FilterLook> all = {
      // The plain picture.
      {"Original", {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, 0, 0, 0, 0, 0, 255, 255, 255},
      // A soft, warm glow: lifted shadows give the blurred copy its light.
      {"Dream",
       {{0, 22}, {128, 162}, {255, 255}},
       {{0, 16}, {128, 150}, {255, 250}},
       {{0, 20}, {128, 144}, {255, 238}},
       -0.1,
       0.05,
       0.02,
       -0.08,
       0,
       255,
       240,
       225},
      // Late-afternoon sun: reds lifted, blues held back, a gentle S for depth.
      {"Golden",
       {{0, 0}, {64, 74}, {128, 146}, {192, 212}, {255, 255}},
       {{0, 0}, {64, 66}, {128, 134}, {192, 198}, {255, 250}},
       {{0, 0}, {64, 58}, {128, 118}, {192, 184}, {255, 234}},
       0,
       0.06,
       0,
       0.05,
       0,
       255,
       220,
       170},
      // Cherry-blossom pink on a softened picture, with film dust.
      {"Sakura",
       {{0, 10}, {128, 142}, {255, 255}},
       {{0, 0}, {128, 122}, {255, 244}},
       {{0, 12}, {128, 134}, {255, 250}},
       -0.15,
       -0.05,
       0.02,
       0,
       0,
       255,
       200,
       215},
      // Winter light: blue lifted, reds cooled, a little crisper.
      {"Frost",
       {{0, 0}, {64, 56}, {128, 116}, {192, 182}, {255, 240}},
       {{0, 0}, {128, 130}, {255, 252}},
       {{0, 10}, {64, 78}, {128, 146}, {192, 210}, {255, 255}},
       0,
       -0.1,
       0.02,
       0.06,
       0,
       200,
       225,
       255},
      // Faded print: milky blacks, dimmed highlights, colour worn thin.
      {"Faded",
       {{0, 38}, {64, 80}, {128, 136}, {192, 190}, {255, 232}},
       {{0, 34}, {64, 76}, {128, 130}, {192, 184}, {255, 226}},
       {{0, 44}, {64, 82}, {128, 126}, {192, 174}, {255, 214}},
       -0.3,
       0,
       0,
       -0.05,
       0,
       240,
       230,
       210},
      // Hard black and white: no colour, deep blacks, bright whites.
      {"Noir",
       {{0, 0}, {50, 18}, {128, 128}, {205, 236}, {255, 255}},
       {{0, 0}, {50, 18}, {128, 128}, {205, 236}, {255, 255}},
       {{0, 0}, {50, 18}, {128, 128}, {205, 236}, {255, 255}},
       -1.0,
       0,
       0,
       0.12,
       0,
       255,
       255,
       255},
      // Saturated and punchy.
      {"Vivid",
       {{0, 0}, {64, 52}, {128, 128}, {192, 204}, {255, 255}},
       {{0, 0}, {64, 52}, {128, 128}, {192, 204}, {255, 255}},
       {{0, 0}, {64, 52}, {128, 128}, {192, 204}, {255, 255}},
       0,
       0.25,
       0,
       0.08,
       0,
       255,
       255,
       255},
      // Teal shadows and warm skin: the film-poster grade.
      {"Cinema",
       {{0, 0}, {64, 48}, {128, 132}, {192, 212}, {255, 255}},
       {{0, 6}, {64, 62}, {128, 128}, {192, 194}, {255, 250}},
       {{0, 24}, {64, 86}, {128, 130}, {192, 168}, {255, 220}},
       0,
       0.12,
       0,
       0.1,
       0,
       255,
       235,
       200},
  };
  return all;
}

Value filterModes() {
  Value list = Value::array();
  int index = 0;
  for (const FilterLook& look : looks()) {
    Value d = Value::dictionary();
    d.set("00_filter_name", look.name);
    d.set("05_pre_saturation_value", look.preSaturation);
    d.set("08_gamma_key",
          curvetable::make(monotoneCurve(look.red), monotoneCurve(look.green), monotoneCurve(look.blue)));
    d.set("09_brightness", look.brightness);
    d.set("10_contrast", look.contrast);
    d.set("11_hue", look.hue);
    d.set("12_saturation", look.saturation);
    Value below = Value::dictionary();
    below.set("Value", "multiply_default");
    below.set("Type", 1);
    d.set("18_mask_below_name", below);
    Value above = Value::dictionary();
    above.set("Value", "");
    d.set("19_mask_above_name", above);
    d.set("mask1_r", look.maskRed);
    d.set("mask1_g", look.maskGreen);
    d.set("mask1_b", look.maskBlue);
    d.set("preview_thumb", "filter_" + std::to_string(index++));
    list.push(d);
  }
  return list;
}

// Fifteen curves for the temperature slider: s runs from -1 (index 0, cool) through 0 (index 7,
// the identity) to 1 (index 14, warm). Each channel is a power curve, so 0 stays 0, 255 stays
// 255 and every table rises: warm raises red and lowers blue, cool the reverse, with green
// following a little so that the middle tones do not turn magenta or green.
Value temperatureCurves() {
  Value list = Value::array();
  for (int k = 0; k < 15; ++k) {
    const double s = (k - 7) / 7.0;
    auto power = [](double gamma) {
      Table t{};
      for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(i / 255.0, gamma)));
      return t;
    };
    list.push(curvetable::make(power(1.0 - 0.3 * s), power(1.0 - 0.06 * s), power(1.0 + 0.3 * s)));
  }
  return list;
}

// The mask pictures for multiplying over the picture, 256 x 256: white leaves a colour as it is.
gl::Image maskImage(int which) {
  constexpr int kSize = 256;
  gl::Image image(kSize, kSize);
  std::uint32_t seed = 0x9e3779b9u * static_cast<std::uint32_t>(which + 1);
  auto random = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return (seed & 0xffff) / 65535.0;
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;  // v = 0 at the top
      const double dx = u - 0.5, dy = v - 0.5, r = std::sqrt(dx * dx + dy * dy) / std::sqrt(0.5);
      double cr = 1, cg = 1, cb = 1;
      switch (which) {
        case 1: {  // soft vignette
          const double k = 1.0 - 0.45 * std::pow(r, 2.2);
          cr = cg = cb = k;
          break;
        }
        case 2: {  // warm sky: amber from the top
          const double k = std::pow(1.0 - v, 1.6);
          cr = 1.0;
          cg = 1.0 - 0.18 * k;
          cb = 1.0 - 0.42 * k;
          break;
        }
        case 3: {  // light leak: a red-orange flare from the upper right corner
          const double d = std::sqrt((1 - u) * (1 - u) + v * v);
          const double k = std::exp(-d * d / 0.18);
          cr = 1.0;
          cg = 1.0 - 0.35 * k;
          cb = 1.0 - 0.65 * k;
          break;
        }
        case 4: {  // paper: faint grain and fibres
          const double grain = 0.93 + 0.07 * random();
          const double fibre = 0.98 + 0.02 * std::sin(u * 90.0 + 7.0 * std::sin(v * 11.0));
          cr = grain * fibre;
          cg = grain * fibre * 0.99;
          cb = grain * fibre * 0.96;
          break;
        }
        case 5: {  // cool dusk: blue from the bottom
          const double k = std::pow(v, 1.6);
          cr = 1.0 - 0.38 * k;
          cg = 1.0 - 0.16 * k;
          cb = 1.0;
          break;
        }
        case 6: {  // frame: a dark rounded border like an old print
          const double edge = std::max(std::abs(dx), std::abs(dy)) * 2.0;
          const double k = std::clamp((edge - 0.86) / 0.1, 0.0, 1.0);
          cr = cg = cb = 1.0 - 0.85 * k * k * (3 - 2 * k);
          break;
        }
        default:  // plain white: the neutral mask
          break;
      }
      std::uint8_t* px = image.at(x, y);
      px[0] = static_cast<std::uint8_t>(std::lround(std::clamp(cr, 0.0, 1.0) * 255));
      px[1] = static_cast<std::uint8_t>(std::lround(std::clamp(cg, 0.0, 1.0) * 255));
      px[2] = static_cast<std::uint8_t>(std::lround(std::clamp(cb, 0.0, 1.0) * 255));
      px[3] = 255;
    }
  }
  return image;
}

bool writePlist(const std::string& path, const Value& value) {
  if (auto written = foundation::PropertyList::writeXml(path, value); !written) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.error().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  bool ok = writePlist(out + "/simple_filter_params.plist", filterModes());
  ok = writePlist(out + "/temperature_plist.plist", temperatureCurves()) && ok;
  for (int which = 0; which <= 6; ++which) {
    const std::string name = which == 0 ? "multiply_default" : "multiply_" + std::to_string(which);
    const std::string path = out + "/" + name + ".png";
    if (!gl::writePngFile(path, maskImage(which))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
