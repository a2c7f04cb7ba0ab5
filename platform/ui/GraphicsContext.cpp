/*
 * Turns drawing calls in points into Cairo operations, and converts pictures between plain RGBA
 * and Cairo's premultiplied surfaces. Colours, line width and alpha are kept in the context and
 * reach Cairo only when something is painted, so setting them changes nothing by itself. The
 * transform, the clip and the path in progress live in the cairo_t instead, which is why saving
 * and restoring must handle both halves together. ImageContext owns a surface and lends its
 * cairo_t to a context, then copies the pixels out on request.
 */
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

namespace detail {

// On failure Cairo gives back a surface in an error state, not a null pointer, so the caller
// destroys the result in every case. `pixels` must hold width * height * 4 bytes; it is not read
// when either size is zero or less.
cairo_surface_t* surfaceFromRGBA(const uint8_t* pixels, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0) return surface;
  // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards;
  // without them it may work from stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Cairo may pad its rows, so the target advances by stride while the source is packed at width
    // * 4.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint8_t* src = pixels + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, src += 4) {
      const uint32_t a = src[3];
      // Adding 127 before the division rounds to the nearest value: a channel of 200 at alpha 128
      // becomes (25600 + 127) / 255 = 100.
      const uint32_t r = (src[0] * a + 127) / 255, g = (src[1] * a + 127) / 255, b = (src[2] * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

cairo_surface_t* surfaceFromImage(const Image& image) {
  return surfaceFromRGBA(image.pixels().data(), image.pixelWidth(), image.pixelHeight());
}

std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, float scale) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  auto image = std::make_shared<Image>(width, height, scale);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // A surface without pixel data, such as one in an error state, yields the new image with its
  // pixels still zero.
  if (!data) return image;
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      uint8_t* out = image->at(x, y);
      out[3] = static_cast<uint8_t>(a);
      // Premultiplied pixels keep no colour at alpha 0, and the divisions below would divide by
      // zero.
      if (a == 0) {
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      // Undoes the premultiplication with rounding, capped at 255 in case a channel exceeds its
      // alpha. The trip is not exact: 200 at alpha 128 was stored as 100 and returns as (25500 +
      // 64) / 128 = 199.
      out[0] = static_cast<uint8_t>(std::min<uint32_t>(255, (((p >> 16) & 0xFF) * 255 + a / 2) / a));
      out[1] = static_cast<uint8_t>(std::min<uint32_t>(255, (((p >> 8) & 0xFF) * 255 + a / 2) / a));
      out[2] = static_cast<uint8_t>(std::min<uint32_t>(255, ((p & 0xFF) * 255 + a / 2) / a));
    }
  }
  return image;
}

void applyTextOptions(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Cairo copies the options, so ours can be destroyed right after.
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

}  // namespace detail

Rect rectForContentMode(Size imageSize, const Rect& bounds, ContentMode mode) {
  const float w = imageSize.width, h = imageSize.height;
  const float bw = bounds.size.width, bh = bounds.size.height;
  const float x0 = bounds.origin.x, y0 = bounds.origin.y;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // An image without area has no aspect ratio, and the divisions below need both sides
      // positive.
      if (w <= 0 || h <= 0) return bounds;
      const float sx = bw / w, sy = bh / h;
      // A 100 x 50 image in 200 x 200 bounds has ratios 2 and 4. Fit takes 2 and gives 200 x 100,
      // moved down by 50; fill takes 4 and gives 400 x 200, starting 100 to the left of the
      // bounds.
      const float s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      return {x0 + (bw - w * s) / 2, y0 + (bh - h * s) / 2, w * s, h * s};
    }
    case ContentMode::Center:
      // From here on the image keeps its own size and is only placed. One larger than the bounds
      // sticks out: 300 wide, centred in 200, starts at -50.
      return {x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h};
    case ContentMode::Top:
      return {x0 + (bw - w) / 2, y0, w, h};
    case ContentMode::Bottom:
      return {x0 + (bw - w) / 2, y0 + bh - h, w, h};
    case ContentMode::Left:
      return {x0, y0 + (bh - h) / 2, w, h};
    case ContentMode::Right:
      return {x0 + bw - w, y0 + (bh - h) / 2, w, h};
    case ContentMode::TopLeft:
      return {x0, y0, w, h};
    case ContentMode::TopRight:
      return {x0 + bw - w, y0, w, h};
    case ContentMode::BottomLeft:
      return {x0, y0 + bh - h, w, h};
    case ContentMode::BottomRight:
      return {x0 + bw - w, y0 + bh - h, w, h};
  }
  return bounds;
}

GraphicsContext::GraphicsContext(cairo_t* cairo) : cr_(cairo) { detail::applyTextOptions(cr_); }

// Cairo saves its transform and clip, while saved_ keeps the four values Cairo does not know
// about. The path in progress belongs to neither and survives both calls.
void GraphicsContext::saveState() {
  cairo_save(cr_);
  saved_.push_back({fill_, stroke_, lineWidth_, alpha_});
}

// Needs one earlier saveState for each call: the check below covers only our own stack, and Cairo
// treats a restore without a save as an error.
void GraphicsContext::restoreState() {
  cairo_restore(cr_);
  if (saved_.empty()) return;
  fill_ = saved_.back().fill;
  stroke_ = saved_.back().stroke;
  lineWidth_ = saved_.back().lineWidth;
  alpha_ = saved_.back().alpha;
  saved_.pop_back();
}
void GraphicsContext::translate(float dx, float dy) { cairo_translate(cr_, dx, dy); }
void GraphicsContext::scale(float sx, float sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(float angle) { cairo_rotate(cr_, angle); }

// The new transform applies to points before the existing one. A point (x, y) maps to (a*x + c*y +
// tx, b*x + d*y + ty).
void GraphicsContext::concat(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}

// Drops any path in progress. The clip can only shrink, so the way to widen it again is a
// restoreState matching a saveState made before this call.
void GraphicsContext::clipToRect(const Rect& rect) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr_);
}

// Replaces the former value and does not multiply it: two calls with 0.5 leave 0.5. Only drawing
// that follows is affected, as the value is read at paint time.
void GraphicsContext::setAlpha(float alpha) { alpha_ = alpha; }

// Cairo has no global alpha: it scales every colour set and every image painted.
void GraphicsContext::setSource(const Color& c) {
  cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * alpha_);
}

void GraphicsContext::fillRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  setSource(fill_);
  cairo_fill(cr_);
}

// Cairo centres a line on its path, so the path moves in by half the width to keep the stroke
// inside `r`. For a 10 x 10 rectangle and width 2 the path is 8 x 8 starting at (1, 1), and the
// ink ends at the edges.
void GraphicsContext::strokeRect(const Rect& r) {
  cairo_new_path(cr_);
  const float inset = lineWidth_ / 2;
  cairo_rectangle(cr_, r.origin.x + inset, r.origin.y + inset, r.size.width - lineWidth_, r.size.height - lineWidth_);
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  cairo_stroke(cr_);
}

// The clear operator ignores the source colour, so neither the fill colour nor alpha_ matters
// here. Saving and restoring around it brings back the normal operator for later drawing.
void GraphicsContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

namespace {

void roundedRectPath(cairo_t* cr, const Rect& r0, float radius) {
  const Rect r = r0.standardized();
  // The radius cannot pass half the shorter side, or opposite corners would overlap: 50 on a 100 x
  // 20 rectangle becomes 10 and gives a capsule. A negative radius becomes 0 and takes the plain
  // rectangle below.
  const float rad = std::max(0.0f, std::min(radius, std::min(r.size.width, r.size.height) / 2));
  cairo_new_path(cr);
  if (rad <= 0) {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return;
  }
  const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  cairo_new_sub_path(cr);
  // The straight sides are not written out: cairo_arc first draws a line from the current point to
  // the start of its arc. The corners must therefore follow one another around the shape.
  cairo_arc(cr, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Draws a unit circle under a stretched transform. The transform is restored before the caller
// strokes, so the line keeps an even width, while the path stays because cairo_restore leaves it
// alone. An empty rectangle leaves an empty path and avoids a zero scale, which Cairo rejects.
void ellipsePath(cairo_t* cr, const Rect& r) {
  cairo_new_path(cr);
  if (r.size.width <= 0 || r.size.height <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, r.midX(), r.midY());
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

}  // namespace

void GraphicsContext::fillRoundedRect(const Rect& rect, float radius) {
  roundedRectPath(cr_, rect, radius);
  setSource(fill_);
  cairo_fill(cr_);
}

void GraphicsContext::strokeRoundedRect(const Rect& rect, float radius) {
  const float inset = lineWidth_ / 2;
  // The radius shrinks with the rectangle so that the outer edge has the one asked for: radius 10
  // with width 4 gives a path of radius 8, whose stroke reaches out to 10.
  roundedRectPath(cr_, rect.insetBy(inset, inset), radius - inset);
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  cairo_stroke(cr_);
}

void GraphicsContext::fillEllipse(const Rect& rect) {
  ellipsePath(cr_, rect);
  setSource(fill_);
  cairo_fill(cr_);
}

void GraphicsContext::strokeEllipse(const Rect& rect) {
  ellipsePath(cr_, rect.insetBy(lineWidth_ / 2, lineWidth_ / 2));
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  cairo_stroke(cr_);
}

void GraphicsContext::strokeLine(Point from, Point to) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  cairo_stroke(cr_);
}

// Points are fixed under the transform in force when they are added, so changing it midway affects
// only later points. The fillRect and stroke shapes, clipToRect, image and text calls start or
// clear a path of their own and lose this one.
void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void GraphicsContext::lineTo(Point p) { cairo_line_to(cr_, p.x, p.y); }

void GraphicsContext::addArc(Point c, float radius, float start, float end, bool clockwise) {
  // Cairo's positive direction is also from x towards y, i.e. clockwise on a y-down screen.
  if (clockwise)
    cairo_arc(cr_, c.x, c.y, radius, start, end);
  else
    cairo_arc_negative(cr_, c.x, c.y, radius, start, end);
}

void GraphicsContext::addRect(const Rect& r) {
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void GraphicsContext::closePath() { cairo_close_path(cr_); }

// The path is gone afterwards, so filling and stroking the same shape means building it twice.
void GraphicsContext::fillPath() {
  setSource(fill_);
  cairo_fill(cr_);
}

void GraphicsContext::strokePath() {
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  cairo_stroke(cr_);
}

void GraphicsContext::clipToPath() { cairo_clip(cr_); }

// Converts the whole image to a new surface on each call, so the cost grows with the image's
// pixels as well as the area drawn. A negative width or height passes the check and mirrors the
// picture.
void GraphicsContext::drawImage(const Image& image, const Rect& rect, float alpha) {
  if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || rect.size.width == 0 || rect.size.height == 0) return;
  cairo_surface_t* surface = detail::surfaceFromImage(image);
  cairo_save(cr_);
  cairo_translate(cr_, rect.origin.x, rect.origin.y);
  // From here one unit is one image pixel: 200 pixels across a 50 point rectangle give a scale of
  // 0.25.
  cairo_scale(cr_, rect.size.width / image.pixelWidth(), rect.size.height / image.pixelHeight());
  cairo_set_source_surface(cr_, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  // Padding repeats the edge pixels, so filtering does not blend the border with transparency. It
  // also extends the picture without end, which is why the paint below needs the clip.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, alpha * alpha_);
  cairo_restore(cr_);
  cairo_surface_destroy(surface);
}

void GraphicsContext::drawImage(const Image& image, const Rect& bounds, ContentMode mode, float alpha) {
  const Rect target = rectForContentMode(image.size(), bounds, mode);
  // These modes give a rectangle within the bounds, so they need no clip.
  if (mode == ContentMode::ScaleToFill || mode == ContentMode::ScaleAspectFit || mode == ContentMode::Redraw) {
    drawImage(image, target, alpha);
    return;
  }
  // The other modes may reach past the bounds; the view shows only what lies inside (the
  // platform draws beyond them unless the view clips, but nothing here relies on that).
  saveState();
  clipToRect(bounds);
  drawImage(image, target, alpha);
  restoreState();
}

void GraphicsContext::drawText(std::string_view text, const Font& font, Point baseline) {
  if (text.empty() || !font.cairoFace()) return;
  cairo_set_font_face(cr_, font.cairoFace());
  cairo_set_font_size(cr_, font.pointSize());
  setSource(fill_);
  cairo_move_to(cr_, baseline.x, baseline.y);
  // cairo_show_text needs a terminating zero, which a string_view does not promise.
  const std::string zeroTerminated(text);
  cairo_show_text(cr_, zeroTerminated.c_str());
  // Cairo leaves the current point after the last glyph; clearing it keeps a later lineTo from
  // starting there.
  cairo_new_path(cr_);
}

// The rectangle's height is not consulted, so lines can continue below it; the result tells how
// far they went, such as 60 for three lines of height 20.
float GraphicsContext::drawText(std::string_view text, const Font& font, const Rect& rect, TextAlignment alignment,
                                LineBreakMode mode, int maxLines) {
  const std::vector<TextLine> lines = layoutText(text, font, rect.size.width, mode, maxLines);
  float y = rect.origin.y;
  for (const TextLine& line : lines) {
    float x = rect.origin.x;
    if (alignment == TextAlignment::Center)
      x += (rect.size.width - line.width) / 2;
    else if (alignment == TextAlignment::Right)
      x += rect.size.width - line.width;
    // `y` is the top of the line, whereas drawText wants the baseline, one ascender lower.
    drawText(line.text, font, {x, y + font.ascender()});
    y += font.lineHeight();
  }
  return y - rect.origin.y;
}

// ---- ImageContext ----

ImageContext::ImageContext(Size size, bool opaque, float scale)
    : size_(size), scale_(scale > 0 ? scale : Screen::scale()) {
  // Rounds up so that a partly covered last pixel still has room: 10.3 points at scale 2 make 21
  // pixels.
  const int w = std::max(0, static_cast<int>(std::ceil(size.width * scale_)));
  const int h = std::max(0, static_cast<int>(std::ceil(size.height * scale_)));
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cr_ = cairo_create(surface_);
  if (opaque) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_paint(cr_);
  }
  // Set once here so that callers draw in points, on top of whatever transform they add.
  cairo_scale(cr_, scale_, scale_);
  context_ = std::make_unique<GraphicsContext>(cr_);
}

ImageContext::~ImageContext() {
  // The context uses cr_ without owning it, so it goes before cr_ is destroyed, not later with the
  // other members.
  context_.reset();
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// A copy of the pixels: drawing that continues afterwards does not change an image already taken.
std::shared_ptr<Image> ImageContext::image() const { return detail::imageFromSurface(surface_, scale_); }

}  // namespace ui
