/*
 * Records drawing steps as a list of elements and replays them on a Cairo context, either to test
 * a point or to fill the figure as a layer's content. The building methods only append; nothing is
 * checked until apply walks the list in order. contains and drawOwnContent both go through apply
 * and the winding rule, so hit tests and painting follow the same figure.
 */
#include "platform/ui/ShapeLayer.h"

#include <cairo.h>

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace ui {

namespace {
Path::Element element(Path::Element::Kind kind, Point at = {}) {
  Path::Element e;
  e.kind = kind;
  e.a = at;
  return e;
}
}  // namespace

void Path::moveTo(Point p) { elements_.push_back(element(Element::Kind::Move, p)); }

void Path::lineTo(Point p) { elements_.push_back(element(Element::Kind::Line, p)); }

void Path::addArc(Point center, float radius, double start, double end, bool clockwise) {
  Element e = element(Element::Kind::Arc, center);
  e.radius = radius;
  e.start = start;
  e.end = end;
  e.clockwise = clockwise;
  elements_.push_back(e);
}

void Path::addEllipse(const Rect& rect) {
  Element e = element(Element::Kind::Ellipse);
  e.rect = rect;
  elements_.push_back(e);
}

void Path::addRect(const Rect& rect) {
  Element e = element(Element::Kind::Rect);
  e.rect = rect;
  elements_.push_back(e);
}

void Path::closePath() { elements_.push_back(element(Element::Kind::Close)); }

void Path::apply(void* cairoContext) const {
  auto* cr = static_cast<cairo_t*>(cairoContext);
  cairo_new_path(cr);
  for (const Element& e : elements_) {
    switch (e.kind) {
      case Element::Kind::Move:
        cairo_move_to(cr, e.a.x, e.a.y);
        break;
      case Element::Kind::Line:
        // A first line without a move before it only sets the starting point.
        if (cairo_has_current_point(cr))
          cairo_line_to(cr, e.a.x, e.a.y);
        else
          cairo_move_to(cr, e.a.x, e.a.y);
        break;
      case Element::Kind::Arc:
        // Cairo's positive direction is the screen's clockwise one (y down).
        if (e.clockwise)
          cairo_arc(cr, e.a.x, e.a.y, e.radius, e.start, e.end);
        else
          cairo_arc_negative(cr, e.a.x, e.a.y, e.radius, e.start, e.end);
        break;
      case Element::Kind::Ellipse: {
        const Rect& r = e.rect;
        // A zero scale would give Cairo a matrix it can't invert and put the context in an error
        // state, so empty ellipses are left out.
        if (r.width() <= 0 || r.height() <= 0) break;
        // Keeps a line from being drawn from the previous figure to the arc's start.
        cairo_new_sub_path(cr);
        cairo_save(cr);
        // The unit circle is stretched to the rectangle: 40 by 20 at (10, 20) gives centre (30,
        // 30) and scales 20 and 10. Restoring the matrix later leaves the points already added
        // where they are.
        cairo_translate(cr, r.midX(), r.midY());
        cairo_scale(cr, r.width() / 2, r.height() / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_close_path(cr);
        break;
      }
      case Element::Kind::Rect:
        cairo_rectangle(cr, e.rect.minX(), e.rect.minY(), e.rect.width(), e.rect.height());
        break;
      case Element::Kind::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

bool Path::contains(Point p) const {
  // One pixel is enough, as cairo_in_fill ignores the surface's size and clip.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  apply(cr);
  const bool inside = cairo_in_fill(cr, p.x, p.y);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return inside;
}

void ShapeLayer::drawOwnContent(GraphicsContext& context, const LayerProperties& drawn) const {
  (void)drawn;
  if (!fill_ || fill_->alpha <= 0 || path_.isEmpty()) return;
  cairo_t* cr = context.cairo();
  cairo_save(cr);
  path_.apply(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(cr, fill_->red, fill_->green, fill_->blue, fill_->alpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace ui
