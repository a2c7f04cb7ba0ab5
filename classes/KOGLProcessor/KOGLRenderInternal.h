#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

// Small helpers shared by the renderer's source files.
namespace kogl {

// A size in pixels as GL takes it: the integer part, never negative, never absurd.
inline GLsizei wholePixels(float size) {
  if (!(size > 0.0f)) return 0;
  if (size > 65536.0f) return 65536;
  return static_cast<GLsizei>(size);
}

inline constexpr GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A byte offset into the bound array buffer, as glVertexAttribPointer takes it.
inline const void* byteOffset(std::uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

// The bound GL_TEXTURE_2D samples linearly without mipmaps and clamps at its edges, so a texture
// of any size is complete.
inline void setLinearClampParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace kogl
