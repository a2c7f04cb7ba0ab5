#pragma once

#include <cairo.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

// Drawing in points on a Cairo surface: what a view's drawRect receives, and the bitmap
// context that turns drawing into an image.
//
// Coordinates are the drawing view's own (y down); the context's transform maps them to the
// surface's pixels. Paths are built with moveTo/lineTo/addArc... and used by fillPath or
// strokePath, which consume them. Colours are not premultiplied.

namespace ui {

class Image;

class GraphicsContext {
 public:
  // Draws through `cairo`, which stays the caller's.
  explicit GraphicsContext(cairo_t* cairo);
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  cairo_t* cairo() const { return cr_; }

  void saveState();
  void restoreState();
  void translate(float dx, float dy);
  void scale(float sx, float sy);
  void rotate(float angle);
  void concat(const AffineTransform& transform);
  // Limits later drawing to the rectangle (within earlier clips).
  void clipToRect(const Rect& rect);

  void setFillColor(const Color& color) { fill_ = color; }
  void setStrokeColor(const Color& color) { stroke_ = color; }
  void setLineWidth(float width) { lineWidth_ = width; }
  // The alpha that multiplies everything drawn from now on (until restoreState), 1 at first.
  void setAlpha(float alpha);

  void fillRect(const Rect& rect);
  void strokeRect(const Rect& rect);
  // Makes the rectangle transparent.
  void clearRect(const Rect& rect);
  void fillRoundedRect(const Rect& rect, float radius);
  void strokeRoundedRect(const Rect& rect, float radius);
  void fillEllipse(const Rect& rect);
  void strokeEllipse(const Rect& rect);
  void strokeLine(Point from, Point to);

  void beginPath();
  void moveTo(Point p);
  void lineTo(Point p);
  // An arc around `center` from angle `start` to `end` (radians, 0 along x, growing towards y,
  // which on the screen is clockwise); `clockwise` in the screen's sense.
  void addArc(Point center, float radius, float start, float end, bool clockwise);
  void addRect(const Rect& rect);
  void closePath();
  void fillPath();
  void strokePath();
  // Makes the current path the clip (and consumes it).
  void clipToPath();

  // The image stretched into `rect`.
  void drawImage(const Image& image, const Rect& rect, float alpha = 1);
  // The image placed in `bounds` as a view's content mode places it.
  void drawImage(const Image& image, const Rect& bounds, ContentMode mode, float alpha = 1);

  // One line of text with its baseline starting at `baseline`, in the fill colour.
  void drawText(std::string_view text, const Font& font, Point baseline);
  // Text laid out in `rect` from its top (see layoutText), each line aligned within the width.
  // Returns the height used.
  float drawText(std::string_view text, const Font& font, const Rect& rect, TextAlignment alignment,
                 LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0);

 private:
  void setSource(const Color& color);

  struct Saved {
    Color fill, stroke;
    float lineWidth, alpha;
  };

  cairo_t* cr_;
  Color fill_ = Color::black();
  Color stroke_ = Color::black();
  float lineWidth_ = 1;
  float alpha_ = 1;
  std::vector<Saved> saved_;
};

// A drawing surface of its own whose picture becomes an Image: the platform's bitmap context.
// Starts transparent (or black when opaque).
class ImageContext {
 public:
  // `scale` pixels per point; 0 takes the screen's.
  explicit ImageContext(Size size, bool opaque = false, float scale = 1);
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  GraphicsContext& context() { return *context_; }
  Size size() const { return size_; }
  float scale() const { return scale_; }
  // What has been drawn so far.
  std::shared_ptr<Image> image() const;

 private:
  Size size_;
  float scale_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<GraphicsContext> context_;
};

// The rectangle an image of `imageSize` takes in `bounds` under a content mode.
Rect rectForContentMode(Size imageSize, const Rect& bounds, ContentMode mode);

namespace detail {
// Conversions between our images (RGBA, not premultiplied) and Cairo's ARGB32 (premultiplied,
// native byte order). The surface is a new one owned by the caller.
cairo_surface_t* surfaceFromImage(const Image& image);
cairo_surface_t* surfaceFromRGBA(const uint8_t* pixels, int width, int height);
std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, float scale);
// Cairo's text settings for drawing: grey antialiasing, no hinting, so that drawn text has the
// widths it was measured with.
void applyTextOptions(cairo_t* cr);
}  // namespace detail

}  // namespace ui
