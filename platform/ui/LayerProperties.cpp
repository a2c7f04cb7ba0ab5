/*
 * Derives a layer's frame, and reads, writes and blends its properties by dotted key path.
 * KeyPathAccess splits off the first name of a path and hands the rest to a getter or setter for
 * that type; an empty value or false reports a path or type that does not fit. Parts of a
 * transform are edited in a cached decomposition, which finish() must compose back before the
 * matrix, or the frame that depends on it, is current. The blending functions at the end work on
 * the same value type, so animations can treat numbers, points, colours and transforms alike.
 */
#include "platform/ui/LayerProperties.h"

#include <algorithm>
#include <cmath>

namespace ui {

Rect LayerProperties::frame() const {
  const float w = bounds.size.width, h = bounds.size.height;
  // Without a transform the corners need no mapping. With one, the result is the box around the
  // four mapped corners: a 100 x 50 layer centred at (60, 45) and turned by 90 degrees has the
  // frame (35, -5, 50, 100).
  if (transform.isIdentity()) return {position.x - anchorPoint.x * w, position.y - anchorPoint.y * h, w, h};
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool first = true;
  for (float u : {0.0f, 1.0f})
    for (float v : {0.0f, 1.0f}) {
      const Point q = transform.apply(Point{(u - anchorPoint.x) * w, (v - anchorPoint.y) * h});
      // The first corner seeds the limits. Starting from zero would stretch the box to the anchor
      // point even when the transform moves the layer well away from it.
      if (first) {
        x0 = x1 = q.x;
        y0 = y1 = q.y;
        first = false;
      }
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
  return {position.x + x0, position.y + y0, x1 - x0, y1 - y0};
}

void LayerProperties::setFrame(const Rect& target) {
  const Rect r = target.standardized();
  if (transform.isIdentity()) {
    bounds.size = r.size;
    position = {r.origin.x + anchorPoint.x * r.size.width, r.origin.y + anchorPoint.y * r.size.height};
    return;
  }
  // On the plane z = 0 the transform acts affinely unless it has a perspective row.
  if (transform.m14 == 0 && transform.m24 == 0 && transform.m44 == 1) {
    // The frame of a w x h box is (|m11| w + |m21| h) by (|m12| w + |m22| h).
    const double a = std::fabs(transform.m11), b = std::fabs(transform.m21);
    const double c = std::fabs(transform.m12), d = std::fabs(transform.m22);
    // The two size equations are solved for w and h. For a turn of 90 degrees a = d = 0 and b = c
    // = 1, so det is -1 and a 50 x 100 target gives w = 100 and h = 50.
    const double det = a * d - b * c;
    // At 45 degrees all four factors are equal and det is 0: many boxes share one frame size, so
    // the size stays as it is and only the position is set.
    if (std::fabs(det) > 1e-9) {
      const double w = (d * r.size.width - b * r.size.height) / det;
      const double h = (a * r.size.height - c * r.size.width) / det;
      // A negative result means no box has that frame under this transform, as with a 10 x 100
      // target at 30 degrees; again the size is kept.
      if (w >= 0 && h >= 0) bounds.size = {static_cast<float>(w), static_cast<float>(h)};
    }
  }
  // The frame moves one for one with position, so measuring it at zero gives the offset. A 100 x
  // 50 layer turned by 90 degrees measures (-25, -50) there; a target origin of (35, -5) then
  // needs the position (60, 45).
  position = {0, 0};
  const Rect atZero = frame();
  position = {r.origin.x - atZero.origin.x, r.origin.y - atZero.origin.y};
}

namespace {

// Splits "a.b.c" into "a" and "b.c".
std::pair<std::string_view, std::string_view> head(std::string_view path) {
  const size_t dot = path.find('.');
  // An empty second part tells the getters and setters that the whole value is meant.
  if (dot == std::string_view::npos) return {path, {}};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

// Gives nullptr when the value holds another type, which the setters turn into a refusal.
template <class T>
const T* as(const AnimationValue& v) {
  return std::get_if<T>(&v);
}

// Returning true lets a setter store and report success in one statement.
template <class T, class V>
bool assign(T& target, const V& value) {
  target = value;
  return true;
}

AnimationValue getPoint(const Point& p, std::string_view rest) {
  if (rest.empty()) return p;
  if (rest == "x") return p.x;
  if (rest == "y") return p.y;
  // The empty value stands for an unknown path; isKnownKeyPath() and isComponentPath() rely on it.
  return {};
}

// The whole point takes a Point and a single coordinate takes a float. Anything else returns false
// and leaves p unchanged.
bool setPoint(Point& p, std::string_view rest, const AnimationValue& v) {
  if (rest.empty()) {
    if (auto q = as<Point>(v)) return assign(p, *q);
    return false;
  }
  const float* f = as<float>(v);
  if (!f) return false;
  if (rest == "x") return assign(p.x, *f);
  if (rest == "y") return assign(p.y, *f);
  return false;
}

AnimationValue getSize(const Size& s, std::string_view rest) {
  if (rest.empty()) return s;
  if (rest == "width") return s.width;
  if (rest == "height") return s.height;
  return {};
}

bool setSize(Size& s, std::string_view rest, const AnimationValue& v) {
  if (rest.empty()) {
    if (auto q = as<Size>(v)) return assign(s, *q);
    return false;
  }
  const float* f = as<float>(v);
  if (!f) return false;
  if (rest == "width") return assign(s.width, *f);
  if (rest == "height") return assign(s.height, *f);
  return false;
}

AnimationValue getRect(const Rect& r, std::string_view rest) {
  if (rest.empty()) return r;
  // A path such as "bounds.size.width" is peeled name by name: get() takes "bounds", this takes
  // "size", and getSize() gets "width".
  auto [part, sub] = head(rest);
  if (part == "origin") return getPoint(r.origin, sub);
  if (part == "size") return getSize(r.size, sub);
  return {};
}

bool setRect(Rect& r, std::string_view rest, const AnimationValue& v) {
  if (rest.empty()) {
    if (auto q = as<Rect>(v)) return assign(r, *q);
    return false;
  }
  auto [part, sub] = head(rest);
  if (part == "origin") return setPoint(r.origin, sub, v);
  if (part == "size") return setSize(r.size, sub, v);
  return false;
}

AnimationValue getFloat(float f, std::string_view rest) {
  if (rest.empty()) return f;
  return {};
}

bool setFloat(float& f, std::string_view rest, const AnimationValue& v) {
  const float* x = as<float>(v);
  if (!rest.empty() || !x) return false;
  f = *x;
  return true;
}

AnimationValue getColor(const std::optional<Color>& c, std::string_view rest) {
  if (!rest.empty()) return {};
  // An unset colour reads as clear, so its path still counts as known and has a value to blend
  // from.
  return c.value_or(Color::clear());
}

bool setColor(std::optional<Color>& c, std::string_view rest, const AnimationValue& v) {
  const Color* x = as<Color>(v);
  if (!rest.empty() || !x) return false;
  // Writing by path leaves the colour set, even when the value written is clear.
  c = *x;
  return true;
}

float* axis(Vector3& v, std::string_view name) {
  if (name == "x") return &v.x;
  if (name == "y") return &v.y;
  if (name == "z") return &v.z;
  return nullptr;
}

// The short forms have meanings of their own: "rotation" is the turn about z, "scale" is the mean
// of three axes, so (2, 2, 1) reads as 5/3, and "translation" is x and y as a Size, without z.
AnimationValue getComponent(TransformComponents& c, std::string_view rest) {
  auto [part, sub] = head(rest);
  if (part == "rotation") {
    if (sub.empty()) return c.rotation.z;
    if (float* f = axis(c.rotation, sub)) return *f;
  } else if (part == "scale") {
    if (sub.empty()) return (c.scale.x + c.scale.y + c.scale.z) / 3;
    if (float* f = axis(c.scale, sub)) return *f;
  } else if (part == "translation") {
    if (sub.empty()) return Size{c.translation.x, c.translation.y};
    if (float* f = axis(c.translation, sub)) return *f;
  }
  return {};
}

bool setComponent(TransformComponents& c, std::string_view rest, const AnimationValue& v) {
  auto [part, sub] = head(rest);
  // This is the one component path that takes a Size, so it is handled before the float check. The
  // z translation is left alone.
  if (part == "translation" && sub.empty()) {
    const Size* s = as<Size>(v);
    if (!s) return false;
    c.translation.x = s->width;
    c.translation.y = s->height;
    return true;
  }
  const float* f = as<float>(v);
  if (!f) return false;
  if (part == "rotation") {
    if (sub.empty()) return assign(c.rotation.z, *f);
    if (float* a = axis(c.rotation, sub)) return assign(*a, *f);
  } else if (part == "scale") {
    // A single factor goes to all three axes, z included, so reading "scale" back gives the same
    // number up to rounding.
    if (sub.empty()) return assign(c.scale, Vector3{*f, *f, *f});
    if (float* a = axis(c.scale, sub)) return assign(*a, *f);
  } else if (part == "translation") {
    if (float* a = axis(c.translation, sub)) return assign(*a, *f);
  }
  return false;
}

// Tries the path on default components, so it can be judged without touching real ones.
bool isComponentPath(std::string_view rest) {
  TransformComponents c;
  return !std::holds_alternative<std::monostate>(getComponent(c, rest));
}

}  // namespace

// Index 0 is the transform and 1 the sublayer transform. Each is decomposed on first use and then
// kept, so several edits build on the same parts; until finish() runs, those parts are newer than
// the matrix in p_.
TransformComponents& KeyPathAccess::components(int which) {
  if (!components_[which]) components_[which] = decomposeTransform(which == 0 ? p_.transform : p_.sublayerTransform);
  return *components_[which];
}

void KeyPathAccess::finish() {
  if (components_[0]) p_.transform = composeTransform(*components_[0]);
  if (components_[1]) p_.sublayerTransform = composeTransform(*components_[1]);
  // Dropping the parts makes the next component access decompose the matrix as it is then.
  components_[0].reset();
  components_[1].reset();
}

AnimationValue KeyPathAccess::get(std::string_view path) {
  auto [base, rest] = head(path);
  if (base == "transform" || base == "sublayerTransform") {
    const int which = base == "transform" ? 0 : 1;
    if (rest.empty()) {
      // Edits still held as components have to reach the matrix before it is read whole.
      finish();
      return which == 0 ? p_.transform : p_.sublayerTransform;
    }
    return getComponent(components(which), rest);
  }
  if (base == "position") return getPoint(p_.position, rest);
  if (base == "anchorPoint") return getPoint(p_.anchorPoint, rest);
  if (base == "bounds") return getRect(p_.bounds, rest);
  if (base == "contentsRect") return getRect(p_.contentsRect, rest);
  if (base == "zPosition") return getFloat(p_.zPosition, rest);
  if (base == "opacity") return getFloat(p_.opacity, rest);
  if (base == "cornerRadius") return getFloat(p_.cornerRadius, rest);
  if (base == "borderWidth") return getFloat(p_.borderWidth, rest);
  if (base == "backgroundColor") return getColor(p_.backgroundColor, rest);
  if (base == "borderColor") return getColor(p_.borderColor, rest);
  if (base == "frame") {
    // The frame is computed from the transform, so pending edits must be composed first.
    finish();
    return getRect(p_.frame(), rest);
  }
  return {};
}

bool KeyPathAccess::set(std::string_view path, const AnimationValue& value) {
  auto [base, rest] = head(path);
  if (base == "transform" || base == "sublayerTransform") {
    const int which = base == "transform" ? 0 : 1;
    if (rest.empty()) {
      const Transform3D* t = as<Transform3D>(value);
      if (!t) return false;
      // Parts cached from the old matrix must go, or the next finish() would compose them over the
      // new one.
      components_[which].reset();
      (which == 0 ? p_.transform : p_.sublayerTransform) = *t;
      return true;
    }
    // An unknown part is refused before components() is called, so it causes no decomposition.
    if (!isComponentPath(rest)) return false;
    return setComponent(components(which), rest, value);
  }
  if (base == "position") return setPoint(p_.position, rest, value);
  if (base == "anchorPoint") return setPoint(p_.anchorPoint, rest, value);
  if (base == "bounds") return setRect(p_.bounds, rest, value);
  if (base == "contentsRect") return setRect(p_.contentsRect, rest, value);
  if (base == "zPosition") return setFloat(p_.zPosition, rest, value);
  if (base == "opacity") return setFloat(p_.opacity, rest, value);
  if (base == "cornerRadius") return setFloat(p_.cornerRadius, rest, value);
  if (base == "borderWidth") return setFloat(p_.borderWidth, rest, value);
  if (base == "backgroundColor") return setColor(p_.backgroundColor, rest, value);
  if (base == "borderColor") return setColor(p_.borderColor, rest, value);
  if (base == "frame") {
    finish();
    // The frame is read, changed in part and set again. Setting "frame.size.width" to 200 on an
    // untransformed frame (10, 20, 100, 50) with anchor 0.5 keeps the left edge at 10 and moves
    // position.x from 60 to 110.
    Rect f = p_.frame();
    if (!setRect(f, rest, value)) return false;
    p_.setFrame(f);
    return true;
  }
  return false;
}

bool isKnownKeyPath(std::string_view path) {
  LayerProperties p;
  KeyPathAccess access(p);
  return !std::holds_alternative<std::monostate>(access.get(path));
}

// The frame can be read and set by path but is derived from other properties, so neither "frame"
// nor its parts can be animated.
bool isAnimatableKeyPath(std::string_view path) { return head(path).first != "frame" && isKnownKeyPath(path); }

namespace {

// t is not clamped, so a curve that overshoots carries on past the end: from 10 to 20 at 1.2 gives
// 22.
float mix(float a, float b, float t) { return a + (b - a) * t; }

// Each overload expects b to hold the same type as a; std::get throws otherwise. interpolate()
// ensures this by comparing the indexes first.
struct Mixer {
  const AnimationValue& b;
  float t;
  AnimationValue operator()(std::monostate) const { return b; }
  AnimationValue operator()(float a) const { return mix(a, std::get<float>(b), t); }
  AnimationValue operator()(Point a) const {
    const Point q = std::get<Point>(b);
    return Point{mix(a.x, q.x, t), mix(a.y, q.y, t)};
  }
  AnimationValue operator()(Size a) const {
    const Size q = std::get<Size>(b);
    return Size{mix(a.width, q.width, t), mix(a.height, q.height, t)};
  }
  AnimationValue operator()(const Rect& a) const {
    const Rect q = std::get<Rect>(b);
    return Rect{mix(a.origin.x, q.origin.x, t), mix(a.origin.y, q.origin.y, t), mix(a.size.width, q.size.width, t),
                mix(a.size.height, q.size.height, t)};
  }
  AnimationValue operator()(const Color& a) const {
    const Color q = std::get<Color>(b);
    return Color{mix(a.red, q.red, t), mix(a.green, q.green, t), mix(a.blue, q.blue, t), mix(a.alpha, q.alpha, t)};
  }
  // Matrices are not mixed entry by entry here but handed to interpolateTransform().
  AnimationValue operator()(const Transform3D& a) const { return interpolateTransform(a, std::get<Transform3D>(b), t); }
};

}  // namespace

AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, float t) {
  // Values of different types cannot be blended, so the result is b whatever t is.
  if (a.index() != b.index()) return b;
  return std::visit(Mixer{b, t}, a);
}

AnimationValue addValues(const AnimationValue& a, const AnimationValue& b) {
  if (a.index() != b.index()) return b;
  if (auto x = as<float>(a)) return *x + std::get<float>(b);
  if (auto x = as<Point>(a)) return *x + std::get<Point>(b);
  if (auto x = as<Size>(a)) {
    const Size y = std::get<Size>(b);
    return Size{x->width + y.width, x->height + y.height};
  }
  if (auto x = as<Rect>(a)) {
    const Rect y = std::get<Rect>(b);
    return Rect{x->origin + y.origin, Size{x->size.width + y.size.width, x->size.height + y.size.height}};
  }
  // Colours and transforms are not summed: b replaces a.
  return b;
}

}  // namespace ui
