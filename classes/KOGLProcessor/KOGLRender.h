#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "KOGLBlockMosaicState.h"
#include "KOGLFrameIO.h"
#include "KOGLFrameRequest.h"
#include "KOGLProgramTable.h"
#include "KOGLRenderTargetPool.h"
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

// Where the film overlay and the block mosaic get their chances: one fresh, uniformly drawn
// 32-bit value per call. The renderer's own is the system's generator (arc4random); tests put in
// a script, since every draw happens in a fixed order.
using KRandomSource = std::function<uint32_t()>;
uint32_t KSystemRandom();

// The filter engine's renderer. A frame flows from the camera texture (KOGLFrameIO) through one
// pass into a target of the pool (KOGLRenderTargetPool) or the view, and on the recording road
// back into the frame texture. Each pass is a file of its own (KOGLRender<Pass>.cpp) and draws
// with programs of the table (KOGLProgramTable), whose locations were looked up once.
//
// It owns no GL context, thread or lock: it is made, used and destroyed on the thread where its
// owner's context is current, and every GL call runs there. The per-frame settings that other
// threads write are atomics; everything else belongs to the rendering thread.
//
// The fields keep the names the engine has always given them, public because the owner and the
// tests read several of them. GL names are 0 for none; uniform locations are -1 when the program
// prepared last does not read that uniform (uploading to -1 does nothing).
class KOGLRender {
 public:
  static constexpr int kTargetCount = KOGLRenderTargetPool::kCount;

  // Builds the program table, the four buffers and the overlay textures. Needs the owner's
  // context current. The targets come with the first updateBackingSize().
  KOGLRender();
  // Deletes the GL objects (destroyGPUResource) when the creating context is current on this
  // thread; otherwise logs and leaves them to that context.
  ~KOGLRender();
  KOGLRender(const KOGLRender&) = delete;
  KOGLRender& operator=(const KOGLRender&) = delete;

  // ---- the frame (KOGLRenderFrame.cpp) ----

  // Draws one frame: the pass framePassFor() chooses, into target 6 while recording (then written
  // back into the frame texture, with the film overlay of filter 3, and copied to the view), else
  // into the view. A pending snapshot request is answered through the delegate once a recorded
  // frame is in the view. The fields m_oglView, m_texture, m_bRecording, m_bForPreview,
  // m_bAddSimpleBlock and m_bAndOffsetRender afterwards tell the frame as drawn. The caller
  // presents the view. Needs the owner's context current and a backing size set.
  void renderFrame(const KOGLFrameRequest& request);
  // The request the road fields (m_bRecording, m_bForPreview, m_bAddSimpleBlock,
  // m_bAndOffsetRender) and the parameter control's Mode index make for this view and texture.
  KOGLFrameRequest frameRequest(std::shared_ptr<KOGLView> view, GLuint texture, int filterIndex) const;
  // The frame of frameRequest(), for owners that set the road fields one by one.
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

  // Binds the final target of a pass: target 5 while m_bAddSimpleBlock is set (the lens grid
  // draws from it), else target 6 while recording, else the view (cleared).
  void bindFinalFBO();
  // Copies the frame texture into the view, neither zoomed nor mirrored again.
  void renderToScreen();
  // Writes target 6 into the frame texture (re-specified at the backing size, so a smaller
  // target is stretched) through the IO framebuffer, which stays bound for the film overlay. A
  // frame uploadCameraFrame has just given that size keeps its storage, and a target 6 of that
  // size is copied into it without a draw.
  void renderToSurfaceIO();

  // ---- camera frames in and out ----
  //
  // As KOGLFrameIO::upload and KOGLFrameIO::read, which also tell how camera rows stand on the
  // whole road (upright for the writer, upside down in a view's layer).

  bool uploadCameraFrame(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow);
  // Leaves the IO framebuffer bound. False before the first backing size.
  bool readFrameTexture(GLuint texture, uint8_t* bgra, int width, int height, int bytesPerRow);

  // ---- set-up and targets (KOGLRender.cpp) ----

  // Stores a new backing (video frame) size in pixels. A changed width sets m_bBackingWidth, a
  // changed height m_bBackingHeight (exact comparison); when either changed, the seven targets
  // and the IO framebuffer are made anew at that size. The same size changes nothing, flags
  // included.
  void updateBackingSize(float width, float height);
  // Binds target `index` (0 to 6) as the draw target, cleared, at the backing size divided by the
  // divisor (whole pixels, truncated), and sets the viewport to it. The divisor is the scale on
  // the tablet; on the phone it halves 1280- and 1920-wide video (and previews of any other
  // width), and quarters previews of those two widths. An index out of range does nothing.
  void bindFrameBufferAtIndex(int index, float scaleFac);
  // Target `index` at the backing size / scale, without idiom divisor and without a clear.
  void bindFrameBufferNoClearAtIndex(int index, float scaleFac);
  // Draws the 36 indices of the bound index buffer as triangles.
  void drawElements();
  // Blur tap offsets for targets of backing size / f: 1 / (size / f), then 1/6 larger.
  void updateBlurOffset(float f);
  // Deletes everything the renderer made, in this order: the IO framebuffer and its texture (and
  // the framebuffer of frame uploads), the targets, the buffers, the programs, the overlay
  // textures. Needs the creating context current (see the destructor); a second call does
  // nothing. The owner calls it on the rendering thread when it wants the GL objects gone at a
  // known point.
  void destroyGPUResource();

  // ---- preparing a program for a draw (KOGLRenderPrograms.cpp) ----

  // s_texture, the two vertex arrays from buffer 0 (position at attribute 0, texture coordinate
  // at attribute 1), buffer 1 as index buffer, the program current; it gives the program's
  // locations, which the binders copy into the location fields of their uniform set. Program 0
  // (a program that failed to build) makes no program current and gives -1 everywhere.
  const KOGLProgramLocations& getBasicParam(GLuint program);
  void useProgram(GLuint program);
  void useProgTransform(GLuint program);
  void useProgBlur(GLuint program);
  void useProgFusionStep(GLuint program);
  void useProgDistort(GLuint program);
  // Identity matrices into u_projection and u_modelview of the program prepared last.
  void setDefaultVexMat();
  // u_projection the identity; u_modelview the identity scaled by the zoom and, when
  // m_bFlipView is set, by -1 along y. Column-major, not transposed, into the current program.
  void setFlipAndZoom();

  // ---- the passes, for callers outside a frame: each draws the frame the fields tell ----

  // The plain picture (KOGLRenderPlain.cpp): `texture` unfiltered, zoomed and mirrored, into the
  // final target; then the lens grid when m_bAddSimpleBlock is set.
  void zoomTexture(GLuint texture);

  // The colour pass (KOGLRenderColor.cpp): the frame texture through kCommon with the live
  // filter parameters: each flagged value is uploaded and its flag cleared, a value whose flag is
  // clear keeps its earlier upload in the program; brightness, time, zoom, matrices and both
  // textures go up on every pass. Then the lens grid when m_bAddSimpleBlock is set.
  void renderMovieEffect();
  // Fills m_matHue with the hue rotation of `degrees` (clamped to -180..180), column-major.
  void doHueWithValue(float degrees);

  // The lens grids (KOGLRenderLens.cpp): `texture` (target 5's) as the grid of the Mode index
  // into target 6 while recording, else into the view: mode 1 and mode 3 have programs of their
  // own, the others share kSimpleBlock with their cells (a 1x1 copy without lines for modes
  // without cells).
  void renderLenseModeWithTexture(GLuint texture);
  void renderSimpleBlock1WithTexture(GLuint texture);
  void renderSimpleBlock3WithTexture(GLuint texture);
  void renderFixedSimpleBlocksWithTexture(GLuint texture);
  // Width of the grid lines, in texture coordinates, for the idiom and m_bForPreview.
  float lensLineWidth() const;

  // Filter 1 and the blur (KOGLRenderDream.cpp). The blur: `texture` n times, each time along x
  // into target 0 and along y into target 1, on targets 160 (n below 5) or 80 (n of 5 and more)
  // pixels wide on the tablet; returns target 1's texture. n below 1 returns it at once. The
  // Dream: a glow, the picture overlaid by its blurred copy through the tone curve.
  GLuint renderBlurLoops(int n, GLuint texture);
  void renderDream();
  // Filter 6 (KOGLRenderRedAndBlack.cpp): gray tones over a blurred copy.
  void renderRedAndBlack2();
  // Filter 3 (KOGLRenderSakura.cpp): the Sakura tone. Into target 5 at half size under a lens
  // grid, else target 6 while recording, else the view.
  void renderSakura();

  // The film overlay of filter 3 (KOGLRenderFilmOverlay.cpp), over whatever framebuffer is
  // bound, with its viewport: a pulsing vignette, then on some frames noise specks and scratch
  // lines. Blending is on for these draws alone; drawNoise switches it off again, so no later
  // pass depends on the alpha of what it draws.
  void drawVignette();
  void drawNoise();
  // The random data of the specks and scratches, into m_particleData and m_linesData and their
  // buffers; the draws from the random source in their fixed order.
  void genNoiseData();
  void genRandomLinesData();
  // Prepare the point and line programs over buffers 2 and 3, their attribute arrays enabled;
  // the draws disable them again.
  void useNoiseProg();
  void useRandomLinesProg();

  // The block mosaic of Mode index -1 while recording (KOGLRenderBlocks.cpp, the phases;
  // KOGLRenderBlockLayouts.cpp, the pictures), always into target 6 at the full backing size.
  void renderRandomBlockFilters();
  // The full frame through the full-frame pick.
  void renderMultiBlocks0();
  // The current block layout, drawing a new one first when m_bChangeFilter is set.
  void renderMultiBlocks();
  void renderMultiBlocks1();
  void renderMultiBlocks2();
  void renderMultiBlocks3();
  void renderMultiBlocks4();
  void renderMultiBlocks5();
  // The central 1/columns x 1/rows of the frame (zoomed and mirrored like the plain picture)
  // into target `index`, which takes the crop's size.
  void genRawBlockWithRow(int rows, int columns, int index);
  void genRawBlockWithRect(float x, float y, float width, float height, int index);
  // `texture` through kCommon with the current filter's flagged values into the bound target and
  // viewport, without zoom or mirror (or mirrored top to bottom with `mirrored`).
  void renderBaseMovieEffectWithTexture(GLuint texture, bool mirrored = false);
  // A Filter index for a block: from 3 to count - 3 of the filter list, one draw from the random
  // source. A list of 5 filters or fewer has nothing to pick from: filter 0, and no draw.
  int randomBlockFilterIndex();
  // A recording that ran the mosaic has ended: the transition time it may have left half-way
  // goes back to 1, so no later picture of Mode index 0 stays faded; the mosaic's own state is
  // kept for the next recording. The frame entry calls it for every frame drawn outside
  // recording; an owner may call it when it stops a recording.
  void endBlockMosaicRecording();

 private:
  // The units that own GL objects; the names below refer into them, so they come first.
  KOGLProgramTable m_programTable;
  KOGLRenderTargetPool m_targetPool;
  KOGLFrameIO m_frameIO;

 public:
  // ---- state ----

  float m_fBackingWidth = 0;
  float m_fBackingHeight = 0;
  std::array<float, 16> m_matHue{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<GLuint, 4> m_texNoise{};     // 0 to 2 loaded, 3 stays 0
  std::array<GLuint, 4> m_texVignette{};  // 0 loaded, the others stay 0
  GLuint m_texture = 0;                   // the frame texture of the current call; not owned
  // The pulsing vignette. Its first maximum is the smallest one it ever draws: from 0, the
  // first turn would put the scale at 0 and show one frame without vignette.
  float m_fScaleMax = 1.01f;
  float m_fScaleCur = 0;
  float m_fScaleSpeed = 0;
  bool m_bZoomIn = false;
  float m_fTexelOffsetX = 0;
  float m_fTexelOffsetY = 0;
  // The targets of the pool.
  const std::array<GLuint, kTargetCount>& m_txtFramebuffer = m_targetPool.m_txtFramebuffer;
  const std::array<GLuint, kTargetCount>& m_txtRender = m_targetPool.m_txtRender;
  // The IO framebuffer and its own texture, which makes it testable for completeness; the frame
  // texture replaces it as attachment on recorded frames and is never deleted by us.
  const GLuint& m_txtFramebufferIO = m_frameIO.m_txtFramebufferIO;
  const GLuint& m_txtRenderIO = m_frameIO.m_txtRenderIO;
  bool m_bBackingWidth = false;
  bool m_bBackingHeight = false;
  std::array<GLuint, 4> m_vboIds{};  // 0 vertices, 1 indices, 2 noise points, 3 scratch lines

  // The program families of the table; a slot that holds no program is 0.
  const std::array<GLuint, 10>& m_programs = m_programTable.m_programs;
  const std::array<GLuint, 3>& m_progTransform = m_programTable.m_progTransform;
  const std::array<GLuint, 5>& m_progColor = m_programTable.m_progColor;
  const std::array<GLuint, 9>& m_progBlend = m_programTable.m_progBlend;
  const std::array<GLuint, 5>& m_progFusionStep = m_programTable.m_progFusionStep;
  const std::array<GLuint, 5>& m_progBlur = m_programTable.m_progBlur;
  const std::array<GLuint, 3>& m_progSketch = m_programTable.m_progSketch;
  const std::array<GLuint, 6>& m_progTexture = m_programTable.m_progTexture;
  const std::array<GLuint, 6>& m_progDistort = m_programTable.m_progDistort;
  const std::array<GLuint, 1>& m_progFusion = m_programTable.m_progFusion;
  const std::array<GLuint, 4>& m_progLayer = m_programTable.m_progLayer;
  const std::array<GLuint, 1>& m_progAction = m_programTable.m_progAction;
  const std::array<GLuint, 1>& m_progBasic = m_programTable.m_progBasic;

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
  // Of the point and line programs.
  GLint gls_pointTexture = -1;
  GLint gla_pointPosition = -1;
  GLint gla_pointColor = -1;
  GLint gla_pointSize = -1;
  GLint gla_linePosition = -1;
  GLint gla_lineColor = -1;

  std::atomic<bool> m_bChangeFilter{false};  // block mosaic: draw new picks
  std::atomic<float> m_fTime{0.0f};          // transition time 0 to 1
  std::array<float, 64> m_particleData{};    // CPU copy of buffer 2: 8 points of 8 floats
  std::array<float, 56> m_linesData{};       // CPU copy of buffer 3: 8 vertices of 7 floats
  std::weak_ptr<KOGLRenderDelegate> m_delegate;
  // The film overlay's and the block mosaic's chances; rendering thread only.
  KRandomSource m_randomSource = KSystemRandom;

  // Per-frame settings, written from the main thread and the rendering thread. The road of one
  // call (m_bRecording, m_bAndOffsetRender, m_bAddSimpleBlock, m_bForPreview) is what a
  // KOGLFrameRequest carries; the others outlive a frame.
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
  // The frame the road fields and the parameter control tell, for the passes called by name.
  KOGLFrame currentFrame() const;
  int currentModeIndex() const;
  void publish(const KOGLFrame& frame, std::shared_ptr<KOGLView> view);
  void runPass(FramePass pass, const KOGLFrame& frame);
  void finishFrame(const KOGLFrame& frame);
  void drawFilmOverlay();
  void answerSnapshotRequest();

  // The passes as the frame entry runs them, on the frame it resolved.
  // Under a lens grid target 5 is bound at `lensGridScale`, otherwise the recording target or the view.
  void bindFinalTarget(const KOGLFrame& frame, float lensGridScale = 1.0f);
  void bindTarget(int index, float scaleFac, bool forPreview);
  void drawPlainPicture(GLuint texture, const KOGLFrame& frame);
  // The plain picture as a copy where it is one; false, with nothing drawn, where it is not.
  bool copyPlainPicture(GLuint texture, const KOGLFrame& frame);
  // Whether the frame texture, neither zoomed nor mirrored, is copied as it lies into target
  // `index` of the frame's size; false, with nothing copied, where a copy is not the picture a
  // draw would give. Where the target could be bound it is left bound, with its texture on the
  // active unit.
  bool copyWholeFrameInto(GLuint texture, int index);
  void drawColourPass(const KOGLFrame& frame);
  // The colour values of kCommon whose flags are set, each flag taken; the brightness always
  // when `brightnessEveryPass`.
  void uploadColourValues(bool brightnessEveryPass);
  void drawLensGrid(GLuint texture, const KOGLFrame& frame);
  void drawSimpleBlock1(GLuint texture, const KOGLFrame& frame);
  void drawSimpleBlock3(GLuint texture, const KOGLFrame& frame);
  void drawFixedSimpleBlocks(GLuint texture, const KOGLFrame& frame);
  // The common start of the three grid draws: target, program, texture, line width.
  void beginLensDraw(GLuint program, GLuint texture, const KOGLFrame& frame);
  static float lensLineWidth(bool forPreview);
  GLuint blur(int n, GLuint texture, bool forPreview);
  // The texture unit 0 binding, sampler and offsets of one blur draw.
  void drawBlurStep(GLuint source, float offsetX, float offsetY);
  void drawDream(const KOGLFrame& frame);
  void drawRedAndBlack(const KOGLFrame& frame);
  void drawSakura(const KOGLFrame& frame);
  // The curve texture of the current filter on `unit` for the sampler at `location`, its flag
  // taken; texture 0 without parameters.
  void bindCurveTexture(int unit, GLint location);
  // The backing size into u_tx and u_ty of the current program when a flag says it changed.
  void uploadChangedBackingSize();

  // One frame of a change of the mosaic's phase.
  void renderBlockTransition(KBlockMosaicState& state);
  // The full frame, or the current block layout.
  void drawMosaicPhase(bool fullFrame);
  // The block layouts 1 to 5 (table in KOGLRenderBlockLayouts.cpp).
  void renderBlockLayout(int layout);
  // Loads `index` into the parameter control, when there is one.
  void setBlockFilterIndex(int index);
  // Disables the attribute arrays a point or line draw enabled.
  void disableArrays(std::initializer_list<GLint> locations);
  // One draw from m_randomSource, or from the system's generator when it holds none.
  uint32_t nextRandom();

  void setupVBOs();
  void loadNoiseTex();
  void loadVignetteTex();
  void createTxtfbo();
  void createIOTexFbo();
  // The divisor of the target bind for the current idiom, the preview flag and backing width.
  float targetDivisor(float scaleFac, bool forPreview) const;

  // Set while a recording runs the block mosaic (endBlockMosaicRecording).
  bool m_bBlockMosaicRecorded = false;

  // The context current at creation: GL names mean something only there.
  const gl::Context* m_glContext = nullptr;
  bool m_bHasGPUResources = false;
};
