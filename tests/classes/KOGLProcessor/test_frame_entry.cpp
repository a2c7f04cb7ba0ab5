// The frame entry: which pass draws, where the picture goes (view, target 6, the frame texture),
// the snapshot request, zoom and mirror, and how camera rows stand in every picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_frame_support.h"

namespace {

using frametest::FrameTest;
using Pass = KOGLRender::FramePass;

const char* passName(Pass pass) {
  switch (pass) {
    case Pass::ZoomTexture:
      return "plain picture";
    case Pass::MovieEffect:
      return "colour pass";
    case Pass::Dream:
      return "dream";
    case Pass::Sakura:
      return "sakura";
    case Pass::RedAndBlack2:
      return "red and black";
    case Pass::RandomBlockFilters:
      return "block mosaic";
  }
  return "?";
}

TEST(FramePass, FollowsFilterIndexEditorFlagModeAndRecording) {
  struct Row {
    int filter;
    bool editor;  // m_bRenderNormalMovieEffect: the curve editor is open
    int mode;
    bool recording;
    bool preview;
    Pass pass;
  } rows[] = {
      // Filter 0 is the plain picture unless the editor shows its values.
      {0, false, 0, false, false, Pass::ZoomTexture},
      {0, false, 2, true, false, Pass::ZoomTexture},
      {0, true, 0, false, false, Pass::MovieEffect},
      {0, true, 6, true, false, Pass::MovieEffect},
      // Three filters have passes of their own, whatever the flags.
      {1, false, 0, false, false, Pass::Dream},
      {1, true, 4, true, false, Pass::Dream},
      {3, false, 0, true, false, Pass::Sakura},
      {6, false, 7, false, true, Pass::RedAndBlack2},
      // Every other index, past the list and negative ones included, is the colour pass.
      {2, false, 0, false, false, Pass::MovieEffect},
      {4, true, 1, true, false, Pass::MovieEffect},
      {5, false, 3, false, true, Pass::MovieEffect},
      {7, false, 0, true, false, Pass::MovieEffect},
      {8, false, 5, false, false, Pass::MovieEffect},
      {9, false, 0, false, false, Pass::MovieEffect},
      {100, false, 2, false, false, Pass::MovieEffect},
      {-1, false, 0, false, false, Pass::MovieEffect},
      // Mode -1 outside a preview: the plain picture, or the mosaic while recording, whatever
      // the filter.
      {2, false, -1, false, false, Pass::ZoomTexture},
      {3, true, -1, false, false, Pass::ZoomTexture},
      {0, true, -1, false, false, Pass::ZoomTexture},
      {1, false, -1, true, false, Pass::RandomBlockFilters},
      {0, false, -1, true, false, Pass::RandomBlockFilters},
      {6, true, -1, true, false, Pass::RandomBlockFilters},
      // In a preview, mode -1 draws the filter like any other mode.
      {2, false, -1, false, true, Pass::MovieEffect},
      {3, false, -1, true, true, Pass::Sakura},
      {0, false, -1, true, true, Pass::ZoomTexture},
      {0, true, -1, false, true, Pass::MovieEffect},
  };
  for (const Row& row : rows) {
    const Pass pass = KOGLRender::framePassFor(row.filter, row.mode, row.editor, row.recording, row.preview);
    EXPECT_EQ(pass, row.pass) << "filter " << row.filter << (row.editor ? ", editor open" : "") << ", mode " << row.mode
                              << (row.recording ? ", recording" : "") << (row.preview ? ", preview" : "") << ": "
                              << passName(pass) << " instead of " << passName(row.pass);
  }
}

// A picture with a small brightness lift, so that the colour pass shows against the plain copy.
class FrameEntry : public FrameTest {
 protected:
  static constexpr int kW = 32, kH = 16;
  void SetUp() override {
    FrameTest::SetUp();
    renderer().updateBackingSize(kW, kH);
    params.bri = kLift;
    picture = frametest::quadrantPicture(kW, kH);
    lifted = frametest::colourReference(picture, {.bri = kLift});
  }
  static constexpr float kLift = 0.2f;
  gl::Image picture, lifted;
};

TEST_F(FrameEntry, DrawsThePassOfTheDispatchIntoTheView) {
  KOGLRender& k = renderer();
  struct Case {
    const char* what;
    int filter;
    int mode;
    bool editor, lensFlag, preview;
    bool colour;         // the colour pass drew, else the plain picture
    bool lensFlagAfter;  // m_bAddSimpleBlock after the call
  } cases[] = {
      {"filter 0 is the plain picture", 0, 0, false, false, false, false, false},
      {"filter 0 with the editor open shows its values", 0, 0, true, false, false, true, false},
      {"filter 2 draws through the colour pass", 2, 0, false, false, false, true, false},
      {"mode 0 outside a preview drops the lens grid", 2, 0, false, true, false, true, false},
      {"mode -1 outside recording is the plain picture without a grid", 2, -1, false, true, false, false, false},
      {"mode -1 in a preview draws the filter, the grid of mode -1 a plain copy", 2, -1, false, true, true, true, true},
      {"mode 0 in a preview keeps the grid flag, a plain copy", 0, 0, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.mode = c.mode;
    k.m_bRenderNormalMovieEffect = c.editor;
    k.m_bAddSimpleBlock = c.lensFlag;
    k.m_bForPreview = c.preview;
    auto v = view(kW, kH, kW, kH);
    k.renderWithView(v, frame(picture), c.filter);
    EXPECT_FALSE(k.m_bRecording);
    EXPECT_EQ(k.m_bAddSimpleBlock.load(), c.lensFlagAfter);
    EXPECT_EQ(frametest::compareImages(readView(*v), c.colour ? lifted : picture, 1), "");
  }
}

// A frame asked for in one request draws what the same frame asked for through the road fields
// draws, with the request's Mode index whatever the parameter control holds, and leaves the
// fields telling the frame as drawn.
TEST_F(FrameEntry, ARequestDrawsWhatTheRoadFieldsDrawAndLeavesThemTellingIt) {
  KOGLRender& k = renderer();
  struct Case {
    const char* what;
    KOGLFrameRequest request;
    bool lensGridAfter;
  } cases[] = {
      {"a 2x2 grid of the colour pass", {.filterIndex = 2, .modeIndex = 6, .lensGrid = true}, true},
      {"mode 0 outside a preview has no grid", {.filterIndex = 2, .modeIndex = 0, .lensGrid = true}, false},
      {"a preview cell of filter 1 in mode 3",
       {.filterIndex = 1, .modeIndex = 3, .forPreview = true, .lensGrid = true},
       true},
      {"a recorded frame of filter 6 in mode 5",
       {.filterIndex = 6, .modeIndex = 5, .recording = true, .lensGrid = true},
       true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Through the fields, with the parameter control's Mode index.
    params.mode = c.request.modeIndex;
    k.m_bRecording = c.request.recording;
    k.m_bForPreview = c.request.forPreview;
    k.m_bAddSimpleBlock = c.request.lensGrid;
    auto byFields = view(kW, kH, kW, kH);
    const GLuint fieldsFrame = frame(picture);
    k.renderWithView(byFields, fieldsFrame, c.request.filterIndex);
    const gl::Image wanted = readView(*byFields);
    const gl::Image wantedFrame = readTexture(fieldsFrame, kW, kH);

    // In one request, the fields set otherwise.
    params.mode = 0;
    k.m_bRecording = !c.request.recording;
    k.m_bForPreview = !c.request.forPreview;
    k.m_bAddSimpleBlock = !c.request.lensGrid;
    c.request.view = view(kW, kH, kW, kH);
    c.request.texture = frame(picture);
    k.renderFrame(c.request);
    EXPECT_EQ(frametest::compareImages(readView(*c.request.view), wanted, 0), "");
    EXPECT_EQ(frametest::compareImages(readTexture(c.request.texture, kW, kH), wantedFrame, 0), "");
    EXPECT_EQ(k.m_oglView, c.request.view);
    EXPECT_EQ(k.m_texture, c.request.texture);
    EXPECT_EQ(k.m_bRecording, c.request.recording);
    EXPECT_EQ(k.m_bForPreview, c.request.forPreview);
    EXPECT_EQ(k.m_bAddSimpleBlock, c.lensGridAfter);
  }
}

TEST_F(FrameEntry, WithoutAViewTakesTheRecordingRoadAndKeepsTheSnapshotRequest) {
  KOGLRender& k = renderer();
  struct Counter : KOGLRenderDelegate {
    void didGetImage(const std::shared_ptr<gl::Image>&) override { ++calls; }
    int calls = 0;
  };
  auto delegate = std::make_shared<Counter>();
  k.m_delegate = delegate;
  k.m_bGetScreenSnap = true;
  const GLuint texture = frame(picture);
  k.renderWithView(nullptr, texture, 2);

  EXPECT_TRUE(k.m_bRecording) << "a call without a view records";
  EXPECT_EQ(k.m_oglView, nullptr);
  EXPECT_EQ(delegate->calls, 0) << "no view, no snapshot";
  EXPECT_TRUE(k.m_bGetScreenSnap) << "the request waits for a recorded frame drawn into a view";
  // The filtered picture is in the frame texture, read back as the writer gets it.
  std::vector<uint8_t> bgra(kW * kH * 4);
  ASSERT_TRUE(k.readFrameTexture(texture, bgra.data(), kW, kH, kW * 4));
  gl::Image written(kW, kH);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    written.pixels[i] = bgra[i + 2];
    written.pixels[i + 1] = bgra[i + 1];
    written.pixels[i + 2] = bgra[i];
    written.pixels[i + 3] = bgra[i + 3];
  }
  EXPECT_EQ(frametest::compareImages(written, lifted, 1), "");

  // It stays on the recording road until its owner says otherwise.
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(picture), 2);
  EXPECT_TRUE(k.m_bRecording);
  EXPECT_EQ(delegate->calls, 1);
}

TEST_F(FrameEntry, RecordedFrameIsTarget6StretchedAndTheViewShowsIt) {
  // On the phone 1280-wide video renders at half size into target 6; the write-back stretches
  // it over the whole frame texture, and the view copies the frame texture as it is.
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  KOGLRender& k = renderer();
  k.updateBackingSize(1280, 720);
  const gl::Image big = frametest::quadrantPicture(1280, 720);
  const GLuint texture = frame(big);
  auto v = view(1280, 720, 1280, 720);
  k.m_bRecording = true;
  k.renderWithView(v, texture, 2);

  const gl::Image target6 = readTexture(k.m_txtRender[6], 640, 360);
  gl::Image stretched(1280, 720);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const glm::ivec4 p =
          testsupport::toBytes(testsupport::sampleLinear(target6, testsupport::pixelCentre(x, y, 1280, 720)));
      for (int i = 0; i < 4; ++i) stretched.at(x, y)[i] = static_cast<uint8_t>(p[i]);
    }
  }
  const gl::Image frameTexture = readTexture(texture, 1280, 720);
  EXPECT_EQ(frametest::compareImages(frameTexture, stretched, 1), "");
  EXPECT_EQ(frametest::compareImages(readView(*v), frameTexture, 0), "");
  // And target 6 is the filtered picture at half size: a pixel there covers 2x2 of the frame.
  const glm::vec4 centre = testsupport::texel(target6, 320, 180);
  const glm::vec4 want = frametest::colourPass(testsupport::sampleLinear(big, {641.0f / 1280, 361.0f / 720}),
                                               {.bri = kLift}, frametest::identityCurve());
  EXPECT_NEAR(centre.r, want.r, 1.5f / 255);
  EXPECT_NEAR(centre.g, want.g, 1.5f / 255);
}

TEST_F(FrameEntry, AnswersEachSnapshotRequestOnceWhileTheViewHoldsTheFrame) {
  KOGLRender& k = renderer();
  auto v = view(kW, kH, kW, kH);
  struct Reader : KOGLRenderDelegate {
    void didGetImage(const std::shared_ptr<gl::Image>& image) override {
      ++calls;
      EXPECT_EQ(image, nullptr);
      // The delegate reads the view's framebuffer itself, which still holds the frame.
      GLint bound = 0;
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
      EXPECT_EQ(static_cast<GLuint>(bound), view->m_viewFramebuffer());
      pixels = gl::readPixelsRGBA(0, 0, view->m_viewWidth(), view->m_viewHeight());
    }
    std::shared_ptr<KOGLView> view;
    int calls = 0;
    gl::Image pixels;
  };
  auto reader = std::make_shared<Reader>();
  reader->view = v;
  k.m_delegate = reader;
  const GLuint texture = frame(picture);

  // Not recording: the request waits.
  k.m_bGetScreenSnap = true;
  k.renderWithView(v, texture, 2);
  EXPECT_EQ(reader->calls, 0);
  EXPECT_TRUE(k.m_bGetScreenSnap);

  // The next recorded frame answers it, once.
  k.m_bRecording = true;
  k.renderWithView(v, frame(picture), 2);
  EXPECT_EQ(reader->calls, 1);
  EXPECT_FALSE(k.m_bGetScreenSnap);
  EXPECT_EQ(frametest::compareImages(reader->pixels, lifted, 1), "");
  k.renderWithView(v, frame(picture), 2);
  EXPECT_EQ(reader->calls, 1) << "no request, no call";

  // A new request, a new call.
  k.m_bGetScreenSnap = true;
  k.renderWithView(v, frame(picture), 0);
  EXPECT_EQ(reader->calls, 2);

  // Without a delegate the request is dropped all the same.
  k.m_delegate.reset();
  k.m_bGetScreenSnap = true;
  k.renderWithView(v, frame(picture), 2);
  EXPECT_FALSE(k.m_bGetScreenSnap);
  EXPECT_EQ(reader->calls, 2);
}

TEST_F(FrameEntry, ZoomTwoWithFlipShowsTheCentralHalfMirroredTopToBottom) {
  KOGLRender& k = renderer();
  const int w = 64, h = 32;
  const gl::Image quadrants = frametest::quadrantPicture(w, h);
  k.updateBackingSize(w, h);
  k.m_shScacleFac = 2.0f;
  k.m_bFlipView = true;
  // The expected picture: view pixel (x, y) samples the frame at s = 1/2 + X/4, t = 1/2 - Y/4,
  // with X and Y the pixel's clip coordinates; the frame's rows stand as uploaded (top at t = 0).
  gl::Image plain(w, h), coloured(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const glm::vec2 clip = testsupport::pixelCentre(x, y, w, h) * 2.0f - 1.0f;
      const glm::vec4 source = testsupport::sampleLinear(quadrants, {0.5f + clip.x / 4, 0.5f - clip.y / 4});
      const glm::ivec4 a = testsupport::toBytes(source);
      const glm::ivec4 b =
          testsupport::toBytes(frametest::colourPass(source, {.bri = kLift}, frametest::identityCurve()));
      for (int i = 0; i < 4; ++i) {
        plain.at(x, y)[i] = static_cast<uint8_t>(a[i]);
        coloured.at(x, y)[i] = static_cast<uint8_t>(b[i]);
      }
    }
  }
  for (const int filter : {0, 2}) {
    SCOPED_TRACE(filter == 0 ? "plain picture" : "colour pass");
    auto v = view(w, h, w, h);
    k.renderWithView(v, frame(quadrants), filter);
    const gl::Image shown = readView(*v);
    EXPECT_EQ(frametest::compareImages(shown, filter == 0 ? plain : coloured, 1), "");
    // In words: GL's lowest row, where the upright frame has its top, now shows the bottom
    // quadrants; and the left edge shows a quarter of the way in, not the frame's edge.
    EXPECT_GE(shown.at(0, 0)[2], 170) << "the bottom-left quadrant";
    EXPECT_GE(shown.at(w - 1, 0)[2], 250) << "the bottom-right quadrant";
    EXPECT_LE(shown.at(0, h - 1)[2], 60) << "the top-left quadrant (blue 0, lifted by the colour pass)";
  }
  EXPECT_NEAR(plain.at(0, 0)[0], 20 + 215 * 0.25, 3) << "red a quarter of the way in";
}

TEST_F(FrameEntry, CameraRowsComeBackUprightForTheWriterAndUpsideDownInTheLayer) {
  // One picture, one orientation rule: what the writer reads back and what a snapshot of the
  // view reads are the camera's rows in their own order; the layer's front image, top row of the
  // drawable first, is the picture upside down until the camera screen's layer flip turns it.
  KOGLRender& k = renderer();
  const int w = 12, h = 8;
  k.updateBackingSize(w, h);
  gl::Image rows(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rows.at(x, y);
      p[0] = static_cast<uint8_t>(10 * y);  // row number
      p[1] = static_cast<uint8_t>(10 * x);  // column number
      p[2] = y < 2 && x < 3 ? 255 : 0;      // a mark in the top left corner
      p[3] = 255;
    }
  }
  auto v = view(w, h, w, h);
  const GLuint texture = frame(rows);
  k.m_bRecording = true;
  k.renderWithView(v, texture, 0);

  std::vector<uint8_t> written(static_cast<size_t>(w) * h * 4 + 64);
  ASSERT_TRUE(k.readFrameTexture(texture, written.data(), w, h, w * 4 + 8));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* bgra = &written[static_cast<size_t>(y) * (w * 4 + 8) + static_cast<size_t>(x) * 4];
      const uint8_t* want = rows.at(x, y);
      ASSERT_EQ((std::vector<int>{bgra[2], bgra[1], bgra[0], bgra[3]}),
                (std::vector<int>{want[0], want[1], want[2], 255}))
          << "written frame at " << x << "," << y;
    }
  }
  EXPECT_EQ(frametest::compareImages(readView(*v), rows, 0), "") << "a snapshot of the view reads the rows in order";
  ASSERT_TRUE(v->presentRenderbuffer());
  EXPECT_EQ(frametest::compareImages(v->surface()->frontImage(), frametest::flippedRows(rows), 0), "")
      << "the layer holds the picture upside down";
}

TEST_F(FrameEntry, FramesAreOpaqueWhateverAlphaTheCameraLeft) {
  // Once the film overlay has drawn, blending stays on: a frame with alpha 0 would then vanish
  // from the plain picture. The upload makes every frame opaque.
  KOGLRender& k = renderer();
  const GLuint texture = frame(picture, uint8_t{0});
  EXPECT_EQ(frametest::compareImages(readTexture(texture, kW, kH), picture, 0), "");
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, texture, 0);
  EXPECT_EQ(frametest::compareImages(readView(*v), picture, 0), "");
  k.m_bRecording = true;
  k.renderWithView(v, frame(picture, uint8_t{7}), 0);
  EXPECT_EQ(frametest::compareImages(readView(*v), picture, 0), "");
}

TEST_F(FrameEntry, UploadRefusesBuffersThatMakeNoPicture) {
  KOGLRender& k = renderer();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  std::vector<uint8_t> bytes(64, 0);
  EXPECT_FALSE(k.uploadCameraFrame(texture, bytes.data(), 4, 4, 12)) << "rows shorter than the width";
  EXPECT_FALSE(k.uploadCameraFrame(texture, bytes.data(), 0, 4, 16));
  EXPECT_FALSE(k.uploadCameraFrame(texture, nullptr, 4, 4, 16));
  EXPECT_FALSE(k.uploadCameraFrame(0, bytes.data(), 4, 4, 16));
  EXPECT_FALSE(k.readFrameTexture(texture, bytes.data(), 4, 4, 8));
  glDeleteTextures(1, &texture);
}

}  // namespace
