#pragma once

#include <optional>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

// A path of lines and arcs, and a layer that fills one.

namespace ui {

// A figure in a layer's own coordinates (y down). Angles are radians from the x axis towards y,
// which on the screen turns clockwise.
class Path {
 public:
  void moveTo(Point p);
  void lineTo(Point p);
  // An arc around `center` from angle `start` to `end`, turning clockwise on the screen when
  // `clockwise`, else the other way. A line joins it to the current point, if there is one.
  void addArc(Point center, float radius, double start, double end, bool clockwise);
  // The ellipse inscribed in `rect`, as a figure of its own.
  void addEllipse(const Rect& rect);
  void addRect(const Rect& rect);
  void closePath();

  bool isEmpty() const { return elements_.empty(); }
  // Whether `p` is inside the filled path (non-zero winding, as the platform fills).
  bool contains(Point p) const;
  // The path as Cairo's current path on `cr` (replacing what was there).
  void apply(void* cairoContext) const;

 public:
  struct Element {
    enum class Kind { Move, Line, Arc, Ellipse, Rect, Close } kind = Kind::Move;
    Point a;
    float radius = 0;
    double start = 0, end = 0;
    bool clockwise = false;
    Rect rect;
  };

 private:
  std::vector<Element> elements_;
};

// A layer that fills its path with its fill colour (opaque black unless set; none: nothing),
// over its background and under its contents and sublayers. As a mask, what the path covers
// shows through by the fill's alpha.
class ShapeLayer : public Layer {
 public:
  const Path& path() const { return path_; }
  void setPath(Path path) { path_ = std::move(path); }
  const std::optional<Color>& fillColor() const { return fill_; }
  void setFillColor(std::optional<Color> color) { fill_ = color; }

  void drawOwnContent(GraphicsContext& context, const LayerProperties& drawn) const override;

 private:
  Path path_;
  std::optional<Color> fill_ = Color::black();
};

}  // namespace ui
