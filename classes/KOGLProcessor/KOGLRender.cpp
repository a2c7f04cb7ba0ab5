// The renderer's set-up and teardown, the backing size and the target binds.
#include "KOGLRender.h"

#include <string>

#include "KOGLRenderGeometry.h"
#include "KOGLRenderInternal.h"
#include "KOGLResources.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/gl/Context.h"

namespace {

// The overlay pictures of the film look, from the resources.
constexpr std::array<const char*, 3> kNoisePointImages = {"movie_noisepoint1", "movie_noisepoint2",
                                                          "movie_noisepoint3"};
constexpr const char* kVignetteImage = "movie_vignette1";
constexpr const char* kOverlayImageType = "png";

using kogl::wholePixels;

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
  m_frameIO.init();
  m_programTable.build();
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

// In the frame textures' format, so that a recorded frame is written back as a copy.
void KOGLRender::createTxtfbo() {
  m_targetPool.create(wholePixels(m_fBackingWidth), wholePixels(m_fBackingHeight), m_frameIO.frameFormat());
}

void KOGLRender::createIOTexFbo() { m_frameIO.create(wholePixels(m_fBackingWidth), wholePixels(m_fBackingHeight)); }

float KOGLRender::targetDivisor(float scaleFac, bool forPreview) const {
  if (foundation::Device::idiom() == foundation::Idiom::Tablet) return scaleFac;
  const bool wideVideo = m_fBackingWidth == 1920.0f || m_fBackingWidth == 1280.0f;
  if (forPreview) return wideVideo ? 4.0f * scaleFac : 2.0f * scaleFac;
  return wideVideo ? 2.0f * scaleFac : scaleFac;
}

void KOGLRender::bindFrameBufferAtIndex(int index, float scaleFac) { bindTarget(index, scaleFac, m_bForPreview); }

void KOGLRender::bindTarget(int index, float scaleFac, bool forPreview) {
  const float divisor = targetDivisor(scaleFac, forPreview);
  m_targetPool.bind(index, wholePixels(m_fBackingWidth / divisor), wholePixels(m_fBackingHeight / divisor), true);
}

// Unlike the general bind it applies no idiom divisor: the mosaic renders at the full backing
// size, and its callers clear right after.
void KOGLRender::bindFrameBufferNoClearAtIndex(int index, float scaleFac) {
  glActiveTexture(GL_TEXTURE0);
  m_targetPool.bind(index, wholePixels(m_fBackingWidth / scaleFac), wholePixels(m_fBackingHeight / scaleFac), false);
}

void KOGLRender::drawElements() { glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr); }

void KOGLRender::updateBlurOffset(float f) {
  // Single precision throughout, as the blur has always computed it.
  float x = 1.0f / (m_fBackingWidth / f);
  float y = 1.0f / (m_fBackingHeight / f);
  m_fTexelOffsetX = x + x * 0.16666657f;
  m_fTexelOffsetY = y + y * 0.16666657f;
}

bool KOGLRender::uploadCameraFrame(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow) {
  return m_frameIO.upload(texture, bgra, width, height, bytesPerRow);
}

bool KOGLRender::readFrameTexture(GLuint texture, uint8_t* bgra, int width, int height, int bytesPerRow) {
  return m_frameIO.read(texture, bgra, width, height, bytesPerRow);
}

void KOGLRender::destroyGPUResource() {
  if (!m_bHasGPUResources) return;
  if (gl::Context::current() != m_glContext) {
    KLOG("KOGLRender: GL objects left to their context, which is not current on this thread");
    return;
  }
  m_frameIO.destroy();
  m_targetPool.destroy();
  glDeleteBuffers(static_cast<GLsizei>(m_vboIds.size()), m_vboIds.data());
  m_vboIds.fill(0);
  m_programTable.destroy();
  glDeleteTextures(static_cast<GLsizei>(m_texNoise.size()), m_texNoise.data());
  glDeleteTextures(static_cast<GLsizei>(m_texVignette.size()), m_texVignette.data());
  m_texNoise.fill(0);
  m_texVignette.fill(0);
  m_bHasGPUResources = false;
}
