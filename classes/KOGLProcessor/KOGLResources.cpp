#include "KOGLResources.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "EmbeddedShaderTexts.h"
#include "KOGLRenderInternal.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Value.h"
#include "platform/gl/ImageFile.h"
#include "platform/gl/MemoryFiles.h"

namespace {

// Registration happens before main, as the texts are needed by the first renderer.
const bool g_registered = (KOGLResources::registerEmbeddedShaders(), true);

#ifndef NDEBUG
// The info log is the only help while writing a shader, so debug builds log it.
void logInfo(GLuint object, bool isProgram) {
  GLint length = 0;
  isProgram ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return;
  std::vector<char> text(static_cast<size_t>(length));
  isProgram ? glGetProgramInfoLog(object, length, nullptr, text.data())
            : glGetShaderInfoLog(object, length, nullptr, text.data());
  KLOG("%s", text.data());
}
#else
void logInfo(GLuint, bool) {}
#endif

}  // namespace

void KOGLResources::registerEmbeddedShaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (unsigned i = 0; i < kEmbeddedShaderTextCount; ++i) {
      const EmbeddedShaderText& t = kEmbeddedShaderTexts[i];
      gl::MemoryFiles::registerFile(t.name, t.data, t.length, false);
    }
  });
}

GLuint KOGLResources::createProgramWithMemShader(const std::string& programName) {
  (void)g_registered;
  GLuint program = glCreateProgram();
  GLuint vertShader = 0;
  GLuint fragShader = 0;

  // A program object whose stage failed is deleted at once rather than left behind.
  if (!compileShaderAssem(&vertShader, GL_VERTEX_SHADER, programName)) {
    KLOG("Failed to compile vertex shader");
    if (program) glDeleteProgram(program);
    return 0;
  }
  if (!compileShaderAssem(&fragShader, GL_FRAGMENT_SHADER, programName)) {
    KLOG("Failed to compile fragment shader");
    glDeleteShader(vertShader);
    if (program) glDeleteProgram(program);
    return 0;
  }

  glAttachShader(program, vertShader);
  glAttachShader(program, fragShader);
  // Every textured pass feeds its vertex arrays at these two locations.
  glBindAttribLocation(program, 0, "a_position");
  glBindAttribLocation(program, 1, "a_texCoord");

  if (!linkProgram(program)) {
    KLOG("Failed to link program: %d", program);
    logInfo(program, true);
    if (vertShader) glDeleteShader(vertShader);
    if (fragShader) glDeleteShader(fragShader);
    if (program) glDeleteProgram(program);
    return 0;
  }

  if (vertShader) {
    glDetachShader(program, vertShader);
    glDeleteShader(vertShader);
  }
  if (fragShader) {
    glDetachShader(program, fragShader);
    glDeleteShader(fragShader);
  }
  return program;
}

bool KOGLResources::compileShaderAssem(GLuint* shader, GLenum type, const std::string& programName) {
  const std::string name = programName + (type == GL_VERTEX_SHADER ? ".vsh" : ".fsh");
  gl::ResourceFile file(name);
  if (!file.isMemoryFile()) {
    KLOG("Failed to load shader %s", name.c_str());
    return false;
  }
  if (!file.dataPtr()) {
    KLOG("Failed to load shader %s: no data", name.c_str());
    file.close();
    return false;
  }

  const GLenum stage = type == GL_VERTEX_SHADER ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
  *shader = glCreateShader(stage);
  const char* source = file.dataPtr();
  glShaderSource(*shader, 1, &source, nullptr);
  glCompileShader(*shader);
  file.close();

  GLint status = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  if (!status) {
    KLOG("Failed to compile %s", name.c_str());
    logInfo(*shader, false);
    glDeleteShader(*shader);
    *shader = 0;
    return false;
  }
  return true;
}

bool KOGLResources::linkProgram(GLuint program) {
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  return status != 0;
}

namespace {

constexpr int kTableSize = 256;

// A new RGBA texture, bound to GL_TEXTURE_2D of the active unit: linear filters and no mipmaps
// (the minification filter must not ask for them), clamped so textures of any size are complete.
GLuint makeLinearTexture(int width, int height, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  kogl::setLinearClampParameters();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  return texture;
}

// One channel of a curve table. Entries read as the platform reads a number from text (leading
// blanks and sign, then digits; anything else is 0). Callers always pass 256 entries; where a
// string falls short we keep the identity rather than leave bytes undefined, so a damaged filter
// file shows its colours unchanged in that channel.
void readChannel(const foundation::Value& text, std::array<uint8_t, kTableSize>& out) {
  for (int i = 0; i < kTableSize; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const std::string_view s = text.asString();
  if (s.empty()) return;
  size_t start = 0;
  for (int i = 0; i < kTableSize; ++i) {
    const size_t comma = s.find(',', start);
    const std::string_view entry = s.substr(start, comma == std::string_view::npos ? s.size() - start : comma - start);
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(foundation::Value(entry).intValue() & 0xFF);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

}  // namespace

GLuint KOGLResources::createTableTextureWithDict(const foundation::Value& dict) {
  std::array<uint8_t, kTableSize> red, green, blue;
  readChannel(dict.get("gamma_r"), red);
  readChannel(dict.get("gamma_g"), green);
  readChannel(dict.get("gamma_b"), blue);

  std::vector<uint8_t> texels(kTableSize * 4);
  for (size_t i = 0; i < kTableSize; ++i) {
    texels[4 * i] = red[i];
    texels[4 * i + 1] = green[i];
    texels[4 * i + 2] = blue[i];
    texels[4 * i + 3] = 0xFF;
  }

  return makeLinearTexture(kTableSize, 1, texels.data());
}

GLuint KOGLResources::setupTexture(const std::string& path) {
  const gl::Image image = gl::loadImageFile(path);
  if (image.width == 0) return 0;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (image.width > maxSize || image.height > maxSize) return 0;

  // The rows go up in the file's order, top row first, as the platform's own texture loader does:
  // the picture's top row lands at t = 0. The overlay and mask pictures are made for that.
  return makeLinearTexture(image.width, image.height, image.pixels.data());
}
