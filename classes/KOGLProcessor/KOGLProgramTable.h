#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <unordered_map>

// Where one program keeps each uniform and attribute the renderer feeds, by its name in the
// shader texts; -1 for one the program does not read (an upload there does nothing).
struct KOGLProgramLocations {
  GLint s_texture = -1;
  GLint u_projection = -1;
  GLint u_modelview = -1;
  GLint u_scaleFac = -1;
  GLint u_tx = -1;
  GLint u_ty = -1;
  GLint u_lwidth = -1;
  GLint u_time = -1;
  GLint s_texMsk1 = -1;
  GLint s_texMsk2 = -1;
  GLint u_msk1 = -1;
  GLint s_texLt1 = -1;
  GLint u_bri = -1;
  GLint u_con = -1;
  GLint u_hue = -1;
  GLint u_sat = -1;
  GLint u_sat2 = -1;
  GLint u_alpha = -1;
  GLint TexelOffsetX = -1;
  GLint TexelOffsetY = -1;
  GLint u_curWeight = -1;
  GLint u_lastWeight = -1;
  GLint u_blendAlpha = -1;
  GLint u_cen = -1;
  GLint u_radi = -1;
  GLint u_radiGra = -1;
  GLint u_aspect = -1;
  GLint u_rect = -1;
  GLint s_pointTexture = -1;
  // Attributes of the point and line programs; the quad programs have theirs at 0 and 1.
  GLint a_pointPosition = -1;
  GLint a_pointSize = -1;
  GLint a_pointColor = -1;
  GLint a_linePosition = -1;
  GLint a_lineColor = -1;

  // Asks GL; program 0 (one that failed to build) reads nothing.
  static KOGLProgramLocations lookUp(GLuint program);
};

// The renderer's programs, built from the embedded shader library by name into families (a slot
// that holds no program stays 0), each with its locations looked up once when it is built: the
// binders that prepare a program for a draw then only copy them.
class KOGLProgramTable {
 public:
  KOGLProgramTable() = default;
  KOGLProgramTable(const KOGLProgramTable&) = delete;
  KOGLProgramTable& operator=(const KOGLProgramTable&) = delete;

  void build();
  void destroy();

  // The locations of `program`. A program the table did not build is looked up now, each time:
  // its name could later mean another program.
  const KOGLProgramLocations& locations(GLuint program);

  // The families, by the names the engine has always given them.
  std::array<GLuint, 10> m_programs{};
  std::array<GLuint, 3> m_progTransform{};
  std::array<GLuint, 5> m_progColor{};
  std::array<GLuint, 9> m_progBlend{};
  std::array<GLuint, 5> m_progFusionStep{};
  std::array<GLuint, 5> m_progBlur{};
  std::array<GLuint, 3> m_progSketch{};
  std::array<GLuint, 6> m_progTexture{};
  std::array<GLuint, 6> m_progDistort{};
  std::array<GLuint, 1> m_progFusion{};
  std::array<GLuint, 4> m_progLayer{};
  std::array<GLuint, 1> m_progAction{};
  std::array<GLuint, 1> m_progBasic{};

 private:
  template <class Each>
  void forEachFamily(Each each);

  std::unordered_map<GLuint, KOGLProgramLocations> locations_;
  KOGLProgramLocations elsewhere_;
};
