#pragma once

// A colour as four components from 0 to 1, not premultiplied.

namespace ui {

struct Color {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 1;

  static constexpr Color rgba(float r, float g, float b, float a = 1) { return {r, g, b, a}; }
  // The same on the 0-255 scale the interface constants are written in (alpha stays 0 to 1).
  static constexpr Color rgb255(float r, float g, float b, float a = 1) { return {r / 255, g / 255, b / 255, a}; }
  // A grey: white 0 is black, 1 is white.
  static constexpr Color white(float w, float a = 1) { return {w, w, w, a}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  constexpr Color withAlpha(float a) const { return {red, green, blue, a}; }
  friend constexpr bool operator==(const Color& x, const Color& y) {
    return x.red == y.red && x.green == y.green && x.blue == y.blue && x.alpha == y.alpha;
  }
};

}  // namespace ui
