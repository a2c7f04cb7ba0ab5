// Drawing kit shared by the interface-art areas: the palette, the writer of one picture and the
// shapes every area draws with. Each area file registers a function that writes its pictures.
#pragma once

#include <cairo.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace art {

using ui::Color;
using ui::Font;
using ui::GraphicsContext;
using ui::Point;
using ui::Rect;
using ui::Size;

constexpr float kPi = static_cast<float>(M_PI);

// The palette.
constexpr Color kWhite = Color::white(1);
constexpr Color kInk = Color::rgba(0.11f, 0.12f, 0.15f);
constexpr Color kSteel = Color::rgba(0.55f, 0.58f, 0.63f);
constexpr Color kRed = Color::rgba(0.90f, 0.20f, 0.18f);
constexpr Color kAmber = Color::rgba(0.98f, 0.74f, 0.16f);
constexpr Color kGreen = Color::rgba(0.30f, 0.82f, 0.36f);
constexpr Color kBlue = Color::rgba(0.16f, 0.50f, 0.93f);

// Draws one picture of `size` points and writes it under `name` (PNG, or JPEG for ".jpg").
bool save(const std::string& name, Size size, const std::function<void(GraphicsContext&)>& draw, bool opaque = false);

void disc(GraphicsContext& g, Point c, float r, Color color);
void ring(GraphicsContext& g, Point c, float r, float width, Color color);
void roundRect(GraphicsContext& g, const Rect& r, float radius, Color color);
void frame(GraphicsContext& g, const Rect& r, float radius, float width, Color color);
void line(GraphicsContext& g, Point a, Point b, float width, Color color);
void polygon(GraphicsContext& g, const std::vector<Point>& points, Color color);
void text(GraphicsContext& g, const std::string& s, const Font& font, const Rect& r, Color color,
          ui::TextAlignment alignment = ui::TextAlignment::Center);
// A camera body: the glyph of the library and the toggle.
void cameraGlyph(GraphicsContext& g, Rect r, Color color);
void microphone(GraphicsContext& g, Point c, float s, Color color);

// An area of the art: a file-level `const art::Area name{"name", function};` registers it.
struct Area {
  Area(const char* name, void (*write)());
};

}  // namespace art
