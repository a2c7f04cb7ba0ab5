#pragma once

// CPU references of the pictures the effect passes draw (filters 1, 3 and 6 and the film
// overlay), written from the programs' arithmetic, and of where a zoomed and mirrored pass
// samples the frame. Shared by the effect, film and zoom tests.

#include <cmath>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>

#include "support/ProgramDraw.h"
#include "test_frame_support.h"

namespace effecttest {

using testsupport::sampleLinear;

inline float gray(glm::vec3 c) { return glm::dot(c, glm::vec3(0.3f, 0.59f, 0.11f)); }

inline glm::vec3 saturate(glm::vec3 c, float s) { return glm::vec3(gray(c)) + (c - glm::vec3(gray(c))) * (s + 1.0f); }

inline glm::vec3 overlay(glm::vec3 a, glm::vec3 b) {
  glm::vec3 out;
  for (int i = 0; i < 3; ++i) out[i] = a[i] > 0.5f ? b[i] + (1.0f - b[i]) * (a[i] - 0.5f) / 0.5f : a[i] * b[i] / 0.5f;
  return out;
}

// Through the identity curve, sampled as the GPU samples its lookup texture.
inline glm::vec3 curveLookup(glm::vec3 c) {
  static const gl::Image curve = frametest::identityCurve();
  return {sampleLinear(curve, {c.r, 0.5f}).r, sampleLinear(curve, {c.g, 0.5f}).g, sampleLinear(curve, {c.b, 0.5f}).b};
}

// Filter 3's tone of one colour, faded.
inline glm::vec4 sakura(glm::vec4 c, float fade) {
  const glm::vec3 tint(80.0f / 255.0f, 0.0f, 28.0f / 255.0f);
  glm::vec3 rgb = saturate(glm::vec3(c), -0.3f);
  rgb = glm::vec3(0.5f) + (rgb - glm::vec3(0.5f)) * 1.15f;
  rgb = rgb + tint - rgb * tint;
  rgb = saturate(rgb, -0.2f);
  return glm::vec4(rgb * fade, 1.0f);
}

// Filter 1: the picture's colour under its blurred copy's glow.
inline glm::vec4 dream(glm::vec4 picture, glm::vec4 blurred) {
  const glm::vec3 glow = saturate(curveLookup(glm::vec3(blurred)), -0.4f);
  return glm::vec4(overlay(glow, glm::vec3(picture)), 1.0f);
}

// Filter 6: gray tones of the picture inked by its blurred copy.
inline glm::vec4 redAndBlack(glm::vec4 picture, glm::vec4 blurred) {
  const glm::vec3 c(picture);
  const float ink = 1.0f - gray(glm::vec3(blurred));
  const glm::vec3 g(gray(glm::mix(c, overlay(c, glm::vec3(ink)), 0.5f)));
  return glm::vec4(overlay(g, g), 1.0f);
}

// A width x height picture of what `pixel` gives at each pixel centre, stored as a target does.
inline gl::Image drawn(int width, int height, const std::function<glm::vec4(int, int, glm::vec2)>& pixel) {
  gl::Image out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const glm::ivec4 bytes = testsupport::toBytes(pixel(x, y, testsupport::pixelCentre(x, y, width, height)));
      for (int i = 0; i < 4; ++i) out.at(x, y)[i] = static_cast<uint8_t>(bytes[i]);
    }
  }
  return out;
}

// Where a pass drawn with zoom `zoom`, mirrored top to bottom when `flipped`, samples the frame
// for the pixel whose viewport coordinate is st: the model-view matrix scales the quad about the
// centre, so the viewport shows the central 1/zoom of the frame.
inline glm::vec2 zoomedCoordinate(glm::vec2 st, float zoom, bool flipped) {
  const glm::vec2 clip = st * 2.0f - 1.0f;
  return {0.5f + clip.x / (2.0f * zoom), 0.5f + (flipped ? -clip.y : clip.y) / (2.0f * zoom)};
}

// A vignette picture with a steep, smooth ramp: clear in the middle, black at the corners, so a
// small change of its scale shows in the pixels. Black everywhere; the alpha makes the shape.
inline gl::Image steepVignette(int size) {
  gl::Image out(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const glm::vec2 st = testsupport::pixelCentre(x, y, size, size) - 0.5f;
      const float alpha = glm::clamp((glm::length(st) - 0.1f) * 2.5f, 0.0f, 1.0f);
      out.at(x, y)[3] = static_cast<uint8_t>(std::lround(alpha * 255.0f));
    }
  }
  return out;
}

// A colour under the vignette drawn at `scale` about the centre, at the viewport coordinate st:
// the vignette's black goes over the colour by its alpha, the colour's own alpha stays.
inline glm::vec4 underVignette(glm::vec4 colour, const gl::Image& vignette, glm::vec2 st, float scale) {
  const glm::vec2 clip = st * 2.0f - 1.0f;
  const float alpha = sampleLinear(vignette, 0.5f + clip / (2.0f * scale)).a;
  return glm::vec4(glm::vec3(colour) * (1.0f - alpha), colour.a);
}

// The vignette's pulse as the film look runs it: each frame the speed grows by a tenth and the
// scale moves by a thousandth of it, towards the maximum or back to 1; at the top a new maximum
// (1.01 to 1.10) and speed are drawn, at the bottom a new speed (2.0 to 11.9).
struct VignettePulse {
  float max = 0, cur = 0, speed = 0;
  bool zoomIn = false;

  void step(const std::function<uint32_t()>& draw) {
    speed += 0.1f;
    cur = static_cast<float>(zoomIn ? cur + speed * 0.001 : cur - speed * 0.001);
    if (cur > max) {
      zoomIn = false;
      cur = max;
      max = static_cast<float>(draw() % 10u) / 100.0f + 1.01f;
      speed = static_cast<float>(draw() % 100u) / 10.0f + 2.0f;
    } else if (cur <= 1.0f) {
      zoomIn = true;
      cur = 1.0f;
      speed = static_cast<float>(draw() % 100u) / 10.0f + 2.0f;
    }
  }
};

}  // namespace effecttest
