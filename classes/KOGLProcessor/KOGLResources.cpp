#include "KOGLResources.h"

#include <mutex>
#include <vector>

#include "EmbeddedShaderTexts.h"
#include "KNSGlobalLog.h"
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
