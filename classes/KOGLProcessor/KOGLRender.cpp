#include "KOGLRender.h"

#include <cstdint>
#include <string>

#include "KNSGlobalLog.h"
#include "KOGLRenderGeometry.h"
#include "KOGLRenderInternal.h"
#include "KOGLResources.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/gl/Context.h"

namespace {

// The program table by family; nullptr marks a slot that holds no program.
constexpr std::array<const char*, 10> kPrograms = {"kCommon", "kCommon2",    "kRedandBlack", "kRedandBlack2",
                                                   nullptr,   "kCrayonDraw", "kPencilDraw",  "kSakura",
                                                   nullptr,   nullptr};
constexpr std::array<const char*, 3> kProgTransform = {"kShader", "kShaderViewTrans", "kShaderTexelZoom"};
constexpr std::array<const char*, 5> kProgColor = {"kGrayRev", "kGray", "kInvert", "kConSatExpWithZoom", "kBgScrape"};
constexpr std::array<const char*, 9> kProgBlend = {"kMix",     "kMultiply",         "kScreen",
                                                   "kOverlay", "kColorDodge",       "kHardLight",
                                                   "kColor",   "kTiltshift_circle", "kTiltshift_linear"};
constexpr std::array<const char*, 5> kProgFusionStep = {"kHDRFinalStep", "kClarityFinalStep", "kFaceObsc", "kHDRStep2",
                                                        "kHDRStep3"};
constexpr std::array<const char*, 5> kProgBlur = {"kGauBlur", "kSurfaceBlur", "kMinFilter", "kMaxFilter",
                                                  "kMotionReductive"};
constexpr std::array<const char*, 3> kProgSketch = {"kEdgeDetect", "kEdgeDetectStep2", "kHighPass"};
constexpr std::array<const char*, 6> kProgTexture = {"kMosaic",   "kBulbs",     "kCartoon",
                                                     "kCartoon2", "kPosterize", "kAddEdge"};
constexpr std::array<const char*, 6> kProgDistort = {"kSimpleBlock",  "kSimpleBlock1", "kSimpleBlock3",
                                                     "kSimpleBlock5", "kGenRawBlock",  "kFisheye"};
constexpr std::array<const char*, 1> kProgFusion = {"kCloneFusion"};
constexpr std::array<const char*, 4> kProgLayer = {"kNoiseLayer", "kNoiseLinesLayer", "kVignette", "kDots"};
constexpr std::array<const char*, 1> kProgAction = {"kZInvert"};
constexpr std::array<const char*, 1> kProgBasic = {"kConvolution3by3"};

// The overlay pictures of the film look, from the resources.
constexpr std::array<const char*, 3> kNoisePointImages = {"movie_noisepoint1", "movie_noisepoint2",
                                                          "movie_noisepoint3"};
constexpr const char* kVignetteImage = "movie_vignette1";
constexpr const char* kOverlayImageType = "png";

constexpr GLsizei kVertexStride = 5 * sizeof(GLfloat);

const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

template <size_t N>
void buildFamily(std::array<GLuint, N>& family, const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) family[i] = names[i] ? KOGLResources::createProgramWithMemShader(names[i]) : 0;
}

template <size_t N>
void deleteFamily(std::array<GLuint, N>& family) {
  for (GLuint& program : family) {
    if (program) glDeleteProgram(program);
    program = 0;
  }
}

// Program 0 is what a failed build leaves: asking GL about it would only raise an error.
GLint uniformLocation(GLuint program, const char* name) { return program ? glGetUniformLocation(program, name) : -1; }

using kogl::wholePixels;

const void* byteOffset(std::uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

void setTargetParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void specifyTarget(GLsizei width, GLsizei height) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

GLuint overlayTexture(const char* name) {
  const auto path = foundation::AppHome::pathForResource(name, kOverlayImageType);
  return path ? KOGLResources::setupTexture(*path) : 0;
}

}  // namespace

KOGLRender::KOGLRender() : m_glContext(gl::Context::current()) {
  if (!m_glContext) {
    KLOG("KOGLRender made without a current GL context; it has no GL objects");
    return;
  }
  m_bBGRAFrameTextures = gl::hasExtension("GL_EXT_texture_format_BGRA8888");
  m_bBGRAReadback = gl::canReadBGRA();
  buildPrograms();
  setupVBOs();
  m_shScacleFac = 1.0f;
  m_bShScacleFac = true;
  loadNoiseTex();
  loadVignetteTex();
  m_bHasGPUResources = true;
}

// The owner destroys the renderer on the rendering thread with its context current. Should the
// last reference go elsewhere, our names would mean other objects (or nothing) in whatever
// context is current there, so destroyGPUResource leaves the objects to their own context, which
// frees them when it goes.
KOGLRender::~KOGLRender() { destroyGPUResource(); }

void KOGLRender::buildPrograms() {
  buildFamily(m_programs, kPrograms);
  buildFamily(m_progTransform, kProgTransform);
  buildFamily(m_progColor, kProgColor);
  buildFamily(m_progBlend, kProgBlend);
  buildFamily(m_progFusionStep, kProgFusionStep);
  buildFamily(m_progBlur, kProgBlur);
  buildFamily(m_progSketch, kProgSketch);
  buildFamily(m_progTexture, kProgTexture);
  buildFamily(m_progDistort, kProgDistort);
  buildFamily(m_progFusion, kProgFusion);
  buildFamily(m_progLayer, kProgLayer);
  buildFamily(m_progAction, kProgAction);
  buildFamily(m_progBasic, kProgBasic);
}

void KOGLRender::setupVBOs() {
  glGenBuffers(static_cast<GLsizei>(m_vboIds.size()), m_vboIds.data());
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof Vertices, Vertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vboIds[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof Indices, Indices, GL_STATIC_DRAW);
  // The noise points and scratch lines are rewritten on overlay frames with sub-data uploads.
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[2]);
  glBufferData(GL_ARRAY_BUFFER, sizeof m_particleData, m_particleData.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[3]);
  glBufferData(GL_ARRAY_BUFFER, sizeof m_linesData, m_linesData.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A missing picture leaves its name 0; the overlay then samples an empty texture.
void KOGLRender::loadNoiseTex() {
  for (size_t i = 0; i < kNoisePointImages.size(); ++i) m_texNoise[i] = overlayTexture(kNoisePointImages[i]);
}

void KOGLRender::loadVignetteTex() { m_texVignette[0] = overlayTexture(kVignetteImage); }

void KOGLRender::updateBackingSize(float width, float height) {
  bool changed = false;
  if (width != m_fBackingWidth) {
    m_fBackingWidth = width;
    m_bBackingWidth = true;
    changed = true;
  }
  if (height != m_fBackingHeight) {
    m_fBackingHeight = height;
    m_bBackingHeight = true;
    changed = true;
  }
  if (!changed) return;
  createTxtfbo();
  createIOTexFbo();
}

void KOGLRender::deleteTargets() {
  glDeleteFramebuffers(kTargetCount, m_txtFramebuffer.data());
  glDeleteTextures(kTargetCount, m_txtRender.data());
  m_txtFramebuffer.fill(0);
  m_txtRender.fill(0);
}

void KOGLRender::createTxtfbo() {
  deleteTargets();
  glGenFramebuffers(kTargetCount, m_txtFramebuffer.data());
  glGenTextures(kTargetCount, m_txtRender.data());
  const GLsizei width = wholePixels(m_fBackingWidth);
  const GLsizei height = wholePixels(m_fBackingHeight);
  for (int i = 0; i < kTargetCount; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebuffer[static_cast<size_t>(i)]);
    glBindTexture(GL_TEXTURE_2D, m_txtRender[static_cast<size_t>(i)]);
    setTargetParameters();
    specifyTarget(width, height);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_txtRender[static_cast<size_t>(i)], 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) KLOG("failed to make complete txt fbo %x", status);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void KOGLRender::deleteIOTexFbo() {
  if (m_txtFramebufferIO) glDeleteFramebuffers(1, &m_txtFramebufferIO);
  if (m_txtRenderIO) glDeleteTextures(1, &m_txtRenderIO);
  m_txtFramebufferIO = 0;
  m_txtRenderIO = 0;
}

void KOGLRender::createIOTexFbo() {
  deleteIOTexFbo();
  glGenFramebuffers(1, &m_txtFramebufferIO);
  glGenTextures(1, &m_txtRenderIO);
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebufferIO);
  glBindTexture(GL_TEXTURE_2D, m_txtRenderIO);
  setTargetParameters();
  specifyTarget(wholePixels(m_fBackingWidth), wholePixels(m_fBackingHeight));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_txtRenderIO, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) KLOG("failed to makefbo %x", status);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

float KOGLRender::targetDivisor(float scaleFac) const {
  if (foundation::Device::idiom() == foundation::Idiom::Tablet) return scaleFac;
  const bool wideVideo = m_fBackingWidth == 1920.0f || m_fBackingWidth == 1280.0f;
  if (m_bForPreview) return wideVideo ? 4.0f * scaleFac : 2.0f * scaleFac;
  return wideVideo ? 2.0f * scaleFac : scaleFac;
}

void KOGLRender::bindFrameBufferAtIndex(int index, float scaleFac) {
  // Before the first backing size there are no targets; binding name 0 would reach the
  // context's own framebuffer.
  if (index < 0 || index >= kTargetCount || !m_txtFramebuffer[static_cast<size_t>(index)]) return;
  const auto i = static_cast<size_t>(index);
  glBindFramebuffer(GL_FRAMEBUFFER, m_txtFramebuffer[i]);
  // This clear reaches the storage that is about to be replaced; every pass draws over its whole
  // viewport, so the new storage needs none.
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, m_txtRender[i]);
  const float divisor = targetDivisor(scaleFac);
  const GLsizei width = wholePixels(m_fBackingWidth / divisor);
  const GLsizei height = wholePixels(m_fBackingHeight / divisor);
  specifyTarget(width, height);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_txtRender[i], 0);
  glViewport(0, 0, width, height);
}

void KOGLRender::drawElements() { glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr); }

void KOGLRender::getBasicParam(GLuint program) {
  gls_texture = uniformLocation(program, "s_texture");
  glBindBuffer(GL_ARRAY_BUFFER, m_vboIds[0]);
  // The program builder binds a_position to 0 and a_texCoord to 1 in every program.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexStride, byteOffset(0));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexStride, byteOffset(3 * sizeof(GLfloat)));
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vboIds[1]);
  glUseProgram(program);
}

void KOGLRender::useProgTransform(GLuint program) {
  getBasicParam(program);
  glu_projection = uniformLocation(program, "u_projection");
  glu_modelView = uniformLocation(program, "u_modelview");
  glu_scacleFac = uniformLocation(program, "u_scaleFac");
  glu_tx = uniformLocation(program, "u_tx");
  glu_ty = uniformLocation(program, "u_ty");
}

void KOGLRender::useProgram(GLuint program) {
  getBasicParam(program);
  glu_projection = uniformLocation(program, "u_projection");
  glu_modelView = uniformLocation(program, "u_modelview");
  glu_scacleFac = uniformLocation(program, "u_scaleFac");
  glu_tx = uniformLocation(program, "u_tx");
  glu_ty = uniformLocation(program, "u_ty");
  glu_lwidth = uniformLocation(program, "u_lwidth");
  glu_time = uniformLocation(program, "u_time");
  gls_texMsk[0] = uniformLocation(program, "s_texMsk1");
  gls_texMsk[1] = uniformLocation(program, "s_texMsk2");
  glu_msk1 = uniformLocation(program, "u_msk1");
  gls_texCurv[0] = uniformLocation(program, "s_texLt1");
  glu_bri = uniformLocation(program, "u_bri");
  glu_con = uniformLocation(program, "u_con");
  glu_hue = uniformLocation(program, "u_hue");
  glu_sat = uniformLocation(program, "u_sat");
  glu_sat2 = uniformLocation(program, "u_sat2");
  // Only the vignette layer has an alpha divisor. For any other program the field is -1, so it
  // can never point into a program it was not looked up in.
  const bool vignette = program != 0 && program == m_progLayer[2];
  glu_vignetteAlpha = vignette ? uniformLocation(program, "u_alpha") : -1;
}

void KOGLRender::useProgBlur(GLuint program) {
  getBasicParam(program);
  glu_projection = uniformLocation(program, "u_projection");
  glu_modelView = uniformLocation(program, "u_modelview");
  glu_texelOffsetX = uniformLocation(program, "TexelOffsetX");
  glu_texelOffsetY = uniformLocation(program, "TexelOffsetY");
  gls_texMsk[0] = uniformLocation(program, "s_texMsk1");
  glu_curWeight = uniformLocation(program, "u_curWeight");
  glu_lastWeight = uniformLocation(program, "u_lastWeight");
  gls_texCurv[0] = uniformLocation(program, "s_texLt1");
  glu_lwidth = uniformLocation(program, "u_lwidth");
  glu_tx = uniformLocation(program, "u_tx");
  glu_ty = uniformLocation(program, "u_ty");
}

void KOGLRender::useProgFusionStep(GLuint program) {
  getBasicParam(program);
  glu_projection = uniformLocation(program, "u_projection");
  glu_modelView = uniformLocation(program, "u_modelview");
  gls_texMsk[0] = uniformLocation(program, "s_texMsk1");
  gls_texMsk[1] = uniformLocation(program, "s_texMsk2");
  gls_texCurv[0] = uniformLocation(program, "s_texLt1");
  glu_blendAlpha = uniformLocation(program, "u_blendAlpha");
  glu_tiltCen = uniformLocation(program, "u_cen");
  glu_tiltRad = uniformLocation(program, "u_radi");
  glu_tiltRadGrad = uniformLocation(program, "u_radiGra");
  glu_tx = uniformLocation(program, "u_tx");
  glu_ty = uniformLocation(program, "u_ty");
  glu_sat = uniformLocation(program, "u_sat");
  glu_sat2 = uniformLocation(program, "u_sat2");
  glu_time = uniformLocation(program, "u_time");
}

void KOGLRender::useProgDistort(GLuint program) {
  getBasicParam(program);
  glu_projection = uniformLocation(program, "u_projection");
  glu_modelView = uniformLocation(program, "u_modelview");
  glu_lwidth = uniformLocation(program, "u_lwidth");
  glu_aspect = uniformLocation(program, "u_aspect");
  glu_tx = uniformLocation(program, "u_tx");
  glu_ty = uniformLocation(program, "u_ty");
  glu_time = uniformLocation(program, "u_time");
  glu_rect = uniformLocation(program, "u_rect");
}

void KOGLRender::setDefaultVexMat() {
  glUniformMatrix4fv(glu_projection, 1, GL_FALSE, kIdentity);
  glUniformMatrix4fv(glu_modelView, 1, GL_FALSE, kIdentity);
}

void KOGLRender::updateBlurOffset(float f) {
  // Single precision throughout, as the blur has always computed it.
  float x = 1.0f / (m_fBackingWidth / f);
  float y = 1.0f / (m_fBackingHeight / f);
  m_fTexelOffsetX = x + x * 0.16666657f;
  m_fTexelOffsetY = y + y * 0.16666657f;
}

void KOGLRender::destroyGPUResource() {
  if (!m_bHasGPUResources) return;
  if (gl::Context::current() != m_glContext) {
    KLOG("KOGLRender: GL objects left to their context, which is not current on this thread");
    return;
  }
  deleteIOTexFbo();
  if (m_frameUploadFBO) glDeleteFramebuffers(1, &m_frameUploadFBO);
  m_frameUploadFBO = 0;
  deleteTargets();
  glDeleteBuffers(static_cast<GLsizei>(m_vboIds.size()), m_vboIds.data());
  m_vboIds.fill(0);
  deleteFamily(m_programs);
  deleteFamily(m_progTransform);
  deleteFamily(m_progColor);
  deleteFamily(m_progBlend);
  deleteFamily(m_progFusionStep);
  deleteFamily(m_progBlur);
  deleteFamily(m_progSketch);
  deleteFamily(m_progTexture);
  deleteFamily(m_progDistort);
  deleteFamily(m_progFusion);
  deleteFamily(m_progLayer);
  deleteFamily(m_progAction);
  deleteFamily(m_progBasic);
  glDeleteTextures(static_cast<GLsizei>(m_texNoise.size()), m_texNoise.data());
  glDeleteTextures(static_cast<GLsizei>(m_texVignette.size()), m_texVignette.data());
  m_texNoise.fill(0);
  m_texVignette.fill(0);
  m_bHasGPUResources = false;
}
