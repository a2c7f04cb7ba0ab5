/*
 * Draws layer trees with cairo, into new pictures or into a given context. The entry points settle
 * the size and the map to pixels, then reach drawLayer, which drops layers that can't be seen and
 * picks one of two ways. With an affine map, drawFlat paints the layer straight into the context
 * and calls drawLayer for the sublayers. With a perspective one, drawFlat paints into a separate
 * picture, which compositeProjective warps into place. A Homography and a Linear are multiplied up
 * on the way down the tree, the first to place layers, the second to tell front from back.
 */
#include "platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gl/ImageFile.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/GLSurfaceLayer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A projective map of the plane, for row vectors: [x y 1] * m = [X Y W], the point (X/W, Y/W).
struct Homography {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static Homography translate(double x, double y) {
    Homography h;
    h.m[2][0] = x;
    h.m[2][1] = y;
    return h;
  }
  static Homography scale(double s) {
    Homography h;
    h.m[0][0] = h.m[1][1] = s;
    return h;
  }
  // The part of a 4x4 transform that maps the plane z = 0 onto the plane, dropping depth.
  static Homography fromTransform(const Transform3D& t) {
    Homography h;
    // z is 0 on the way in and dropped on the way out, so the third row and column are left out.
    // The fourth column stays as W: a turn about y followed by a perspective in m34 shows up in
    // m14.
    h.m[0][0] = t.m11, h.m[0][1] = t.m12, h.m[0][2] = t.m14;
    h.m[1][0] = t.m21, h.m[1][1] = t.m22, h.m[1][2] = t.m24;
    h.m[2][0] = t.m41, h.m[2][1] = t.m42, h.m[2][2] = t.m44;
    return h;
  }
  // This map first, then `then`.
  Homography operator*(const Homography& then) const {
    Homography r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += m[i][k] * then.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  // The entries that make W vary must be next to nothing. They are measured against m[2][2], since
  // a map times any factor is the same map; cairoMatrix divides by m[2][2], which the last test
  // keeps from zero.
  bool isAffine() const {
    const double w = m[2][2];
    return std::fabs(m[0][2]) < 1e-9 * std::fabs(w) + 1e-12 && std::fabs(m[1][2]) < 1e-9 * std::fabs(w) + 1e-12 &&
           std::fabs(w) > 1e-12;
  }
  // False for a point at or behind the viewer's plane, with X and Y left alone. If m[0][2] is
  // 0.002 and the rest is the identity, x = 100 has W = 1.2 and lands at 83.3.
  bool apply(double x, double y, double& X, double& Y) const {
    const double w = x * m[0][2] + y * m[1][2] + m[2][2];
    if (w <= 1e-9) return false;
    X = (x * m[0][0] + y * m[1][0] + m[2][0]) / w;
    Y = (x * m[0][1] + y * m[1][1] + m[2][1]) / w;
    return true;
  }
  // The adjugate over the determinant. The division keeps the sign of W: for a mapped point the
  // inverse yields 1 / W of the forward map, so apply on it still rejects what lies behind the
  // viewer. False, with out untouched, when the map flattens the plane, as for a layer seen
  // edge-on.
  bool inverse(Homography& out) const {
    const auto& a = m;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (std::fabs(det) < 1e-18) return false;
    auto& r = out.m;
    r[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
  }
  cairo_matrix_t cairoMatrix() const {
    const double w = m[2][2];
    cairo_matrix_t c;
    cairo_matrix_init(&c, m[0][0] / w, m[0][1] / w, m[1][0] / w, m[1][1] / w, m[2][0] / w, m[2][1] / w);
    return c;
  }
};

Point anchorInBounds(const LayerProperties& p) {
  return {p.bounds.origin.x + p.anchorPoint.x * p.bounds.size.width,
          p.bounds.origin.y + p.anchorPoint.y * p.bounds.size.height};
}

// From a layer's own coordinates to its superlayer's (whose properties are `parent`, or none
// for the top of a tree), in 3-D.
Transform3D localTransform(const LayerProperties& p, const LayerProperties* parent) {
  // With row vectors the leftmost factor acts first: the anchor goes to the origin, the transform
  // acts about it, and it ends at the position. With bounds 100 x 50, the anchor in the middle and
  // position (200, 100), the corner (0, 0) goes to (-50, -25) and then to (150, 75).
  const Point a = anchorInBounds(p);
  Transform3D t = Transform3D::makeTranslation(-a.x, -a.y, 0) * p.transform *
                  Transform3D::makeTranslation(p.position.x, p.position.y, p.zPosition);
  if (parent && !parent->sublayerTransform.isIdentity()) {
    // sublayerTransform acts about the superlayer's anchor point, so a perspective set there is
    // centred on that point.
    const Point c = anchorInBounds(*parent);
    t = t * Transform3D::makeTranslation(-c.x, -c.y, 0) * parent->sublayerTransform *
        Transform3D::makeTranslation(c.x, c.y, 0);
  }
  return t;
}

// Whether the layer's front still faces the viewer after its linear 3-D parts: the normal's z
// keeps its sign.
struct Linear {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  static Linear of(const Transform3D& t) {
    Linear l;
    const float v[3][3] = {{t.m11, t.m12, t.m13}, {t.m21, t.m22, t.m23}, {t.m31, t.m32, t.m33}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) l.m[i][j] = v[i][j];
    return l;
  }
  Linear operator*(const Linear& then) const {
    Linear r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += m[i][k] * then.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  // The ratio is the z of the transformed normal. A half turn about y, diag(-1, 1, -1), has det 1
  // and cofactor -1 and faces away; a mirror in x, diag(-1, 1, 1), has -1 for both and still faces
  // the viewer. With det near zero the layer counts as facing the viewer.
  bool facesAway() const {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double cofactor = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return std::fabs(det) > 1e-12 && cofactor / det < 0;
  }
};

// The settings of one rendering. presentation picks layer.presentation() over layer.model(); depth
// counts the pictures nested for perspective, not the layers, and drawLayer stops beyond 64.
struct Pass {
  bool presentation = true;
  float scale = 1;  // pixels per point, for pictures drawn on their own
  int depth = 0;
};

void drawLayer(cairo_t* cr, const Layer& layer, const LayerProperties& p, const Homography& h, const Linear& linear,
               const Pass& pass);

void roundedRectPath(cairo_t* cr, const Rect& r, float radius) {
  cairo_new_path(cr);
  // At most half the shorter side, so the arcs can't overlap: 30 on a 100 x 40 rectangle becomes
  // 20. A radius below zero, which a wide border can ask for, gives square corners.
  const float rad = std::max(0.0f, std::min(radius, std::min(r.width(), r.height()) / 2));
  if (rad <= 0) {
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    return;
  }
  const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A layer's contents gravity places its picture as the matching view content mode does.
Rect gravityRect(ContentsGravity gravity, Size content, const Rect& b) {
  // Indexed by the gravity's number, so the entries have to keep the order of ContentsGravity.
  static constexpr ContentMode kModes[] = {
      ContentMode::ScaleToFill,
      ContentMode::ScaleAspectFit,
      ContentMode::ScaleAspectFill,
      ContentMode::Center,
      ContentMode::Top,
      ContentMode::Bottom,
      ContentMode::Left,
      ContentMode::Right,
      ContentMode::TopLeft,
      ContentMode::TopRight,
      ContentMode::BottomLeft,
      ContentMode::BottomRight,
  };
  return rectForContentMode(content, b, kModes[static_cast<int>(gravity)]);
}

// A picture (RGBA, rows from the top) of `pixelW` x `pixelH` pixels at `scale`.
void drawContents(cairo_t* cr, const uint8_t* pixels, int pixelW, int pixelH, float scale, const Layer& layer,
                  const LayerProperties& p) {
  if (!pixels || pixelW <= 0 || pixelH <= 0) return;
  // contentsRect is in fractions of the picture. For 200 x 100 pixels at scale 2 and the rect
  // (0.5, 0, 0.5, 1), sx is 100 and the part is 100 x 100 pixels, handed to the gravity as 50 x 50
  // points.
  const Rect unit = p.contentsRect;
  const double sx = unit.origin.x * pixelW, sy = unit.origin.y * pixelH;
  const double sw = unit.size.width * pixelW, sh = unit.size.height * pixelH;
  if (sw <= 0 || sh <= 0) return;
  const Rect dest =
      gravityRect(layer.contentsGravity(), {static_cast<float>(sw / scale), static_cast<float>(sh / scale)}, p.bounds);
  if (dest.width() <= 0 || dest.height() <= 0) return;
  cairo_surface_t* surface = detail::surfaceFromRGBA(pixels, pixelW, pixelH);
  cairo_save(cr);
  // Without this clip the paint below would also lay down the picture outside contentsRect.
  cairo_new_path(cr);
  cairo_rectangle(cr, dest.minX(), dest.minY(), dest.width(), dest.height());
  cairo_clip(cr);
  cairo_translate(cr, dest.origin.x, dest.origin.y);
  cairo_scale(cr, dest.size.width / sw, dest.size.height / sh);
  cairo_translate(cr, -sx, -sy);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Edge pixels blend with their own colour rather than with the transparency outside the picture.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

// The layer and its sublayers through an affine map.
void drawFlat(cairo_t* cr, const Layer& layer, const LayerProperties& p, const Homography& h, const Linear& linear,
              const Pass& pass, bool withOpacity) {
  cairo_save(cr);
  const float opacity = withOpacity ? std::clamp(p.opacity, 0.0f, 1.0f) : 1.0f;
  // The group lets the layer and its sublayers fade as one picture; fading each alone would let
  // the background show through the sublayers. A mask needs the finished content too.
  const bool group = opacity < 0.999f || layer.mask();
  if (group) cairo_push_group(cr);
  // Set outright rather than multiplied onto the context's matrix, since h already runs from the
  // layer to the device.
  const cairo_matrix_t matrix = h.cairoMatrix();
  cairo_set_matrix(cr, &matrix);
  const Rect b = p.bounds;

  if (layer.masksToBounds()) {
    // The clip stays for the rest of the layer's content, so it cuts the sublayers and the border
    // too.
    roundedRectPath(cr, b, p.cornerRadius);
    cairo_clip(cr);
  }
  if (p.backgroundColor && p.backgroundColor->alpha > 0) {
    const Color& c = *p.backgroundColor;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    roundedRectPath(cr, b, p.cornerRadius);
    cairo_fill(cr);
  }
  {
    GraphicsContext own(cr);
    own.saveState();
    layer.drawOwnContent(own, p);
    own.restoreState();
  }
  // The pass's scale stands in for the buffer's: 640 pixels at scale 2 count as 320 points.
  if (auto* surfaceLayer = dynamic_cast<const GLSurfaceLayer*>(&layer)) {
    if (const auto& surface = surfaceLayer->surface())
      if (auto front = surface->frontBuffer())
        drawContents(cr, front->pixels.data(), front->width, front->height, pass.scale, layer, p);
  }
  if (const std::shared_ptr<const Image> contents = pass.presentation ? layer.presentationContents() : layer.contents())
    drawContents(cr, contents->pixels().data(), contents->pixelWidth(), contents->pixelHeight(), contents->scale(),
                 layer, p);
  if (View* view = layer.view()) {
    cairo_save(cr);
    GraphicsContext context(cr);
    view->drawRect(context, b);
    view->clearNeedsDisplay();
    cairo_restore(cr);
  }

  // Sublayers, back to front by depth (stable among equals).
  std::vector<std::pair<const Layer*, LayerProperties>> subs;
  for (const auto& sub : layer.sublayers())
    subs.emplace_back(sub.get(), pass.presentation ? sub->presentation() : sub->model());
  std::stable_sort(subs.begin(), subs.end(),
                   [](const auto& a, const auto& b2) { return a.second.zPosition < b2.second.zPosition; });
  for (const auto& [sub, sp] : subs) {
    const Transform3D local = localTransform(sp, &p);
    drawLayer(cr, *sub, sp, Homography::fromTransform(local) * h, Linear::of(local) * linear, pass);
  }

  if (p.borderWidth > 0 && p.borderColor && p.borderColor->alpha > 0) {
    cairo_set_matrix(cr, &matrix);
    const Color& c = *p.borderColor;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    // A stroke is centred on its path, so the path moves in by half the width. Width 4 and radius
    // 10 stroke a path 2 further in with radius 8, whose outer edge is the layer's own.
    const float inset = p.borderWidth / 2;
    roundedRectPath(cr, b.insetBy(inset, inset), p.cornerRadius - inset);
    cairo_set_line_width(cr, p.borderWidth);
    cairo_stroke(cr);
  }

  if (group) {
    // This also brings back the state from before the push, so the clip and matrix set above no
    // longer hold.
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (const auto& mask = layer.mask()) {
      // The mask goes through the same map as a sublayer, so it lines up with the content, and its
      // alpha decides what stays. The result gets a group of its own because cairo_mask takes no
      // opacity.
      cairo_push_group(cr);
      const LayerProperties mp = pass.presentation ? mask->presentation() : mask->model();
      const Transform3D local = localTransform(mp, &p);
      drawLayer(cr, *mask, mp, Homography::fromTransform(local) * h, Linear::of(local) * linear, pass);
      cairo_pattern_t* maskPattern = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, content);
      cairo_mask(cr, maskPattern);
      cairo_pattern_t* masked = cairo_pop_group(cr);
      cairo_set_source(cr, masked);
      cairo_paint_with_alpha(cr, opacity);
      cairo_pattern_destroy(masked);
      cairo_pattern_destroy(maskPattern);
    } else {
      cairo_set_source(cr, content);
      cairo_paint_with_alpha(cr, opacity);
    }
    cairo_pattern_destroy(content);
  }
  cairo_restore(cr);
}

// Samples a premultiplied ARGB32 surface at (u, v) pixels, bilinearly.
uint32_t sample(const unsigned char* data, int stride, int w, int h, double u, double v) {
  // Pixel centres lie at halves: u = 0.5 takes pixel 0 alone, u = 1 takes half each of pixels 0
  // and 1. Beyond the edge the edge pixel is repeated. Premultiplied channels can be averaged one
  // by one.
  const double x = u - 0.5, y = v - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const int px = std::clamp(x0 + i, 0, w - 1), py = std::clamp(y0 + j, 0, h - 1);
      const uint32_t c = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(py) * stride)[px];
      const double weight = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      for (int k = 0; k < 4; ++k) acc[k] += weight * ((c >> (8 * k)) & 0xFF);
    }
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= static_cast<uint32_t>(std::lround(std::clamp(acc[k], 0.0, 255.0))) << (8 * k);
  return out;
}

// Maps `source` (its pixels) through `warp` onto the context's surface, where the context's
// device space is the picture's pixels.
void compositeProjective(cairo_t* cr, cairo_surface_t* source, const Homography& warp, float opacity) {
  Homography back;
  if (!warp.inverse(back)) return;
  const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
  // The box of the mapped corners, within what the context can show.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  cairo_save(cr);
  // Under the identity matrix the clip's extents come out in device pixels.
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &minX, &minY, &maxX, &maxY);
  cairo_restore(cr);
  double cx[4], cy[4];
  const double corners[4][2] = {{0, 0}, {double(sw), 0}, {double(sw), double(sh)}, {0, double(sh)}};
  bool allInFront = true;
  // cx and cy are set just for corners in front of the viewer, so they narrow the box when all
  // four are. Otherwise the whole clip box is searched.
  for (int i = 0; i < 4; ++i) allInFront = warp.apply(corners[i][0], corners[i][1], cx[i], cy[i]) && allInFront;
  if (allInFront) {
    minX = std::max(minX, *std::min_element(cx, cx + 4));
    minY = std::max(minY, *std::min_element(cy, cy + 4));
    maxX = std::min(maxX, *std::max_element(cx, cx + 4));
    maxY = std::min(maxY, *std::max_element(cy, cy + 4));
  }
  const int bx = static_cast<int>(std::floor(minX)), by = static_cast<int>(std::floor(minY));
  const int bw = static_cast<int>(std::ceil(maxX)) - bx, bh = static_cast<int>(std::ceil(maxY)) - by;
  if (bw <= 0 || bh <= 0 || bw > 16384 || bh > 16384) return;

  // cairo asks for a flush before its pixels are read directly and for mark_dirty after they are
  // written.
  cairo_surface_flush(source);
  const unsigned char* src = cairo_image_surface_get_data(source);
  const int srcStride = cairo_image_surface_get_stride(source);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh);
  unsigned char* dst = cairo_image_surface_get_data(target);
  const int dstStride = cairo_image_surface_get_stride(target);
  for (int y = 0; y < bh; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (int x = 0; x < bw; ++x) {
      double u = 0, v = 0;
      row[x] = 0;
      // Working back from the centre of each target pixel leaves no holes in the warped picture.
      // Pixels that come from outside the source or from behind the viewer stay clear.
      if (!back.apply(bx + x + 0.5, by + y + 0.5, u, v)) continue;
      if (u < 0 || v < 0 || u >= sw || v >= sh) continue;
      row[x] = sample(src, srcStride, sw, sh, u, v);
    }
  }
  cairo_surface_mark_dirty(target);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, target, bx, by);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
  cairo_surface_destroy(target);
}

void drawLayer(cairo_t* cr, const Layer& layer, const LayerProperties& p, const Homography& h, const Linear& linear,
               const Pass& pass) {
  if (layer.isHidden() || p.opacity <= 0.001f || pass.depth > 64) return;
  // linear carries the turns of the superlayers as well, so turning one of them can hide a
  // single-sided sublayer.
  if (!layer.isDoubleSided() && linear.facesAway()) return;
  if (h.isAffine()) {
    drawFlat(cr, layer, p, h, linear, pass, true);
    return;
  }
  // Seen in perspective: drawn flat at the picture's resolution, then projected.
  const Rect b = p.bounds;
  // 100 points at scale 2 give 200 pixels, while 3000 points stop at 4096 with sx = 1.365. sx and
  // sy come from the clamped size, so the bounds still fill the picture. The 1e-6 keeps empty
  // bounds from dividing by zero.
  const int w = std::clamp(static_cast<int>(std::ceil(b.width() * pass.scale)), 1, 4096);
  const int ht = std::clamp(static_cast<int>(std::ceil(b.height() * pass.scale)), 1, 4096);
  const double sx = w / std::max(1e-6, double(b.width())), sy = ht / std::max(1e-6, double(b.height()));
  Homography flat = Homography::translate(-b.minX(), -b.minY());
  Homography stretch;
  stretch.m[0][0] = sx;
  stretch.m[1][1] = sy;
  flat = flat * stretch;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, ht);
  cairo_t* own = cairo_create(surface);
  Pass inner = pass;
  ++inner.depth;
  // Opacity is left out here, as compositeProjective applies it once to the whole picture. The
  // sublayers are in that picture too, so they are flattened into this layer's plane.
  drawFlat(own, layer, p, flat, linear, inner, false);
  cairo_destroy(own);
  Homography unflat;
  if (flat.inverse(unflat)) compositeProjective(cr, surface, unflat * h, std::clamp(p.opacity, 0.0f, 1.0f));
  cairo_surface_destroy(surface);
}

float effectiveScale(float scale) { return scale > 0 ? scale : Screen::scale(); }

// Unlike renderView, this applies the root's own position and transform, so a window lands at its
// place on the screen.
void drawTree(cairo_t* cr, const Layer& root, const Homography& toDevice, const Pass& pass) {
  const LayerProperties p = pass.presentation ? root.presentation() : root.model();
  const Transform3D local = localTransform(p, nullptr);
  drawLayer(cr, root, p, Homography::fromTransform(local) * toDevice, Linear::of(local), pass);
}

// The windows' trees one over the other, over black, at the screen's size.
std::shared_ptr<Image> renderWindows(const std::vector<Window*>& windows, float scale) {
  const float s = effectiveScale(scale);
  const Size size = Screen::bounds().size;
  const int w = std::max(1, static_cast<int>(std::lround(size.width * s)));
  const int h = std::max(1, static_cast<int>(std::lround(size.height * s)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  Pass pass;
  pass.scale = s;
  for (Window* window : windows) {
    window->layoutIfNeeded();
    drawTree(cr, *window->layer(), Homography::scale(s), pass);
  }
  cairo_destroy(cr);
  std::shared_ptr<Image> image = detail::imageFromSurface(surface, s);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

std::shared_ptr<Image> Renderer::renderWindow(Window& window, float scale, bool withAlerts) {
  std::vector<Window*> windows{&window};
  // Owns the alerts' window while windows holds a bare pointer to it. It is added last, to lie on
  // top, and not at all when it is the window asked for, which would draw it twice.
  std::shared_ptr<Window> alerts;
  if (withAlerts && !AlertView::visibleAlerts().empty()) alerts = AlertView::alertWindow();
  if (alerts && alerts.get() != &window) windows.push_back(alerts.get());
  return renderWindows(windows, scale);
}

std::shared_ptr<Image> Renderer::renderScreen(float scale) {
  // This copy of the owning pointers keeps the windows alive while visible holds bare ones.
  const std::vector<std::shared_ptr<Window>> stack = Application::shared().windows();
  std::vector<Window*> visible;
  for (const auto& window : stack)
    if (!window->isHidden()) visible.push_back(window.get());
  return renderWindows(visible, scale);
}

// The picture has the size of the view's bounds and leaves out the view's own position and
// transform, so a moved or turned view still fills it. drawLayer still tests the view itself, so a
// hidden one gives a clear picture.
std::shared_ptr<Image> Renderer::renderView(View& view, float scale, bool presentation) {
  const float s = effectiveScale(scale);
  view.layoutIfNeeded();
  const LayerProperties p = presentation ? view.layer()->presentation() : view.layer()->model();
  const int w = std::max(1, static_cast<int>(std::ceil(p.bounds.width() * s)));
  const int h = std::max(1, static_cast<int>(std::ceil(p.bounds.height() * s)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  Pass pass;
  pass.scale = s;
  pass.presentation = presentation;
  drawLayer(cr, *view.layer(), p, Homography::translate(-p.bounds.minX(), -p.bounds.minY()) * Homography::scale(s),
            Linear{}, pass);
  cairo_destroy(cr);
  std::shared_ptr<Image> image = detail::imageFromSurface(surface, s);
  cairo_surface_destroy(surface);
  return image;
}

void Renderer::renderLayerInContext(const Layer& layer, GraphicsContext& context, bool presentation) {
  cairo_t* cr = context.cairo();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  Homography h;
  // drawFlat replaces the context's matrix, so that matrix has to become the last step of the map.
  h.m[0][0] = m.xx, h.m[0][1] = m.yx, h.m[1][0] = m.xy, h.m[1][1] = m.yy, h.m[2][0] = m.x0, h.m[2][1] = m.y0;
  const LayerProperties p = presentation ? layer.presentation() : layer.model();
  Pass pass;
  pass.presentation = presentation;
  // The length of the mapped x axis, which a turn doesn't change: a quarter turn at scale 2 has xx
  // = 0 and yx = 2 and gives 2. The lower bound matters because drawContents divides by the scale.
  pass.scale = static_cast<float>(std::max(std::hypot(m.xx, m.yx), 1e-3));
  drawLayer(cr, layer, p, Homography::translate(-p.bounds.minX(), -p.bounds.minY()) * h, Linear{}, pass);
}

// Returns the size in pixels, not points, or nullopt when there is no picture or the file can't be
// written.
std::optional<std::pair<int, int>> Renderer::writeViewPng(View& view, float scale, const std::string& path) {
  const std::shared_ptr<Image> picture = renderView(view, scale);
  if (!picture) return std::nullopt;
  gl::Image out(picture->pixelWidth(), picture->pixelHeight());
  std::copy(picture->pixels().begin(), picture->pixels().end(), out.pixels.begin());
  if (!gl::writePngFile(path, out)) return std::nullopt;
  return std::make_pair(out.width, out.height);
}

}  // namespace ui
