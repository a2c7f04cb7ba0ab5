#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

// Where the film overlay and the block mosaic get their chances: one fresh, uniformly drawn
// 32-bit value per call. The renderer's own is the system's generator (arc4random); tests put in
// a script, since every draw happens in a fixed order.
using KRandomSource = std::function<uint32_t()>;
uint32_t KSystemRandom();

// The phase state of the block mosaic. It is kept for the whole run, by the process rather than
// by a renderer: a recording in Mode index -1 continues where the last one stopped. It belongs to
// the rendering thread; nothing else touches it.
struct KBlockMosaicState {
  static constexpr int kLayouts = 6;    // 0 is the full frame, 1 to 5 the block layouts
  static constexpr int kMaxBlocks = 6;  // layout 4: 3 columns by 2 rows

  bool bOddFrame = true;            // full-frame phase, else the multi-block phase
  bool bInBlockTransition = false;  // a change of phase is running
  int iBlockTransitionStep = 0;     // 0 to 8 of the running change
  int iFullFrameCount = 0;          // frames drawn in the current full-frame phase
  int iMultiBlockCount = 0;         // frames drawn in the current multi-block phase
  int iBlockLayout = 0;             // layout of the multi-block phase, 1 to 5 once drawn
  int iFullFramePick = 0;           // Filter index of the full-frame phase
  // Filter index of each block, per layout; each layout keeps its own.
  std::array<std::array<int, kMaxBlocks>, kLayouts> iBlockPicks{};

  bool operator==(const KBlockMosaicState&) const = default;

  // The one state of the process, made on first use and never destroyed.
  static KBlockMosaicState& shared();
  // Back to the state of a fresh start (for tests).
  static void reset();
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
  // or row length that makes no picture. The storage it gives the texture is drawable, so the
  // next write-back of a recorded frame at that size draws into it as it is (the texture must not
  // be re-specified by anyone else in between).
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
  // target is stretched) through the IO framebuffer, which stays bound for the film overlay. A
  // frame uploadCameraFrame has just given that size keeps its storage.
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

  // ---- effect modes and the film overlay ----

  // Blurs `texture` n times, each time along x into target 0 and along y into target 1, on
  // targets 160 (n below 5) or 80 (n of 5 and more) pixels wide on the tablet; returns target 1's
  // texture. n below 1 returns it at once, blurring nothing.
  GLuint renderBlurLoops(int n, GLuint texture);
  // Filter 1: a glow, the picture overlaid by its blurred copy through the tone curve.
  void renderDream();
  // Filter 3: the Sakura tone. Into target 5 at half size under a lens grid, else target 6 while
  // recording, else the view.
  void renderSakura();
  // Filter 6: gray tones over a blurred copy.
  void renderRedAndBlack2();
  // The film overlay of filter 3, over whatever framebuffer is bound, with its viewport: a
  // pulsing vignette, then on some frames noise specks and scratch lines. Blending is on for
  // these draws alone; drawNoise switches it off again, so no later pass depends on the alpha
  // of what it draws.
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

  // ---- the block mosaic of Mode index -1 while recording ----

  // One frame of the mosaic's phase machine (KBlockMosaicState), always into target 6 at the
  // full backing size.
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
  // Target `index` at the backing size / scale, without idiom divisor and without a clear.
  void bindFrameBufferNoClearAtIndex(int index, float scaleFac);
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

  // ---- state, in the order the engine has always kept it ----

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
  // The block layouts 1 to 5 (table in KOGLRenderBlocks.cpp).
  void renderBlockLayout(int layout);
  // Loads `index` into the parameter control, when there is one.
  void setBlockFilterIndex(int index);
  // The texture unit 0 binding, sampler and offsets of one blur draw.
  void drawBlurStep(GLuint source, float offsetX, float offsetY);
  // Disables the attribute arrays a point or line draw enabled.
  void disableArrays(std::initializer_list<GLint> locations);
  // One draw from m_randomSource, or from the system's generator when it holds none.
  uint32_t nextRandom();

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

  // Set while a recording runs the block mosaic (endBlockMosaicRecording).
  bool m_bBlockMosaicRecorded = false;

  // The frame texture uploadCameraFrame has just given drawable storage of this size; taken by
  // the next write-back (renderToSurfaceIO), which then needs no storage of its own.
  struct DrawableFrame {
    GLuint texture = 0;
    GLsizei width = 0, height = 0;
  };
  DrawableFrame m_drawableFrame;

  // Where camera frames get their alpha made opaque; made at the first upload.
  GLuint m_frameUploadFBO = 0;
  // Whether frames can be uploaded as BGRA as they lie (GL_EXT_texture_format_BGRA8888).
  bool m_bBGRAFrameTextures = false;
  // Whether recorded frames can be read back as BGRA as they are (GL_EXT_read_format_bgra).
  bool m_bBGRAReadback = false;
  // Rows swapped to RGBA for uploads where BGRA frame textures are missing or not drawable.
  std::vector<uint8_t> m_frameScratch;

  // The context current at creation: GL names mean something only there.
  const gl::Context* m_glContext = nullptr;
  bool m_bHasGPUResources = false;
};
