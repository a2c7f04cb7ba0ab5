#pragma once

#include <string>

#include <GLES2/gl2.h>

// Builds GL programs from the shader texts compiled into the application. A program name such as
// "kCommon" has two texts, "kCommon.vsh" and "kCommon.fsh". Every call needs a GL context current
// on the calling thread. No state of its own.
class KOGLResources {
 public:
  // The GL program name, or 0 when a stage failed to compile or the link failed.
  static GLuint createProgramWithMemShader(const std::string& programName);
  // Compiles one stage: the vertex text for GL_VERTEX_SHADER, the fragment text for any other
  // type. On success stores the shader name through `shader` and returns true; on failure
  // `shader` is left as it was.
  static bool compileShaderAssem(GLuint* shader, GLenum type, const std::string& programName);
  static bool linkProgram(GLuint program);

  // Registers the embedded texts with the in-memory file registry. Runs once at static
  // initialisation; calling it again does nothing.
  static void registerEmbeddedShaders();
};
