#pragma once

#include <GLES2/gl2.h>

#include <string>

namespace foundation {
class Value;
}

// Builds GL programs from the shader texts compiled into the application. A program name such as
// "kCommon" has two texts, "kCommon.vsh" and "kCommon.fsh". Also turns curve tables and image
// files into textures. Every call needs a GL context current on the calling thread. No state of
// its own; the caller owns every GL object it receives.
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

  // The 256x1 RGBA lookup texture of a curve table dictionary: texel i is (gamma_r[i],
  // gamma_g[i], gamma_b[i], 255), LINEAR filters, CLAMP_TO_EDGE. Each of "gamma_r", "gamma_g" and
  // "gamma_b" is a string of decimal entries separated by ","; an entry keeps its low 8 bits
  // (256 becomes 0), entries after the 256th are ignored, and where a string is missing or short
  // the remaining entries are the identity (entry i = i). The new texture stays bound to
  // GL_TEXTURE_2D of the active texture unit.
  static GLuint createTableTextureWithDict(const foundation::Value& dict);
  // A texture of a PNG or JPEG file: RGBA, no mipmaps, LINEAR, CLAMP_TO_EDGE; 0 when the file is
  // missing or cannot be decoded. The picture's top row is at t = 0. The new texture stays bound.
  static GLuint setupTexture(const std::string& path);
};
