#pragma once

#include "platform/ui/Transform3D.h"

// Taking a layer transform apart into the components that animations move, and in-between
// transforms for animations.
//
// The components compose in this order, for row vectors: scale, then rotation about x, then about y,
// then about z, then translation, then the perspective term m34:
//   M = S * Rx * Ry * Rz * T * P.
// Every transform built from such steps (the platform's make/scale/rotate/translate calls in any
// order, with the perspective of makePerspective last) splits exactly; a shear or a general
// projective row is dropped, which no layer of this system uses.

namespace ui {

struct TransformComponents {
  Vector3 translation;
  Vector3 scale{1, 1, 1};
  Vector3 rotation;       // radians about x, y and z
  float perspective = 0;  // m34
};

TransformComponents decomposeTransform(const Transform3D& t);
Transform3D composeTransform(const TransformComponents& c);

// The transform a fraction `t` of the way from `from` to `to`: translation, scale and
// perspective move linearly, the rotation along the shorter arc between the two orientations.
// t <= 0 gives `from` and t >= 1 gives `to`, unchanged.
Transform3D interpolateTransform(const Transform3D& from, const Transform3D& to, float t);

}  // namespace ui
