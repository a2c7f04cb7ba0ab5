#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/TransformInterpolation.h"

// The animatable state of a layer. A layer keeps one set as its model (what the code set) and
// computes another for the present moment (the model with the running animations applied).

namespace ui {

struct LayerProperties {
  Rect bounds;
  Point position;
  Point anchorPoint{0.5f, 0.5f};
  float zPosition = 0;
  Transform3D transform;
  Transform3D sublayerTransform;
  float opacity = 1;
  float cornerRadius = 0;
  float borderWidth = 0;
  std::optional<Color> backgroundColor;  // none: clear
  std::optional<Color> borderColor;
  Rect contentsRect{0, 0, 1, 1};  // unit rectangle of the contents that is shown

  // The smallest rectangle of the superlayer that holds the transformed bounds.
  Rect frame() const;
  // Moves and sizes the layer so that frame() becomes `frame`. The transform stays: under a
  // scale (or any transform that keeps edges upright) the bounds get the size that, transformed,
  // fills the frame; under a transform that tilts the edges, or one with perspective, the bounds keep
  // their size and only the position moves.
  void setFrame(const Rect& frame);
};

// A value that an animation moves or a key path reads.
using AnimationValue = std::variant<std::monostate, float, Point, Size, Rect, Color, Transform3D>;

// Key paths of layer properties:
//   "position", "position.x", "position.y", "bounds", "bounds.origin", "bounds.size",
//   "bounds.size.width", "bounds.size.height", "anchorPoint", "zPosition", "opacity",
//   "cornerRadius", "borderWidth", "backgroundColor", "borderColor", "contentsRect",
//   "transform", "sublayerTransform",
//   and for either transform T the components "T.rotation.x", "T.rotation.y", "T.rotation.z",
//   "T.rotation" (about z), "T.scale" (all three axes), "T.scale.x/y/z", "T.translation" (a Size
//   of x and y) and "T.translation.x/y/z" (see TransformInterpolation.h for how components compose).
//   "frame" and "frame.origin" can be read and set but not animated.
bool isKnownKeyPath(std::string_view path);
bool isAnimatableKeyPath(std::string_view path);

// Reads and writes key paths on a set of properties. Writes to components of a transform are
// gathered and the transform is built once, at finish() (or destruction), so that several
// animations of components of one transform combine without taking it apart repeatedly.
class KeyPathAccess {
 public:
  explicit KeyPathAccess(LayerProperties& properties) : p_(properties) {}
  ~KeyPathAccess() { finish(); }
  KeyPathAccess(const KeyPathAccess&) = delete;
  KeyPathAccess& operator=(const KeyPathAccess&) = delete;

  // std::monostate for an unknown path.
  AnimationValue get(std::string_view path);
  // False for an unknown path or a value of the wrong kind.
  bool set(std::string_view path, const AnimationValue& value);
  void finish();

 private:
  TransformComponents& components(int which);
  LayerProperties& p_;
  std::optional<TransformComponents> components_[2];  // transform, sublayerTransform
};

// The value a fraction t (0 to 1) of the way from a to b; a of another kind than b gives b.
AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, float t);
// a + b for numbers, points, sizes and rectangles (component-wise); other kinds give b.
AnimationValue addValues(const AnimationValue& a, const AnimationValue& b);

}  // namespace ui
