#pragma once

#include <GLES2/gl2.h>

// Small helpers shared by the renderer's source files.
namespace kogl {

// A size in pixels as GL takes it: the integer part, never negative, never absurd.
inline GLsizei wholePixels(float size) {
  if (!(size > 0.0f)) return 0;
  if (size > 65536.0f) return 65536;
  return static_cast<GLsizei>(size);
}

}  // namespace kogl
