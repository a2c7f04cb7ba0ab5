#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <atomic>
#include <memory>

#include "platform/gl/Pixels.h"

namespace gl {
class Context;
}

class KOGLView;
class KRenderParamControl;

// Told by the renderer that a recorded frame has just been drawn into the view and the view's
// framebuffer still holds it. The image argument is always empty: the receiver reads the pixels
// itself, on the rendering thread, before the call returns.
class KOGLRenderDelegate {
 public:
  virtual ~KOGLRenderDelegate() = default;
  virtual void didGetImage(const std::shared_ptr<gl::Image>& image) = 0;
};

// The filter engine's renderer. It owns no GL context, thread or lock: it is made, used and
// destroyed on the thread where its owner's context is current, and every GL call runs there.
// The per-frame settings that other threads write are atomics; everything else belongs to the
// rendering thread.
//
// Fields are public because the owner and the passes read several of them, and tests inspect
// the GL objects. GL names are 0 for none; uniform locations are -1 when the program prepared
// last does not read that uniform (uploading to -1 does nothing).
class KOGLRender {
 public:
  static constexpr int kTargetCount = 7;

  // Builds the program table, the four buffers and the overlay textures. Needs the owner's
  // context current. The targets come with the first updateBackingSize().
  KOGLRender();
  // Deletes the GL objects (destroyGPUResource) when the creating context is current on this
  // thread; otherwise logs and leaves them to that context.
  ~KOGLRender();
  KOGLRender(const KOGLRender&) = delete;
  KOGLRender& operator=(const KOGLRender&) = delete;

  // Stores a new backing (video frame) size in pixels. A changed width sets m_bBackingWidth, a
  // changed height m_bBackingHeight (exact comparison); when either changed, the seven targets
  // and the IO framebuffer are made anew at that size. The same size changes nothing, flags
  // included.
  void updateBackingSize(float width, float height);

  // Binds target `index` (0 to 6) as the draw target: clears it, binds its texture to the active
  // unit, re-specifies the texture at the backing size divided by the divisor below (whole
  // pixels, truncated) and sets the viewport to it. The divisor is the scale on the tablet; on
  // the phone it halves 1280- and 1920-wide video (and previews of any other width), and
  // quarters previews of those two widths. An index out of range does nothing.
  void bindFrameBufferAtIndex(int index, float scaleFac);

  // Draws the 36 indices of the bound index buffer as triangles.
  void drawElements();

  // Prepare `program` for a quad draw: s_texture, the two vertex arrays from buffer 0 (position
  // at attribute 0, texture coordinate at attribute 1), buffer 1 as index buffer, the program
  // current. The binders then look up the uniforms of their set. Locations are looked up on
  // every call; program 0 (a program that failed to build) makes no program current and gives
  // -1 everywhere.
  void getBasicParam(GLuint program);
  void useProgram(GLuint program);
  void useProgTransform(GLuint program);
  void useProgBlur(GLuint program);
  void useProgFusionStep(GLuint program);
  void useProgDistort(GLuint program);

  // Identity matrices into u_projection and u_modelview of the program prepared last.
  void setDefaultVexMat();

  // Blur tap offsets for targets of backing size / f: 1 / (size / f), then 1/6 larger.
  void updateBlurOffset(float f);

  // Deletes everything the renderer made, in this order: the IO framebuffer and its texture, the
  // targets, the buffers, the programs, the overlay textures. Needs the creating context current
  // (see the destructor); a second call does nothing. The owner calls it on the rendering thread
  // when it wants the GL objects gone at a known point.
  void destroyGPUResource();

  // ---- state, in the order the engine has always kept it ----

  float m_fBackingWidth = 0;
  float m_fBackingHeight = 0;
  std::array<float, 16> m_matHue{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<GLuint, 4> m_texNoise{};     // 0 to 2 loaded, 3 stays 0
  std::array<GLuint, 4> m_texVignette{};  // 0 loaded, the others stay 0
  GLuint m_texture = 0;                   // the frame texture of the current call; not owned
  // The pulsing vignette.
  float m_fScaleMax = 0;
  float m_fScaleCur = 0;
  float m_fScaleSpeed = 0;
  bool m_bZoomIn = false;
  float m_fTexelOffsetX = 0;
  float m_fTexelOffsetY = 0;
  std::array<GLuint, kTargetCount> m_txtFramebuffer{};
  std::array<GLuint, kTargetCount> m_txtRender{};
  GLuint m_txtFramebufferIO = 0;
  // The IO framebuffer's own texture, which makes it testable for completeness; the frame
  // texture replaces it as attachment on recorded frames and is never deleted by us.
  GLuint m_txtRenderIO = 0;
  bool m_bBackingWidth = false;
  bool m_bBackingHeight = false;
  std::array<GLuint, 4> m_vboIds{};  // 0 vertices, 1 indices, 2 noise points, 3 scratch lines

  // The program table: families of program names, a slot that holds no program is 0.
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

  // The view of the current call; empty for offscreen calls.
  std::shared_ptr<KOGLView> m_oglView;

  // Where the program prepared last keeps each uniform.
  GLint gls_texture = -1;
  GLint glu_projection = -1;
  GLint glu_modelView = -1;
  GLint glu_scacleFac = -1;
  GLint glu_tx = -1;
  GLint glu_ty = -1;
  GLint glu_lwidth = -1;
  GLint glu_time = -1;
  std::array<GLint, 2> gls_texMsk{-1, -1};
  GLint glu_msk1 = -1;
  std::array<GLint, 1> gls_texCurv{-1};
  GLint glu_bri = -1;
  GLint glu_con = -1;
  GLint glu_hue = -1;
  GLint glu_sat = -1;
  GLint glu_sat2 = -1;
  GLint glu_vignetteAlpha = -1;
  GLint glu_texelOffsetX = -1;
  GLint glu_texelOffsetY = -1;
  GLint glu_curWeight = -1;
  GLint glu_lastWeight = -1;
  GLint glu_blendAlpha = -1;
  GLint glu_tiltCen = -1;
  GLint glu_tiltRad = -1;
  GLint glu_tiltRadGrad = -1;
  GLint glu_aspect = -1;
  GLint glu_rect = -1;

  std::atomic<bool> m_bChangeFilter{false};  // block mosaic: draw new picks
  std::atomic<float> m_fTime{0.0f};          // transition time 0 to 1
  std::array<float, 64> m_particleData{};    // CPU copy of buffer 2: 8 points of 8 floats
  std::array<float, 56> m_linesData{};       // CPU copy of buffer 3: 8 vertices of 7 floats
  std::weak_ptr<KOGLRenderDelegate> m_delegate;

  // Per-frame settings, written from the main thread and the rendering thread.
  std::atomic<float> m_shScacleFac{1.0f};  // zoom, 1 = none
  std::atomic<bool> m_bShScacleFac{true};  // while set, the colour passes upload the zoom
  std::atomic<bool> m_bFlipView{false};
  std::atomic<bool> m_bRecording{false};
  std::atomic<bool> m_bAndOffsetRender{false};
  // The live filter parameters; owned by the render control, which outlives our use of it.
  KRenderParamControl* m_KRenderParamControl = nullptr;
  std::atomic<bool> m_bAddSimpleBlock{false};
  std::atomic<bool> m_bForPreview{false};
  std::atomic<bool> m_bGetScreenSnap{false};
  std::atomic<bool> m_backForWindow{false};
  std::atomic<bool> m_bRenderNormalMovieEffect{false};

 private:
  void buildPrograms();
  void setupVBOs();
  void loadNoiseTex();
  void loadVignetteTex();
  void createTxtfbo();
  void createIOTexFbo();
  void deleteTargets();
  void deleteIOTexFbo();
  // The divisor of the target bind for the current idiom, m_bForPreview and backing width.
  float targetDivisor(float scaleFac) const;

  // The context current at creation: GL names mean something only there.
  const gl::Context* m_glContext = nullptr;
  bool m_bHasGPUResources = false;
};
