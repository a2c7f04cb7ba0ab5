#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KRenderParamSource.h"
#include "platform/gl/Pixels.h"

namespace gl {
class Context;
}

class KOGLView;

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

  // Deletes everything the renderer made, in this order: the IO framebuffer and its texture (and
  // the framebuffer of frame uploads), the targets, the buffers, the programs, the overlay
  // textures. Needs the creating context current (see the destructor); a second call does
  // nothing. The owner calls it on the rendering thread when it wants the GL objects gone at a
  // known point.
  void destroyGPUResource();

  // ---- camera frames in and out ----
  //
  // Orientation, decided here for the whole road. A camera frame is BGRA with its top row first
  // in memory. It is uploaded as it lies: memory row 0 becomes texture row 0 (t = 0), which the
  // quad puts at the bottom of every viewport, so in GL's own terms the picture stands upside
  // down, and every pass keeps it so (m_bFlipView mirrors it top to bottom about the centre, as
  // it would any picture). Reading back returns GL row 0 first into memory row 0: the frame the
  // writer gets, like the last-frame snapshot read from the view, is top row first and upright,
  // and nothing on the road flips it. A view's layer shows GL's top row at the top
  // (gl::ViewSurface::frontImage), which is the picture's bottom row: the camera screen turns
  // its views' layers upside down, and that one flip makes the preview upright. Whatever shows a
  // view's picture on its own (render-still, a screenshot of the view alone) applies the same
  // flip, and only that one.

  // Uploads a camera frame into `texture` (made by the caller; any earlier content is replaced)
  // at width x height, with LINEAR filtering and CLAMP_TO_EDGE, and makes every pixel's alpha
  // 255 whatever the buffer held there (an XRGB camera leaves it undefined, and once the film
  // overlay has switched blending on, a transparent frame would vanish from the plain picture).
  // Rows are `bytesPerRow` apart, at least width * 4. False, with nothing uploaded, for a size
  // or row length that makes no picture.
  bool uploadCameraFrame(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow);
  // Reads `texture` (after a recorded frame: the frame texture, holding the filtered picture and
  // the film overlay) into a BGRA buffer of width x height with rows `bytesPerRow` apart, top row
  // first as uploaded. Leaves the IO framebuffer bound. False, with the buffer untouched, when
  // the renderer has no backing size yet or the texture cannot be read.
  bool readFrameTexture(GLuint texture, uint8_t* bgra, int width, int height, int bytesPerRow);

  // ---- the frame: entry, dispatch and output ----

  // Draws one frame given as a GL texture. The Mode index comes from the parameter control
  // (read twice); the pass is chosen as framePassFor() says. A null view forces the recording
  // road. While recording, the result is written back into the frame texture, the film overlay
  // of filter 3 lands in it, the frame texture is copied to the view and a pending snapshot
  // request is answered through the delegate. The caller presents the view afterwards. Keeps the
  // view until the next call. Needs the owner's context current and a backing size set.
  void renderWithView(std::shared_ptr<KOGLView> view, GLuint texture, int filterIndex);

  // The passes of the frame entry.
  enum class FramePass {
    ZoomTexture,         // the plain picture, zoomed and mirrored
    MovieEffect,         // the colour pass
    Dream,               // filter 1
    Sakura,              // filter 3
    RedAndBlack2,        // filter 6
    RandomBlockFilters,  // the block mosaic of Mode index -1 while recording
  };
  // Mode index -1 outside a preview gives the mosaic while recording and the plain picture
  // otherwise, whatever the filter. Else filter 0 is the plain picture unless the curve editor
  // asks for its values (renderNormalMovieEffect), 1, 3 and 6 have passes of their own, and
  // every other index (negative ones and those past the list included) is the colour pass.
  static FramePass framePassFor(int filterIndex, int modeIndex, bool renderNormalMovieEffect, bool recording,
                                bool forPreview);

  // Draws `texture` unfiltered, zoomed and mirrored, into the final target; then the lens grid
  // when m_bAddSimpleBlock is set.
  void zoomTexture(GLuint texture);
  // Binds the final target of a pass: target 5 while m_bAddSimpleBlock is set (the lens grid
  // draws from it), else target 6 while recording, else the view (cleared).
  void bindFinalFBO();
  // u_projection the identity; u_modelview the identity scaled by the zoom and, when
  // m_bFlipView is set, by -1 along y. Column-major, not transposed, into the current program.
  void setFlipAndZoom();
  // Copies the frame texture into the view, neither zoomed nor mirrored again.
  void renderToScreen();
  // Writes target 6 into the frame texture (re-specified at the backing size, so a smaller
  // target is stretched) through the IO framebuffer, which stays bound for the film overlay.
  void renderToSurfaceIO();

  // ---- the colour pass ----

  // The frame texture through kCommon with the live filter parameters: each flagged value is
  // uploaded and its flag cleared, a value whose flag is clear keeps its earlier upload in the
  // program; brightness, time, zoom, matrices and both textures go up on every pass. Then the
  // lens grid when m_bAddSimpleBlock is set.
  void renderMovieEffect();
  // Fills m_matHue with the hue rotation of `degrees` (clamped to -180..180), column-major.
  void doHueWithValue(float degrees);

  // ---- lens grids ----

  // Draws `texture` (target 5's) as the lens grid of the current Mode index into target 6 while
  // recording, else into the view: mode 1 and mode 3 have programs of their own, the others
  // share kSimpleBlock with their cells (a 1x1 copy without lines for modes without cells).
  void renderLenseModeWithTexture(GLuint texture);
  void renderSimpleBlock1WithTexture(GLuint texture);
  void renderSimpleBlock3WithTexture(GLuint texture);
  void renderFixedSimpleBlocksWithTexture(GLuint texture);
  // Width of the grid lines, in texture coordinates, for the idiom and m_bForPreview.
  float lensLineWidth() const;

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
  // Without them every frame draws as Mode index 0 and the colour pass uploads no values.
  KRenderParamSource* m_KRenderParamControl = nullptr;
  std::atomic<bool> m_bAddSimpleBlock{false};
  std::atomic<bool> m_bForPreview{false};
  std::atomic<bool> m_bGetScreenSnap{false};
  std::atomic<bool> m_backForWindow{false};
  std::atomic<bool> m_bRenderNormalMovieEffect{false};

 private:
  // The passes of other filters and the block mosaic, drawn as the colour pass for now (the
  // mosaic as the plain picture into target 6), so every road of the frame entry ends where
  // it should.
  void renderDream();
  void renderSakura();
  void renderRedAndBlack2();
  void renderRandomBlockFilters();
  // The film overlay of filter 3, over whatever framebuffer is bound; empty for now.
  void drawVignette();
  void drawNoise();

  void runPass(FramePass pass);
  void finishFrame(int filterIndex);
  int currentModeIndex() const;
  // The common start of the three grid draws: target, program, texture, line width.
  void beginLensDraw(GLuint program, GLuint texture);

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

  // Where camera frames get their alpha made opaque; made at the first upload.
  GLuint m_frameUploadFBO = 0;
  // Whether frames can be uploaded as BGRA as they lie (GL_EXT_texture_format_BGRA8888).
  bool m_bBGRAFrameTextures = false;
  // Rows swapped to RGBA for uploads where BGRA frame textures are missing or not drawable.
  std::vector<uint8_t> m_frameScratch;

  // The context current at creation: GL names mean something only there.
  const gl::Context* m_glContext = nullptr;
  bool m_bHasGPUResources = false;
};
