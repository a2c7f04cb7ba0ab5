/*
 * Reads rectangles of the bound framebuffer into memory and turns GL's status codes, error flags
 * and extension string into values a caller can test or log. Both public readers go through one
 * helper; the BGRA one first asks the extension test whether GL can deliver that byte order
 * itself. Nothing is kept between calls, so answers hold for the context current at that moment.
 */
#include "platform/gl/Pixels.h"

#include <GLES2/gl2ext.h>

#include <cstring>

namespace gl {

namespace {

Image readPixels(int x, int y, int width, int height, GLenum format) {
  Image image(width, height);
  // Tells GL to write rows without padding, matching the width * 4 stride of Image. The setting
  // stays in the context afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, image.pixels.data());
  return image;
}

}  // namespace

Image readPixelsRGBA(int x, int y, int width, int height) { return readPixels(x, y, width, height, GL_RGBA); }

Image readPixelsBGRA(int x, int y, int width, int height) {
  if (canReadBGRA()) return readPixels(x, y, width, height, GL_BGRA_EXT);
  Image image = readPixels(x, y, width, height, GL_RGBA);
  // Exchanges red and blue in place: bytes 10, 20, 30, 255 become 30, 20, 10, 255.
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
  return image;
}

bool canReadBGRA() { return hasExtension("GL_EXT_read_format_bgra"); }

std::string framebufferStatusText(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
      return "complete";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
      return "incomplete dimensions";
    case GL_FRAMEBUFFER_UNSUPPORTED:
      return "unsupported";
    default:
      return "status " + std::to_string(status);
  }
}

bool boundFramebufferComplete(std::string* why) {
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (why) *why = framebufferStatusText(status);
  return status == GL_FRAMEBUFFER_COMPLETE;
}

std::string takeErrors() {
  std::string out;
  // GL may hold several flags and hands out one per call. The bound ends the loop even if a
  // context keeps reporting an error.
  for (int i = 0; i < 32; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (!out.empty()) out += ", ";
    switch (e) {
      case GL_INVALID_ENUM:
        out += "GL_INVALID_ENUM";
        break;
      case GL_INVALID_VALUE:
        out += "GL_INVALID_VALUE";
        break;
      case GL_INVALID_OPERATION:
        out += "GL_INVALID_OPERATION";
        break;
      case GL_INVALID_FRAMEBUFFER_OPERATION:
        out += "GL_INVALID_FRAMEBUFFER_OPERATION";
        break;
      case GL_OUT_OF_MEMORY:
        out += "GL_OUT_OF_MEMORY";
        break;
      default:
        out += "GL error " + std::to_string(e);
    }
  }
  return out;
}

bool hasExtension(const char* name) {
  const auto* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!ext) return false;
  const size_t n = std::strlen(name);
  for (const char* p = ext; (p = std::strstr(p, name)) != nullptr; p += n) {
    // Only a whole word counts, so "GL_EXT_foo" is not found inside "GL_EXT_foo_bar". Testing p ==
    // ext first keeps p[-1] from reading before the string.
    if ((p == ext || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

}  // namespace gl
