// Preparing a program for a quad draw: the shared geometry, the program current and its
// locations copied from the program table into the location fields; and the two matrix sets.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "KOGLRender.h"
#include "KOGLRenderInternal.h"

namespace {

constexpr GLsizei kVertexStride = 5 * sizeof(GLfloat);

}  // namespace

const KOGLProgramLocations& KOGLRender::getBasicParam(GLuint program) {
  const KOGLProgramLocations& l = m_programTable.locations(program);
  gls_texture = l.s_texture;
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[0]);
  // The program builder binds a_position to 0 and a_texCoord to 1 in every program.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexStride, kogl::byteOffset(0));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexStride, kogl::byteOffset(3 * sizeof(GLfloat)));
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vboIds[1]);
  glUseProgram(program);
  return l;
}

// Each binder sets the fields of its own uniform set; the others keep what they held.

void KOGLRender::useProgTransform(GLuint program) {
  const KOGLProgramLocations& l = getBasicParam(program);
  glu_projection = l.u_projection;
  glu_modelView = l.u_modelview;
  glu_scacleFac = l.u_scaleFac;
  glu_tx = l.u_tx;
  glu_ty = l.u_ty;
}

void KOGLRender::useProgram(GLuint program) {
  const KOGLProgramLocations& l = getBasicParam(program);
  glu_projection = l.u_projection;
  glu_modelView = l.u_modelview;
  glu_scacleFac = l.u_scaleFac;
  glu_tx = l.u_tx;
  glu_ty = l.u_ty;
  glu_lwidth = l.u_lwidth;
  glu_time = l.u_time;
  gls_texMsk[0] = l.s_texMsk1;
  gls_texMsk[1] = l.s_texMsk2;
  glu_msk1 = l.u_msk1;
  gls_texCurv[0] = l.s_texLt1;
  glu_bri = l.u_bri;
  glu_con = l.u_con;
  glu_hue = l.u_hue;
  glu_sat = l.u_sat;
  glu_sat2 = l.u_sat2;
  // Only the vignette layer has an alpha divisor. For any other program the field is -1, so it
  // can never point into a program it was not looked up in.
  const bool vignette = program != 0 && program == m_progLayer[2];
  glu_vignetteAlpha = vignette ? l.u_alpha : -1;
}

void KOGLRender::useProgBlur(GLuint program) {
  const KOGLProgramLocations& l = getBasicParam(program);
  glu_projection = l.u_projection;
  glu_modelView = l.u_modelview;
  glu_texelOffsetX = l.TexelOffsetX;
  glu_texelOffsetY = l.TexelOffsetY;
  gls_texMsk[0] = l.s_texMsk1;
  glu_curWeight = l.u_curWeight;
  glu_lastWeight = l.u_lastWeight;
  gls_texCurv[0] = l.s_texLt1;
  glu_lwidth = l.u_lwidth;
  glu_tx = l.u_tx;
  glu_ty = l.u_ty;
}

void KOGLRender::useProgFusionStep(GLuint program) {
  const KOGLProgramLocations& l = getBasicParam(program);
  glu_projection = l.u_projection;
  glu_modelView = l.u_modelview;
  gls_texMsk[0] = l.s_texMsk1;
  gls_texMsk[1] = l.s_texMsk2;
  gls_texCurv[0] = l.s_texLt1;
  glu_blendAlpha = l.u_blendAlpha;
  glu_tiltCen = l.u_cen;
  glu_tiltRad = l.u_radi;
  glu_tiltRadGrad = l.u_radiGra;
  glu_tx = l.u_tx;
  glu_ty = l.u_ty;
  glu_sat = l.u_sat;
  glu_sat2 = l.u_sat2;
  glu_time = l.u_time;
}

void KOGLRender::useProgDistort(GLuint program) {
  const KOGLProgramLocations& l = getBasicParam(program);
  glu_projection = l.u_projection;
  glu_modelView = l.u_modelview;
  glu_lwidth = l.u_lwidth;
  glu_aspect = l.u_aspect;
  glu_tx = l.u_tx;
  glu_ty = l.u_ty;
  glu_time = l.u_time;
  glu_rect = l.u_rect;
}

void KOGLRender::setDefaultVexMat() {
  glUniformMatrix4fv(glu_projection, 1, GL_FALSE, kogl::kIdentity);
  glUniformMatrix4fv(glu_modelView, 1, GL_FALSE, kogl::kIdentity);
}

void KOGLRender::setFlipAndZoom() {
  const float zoom = m_shScacleFac;
  glm::mat4 modelView = glm::scale(glm::mat4(1.0f), glm::vec3(zoom));
  if (m_bFlipView) modelView = glm::scale(modelView, glm::vec3(1.0f, -1.0f, 1.0f));
  const glm::mat4 projection(1.0f);
  glUniformMatrix4fv(glu_projection, 1, GL_FALSE, glm::value_ptr(projection));
  glUniformMatrix4fv(glu_modelView, 1, GL_FALSE, glm::value_ptr(modelView));
}
