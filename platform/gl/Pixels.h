#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gl {

// An 8-bit, four-channel picture in memory, rows top to bottom as GL reads them bottom-up:
// row 0 is the lowest row of the framebuffer (GL's own order). Helpers that need the other
// order say so.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads the bound framebuffer's rectangle as RGBA or BGRA (GL_EXT_read_format_bgra).
Image readPixelsRGBA(int x, int y, int width, int height);
Image readPixelsBGRA(int x, int y, int width, int height);
bool canReadBGRA();

// Text of a glCheckFramebufferStatus value, and of the bound framebuffer's status.
std::string framebufferStatusText(GLenum status);
bool boundFramebufferComplete(std::string* why = nullptr);

// Drains GL's error flags; returns the names of the errors seen ("" when none).
std::string takeErrors();

// Whether the current context's extension string names the extension.
bool hasExtension(const char* name);

}  // namespace gl
