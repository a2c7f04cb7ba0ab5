// Zoom and mirror through every pass of the frame entry: the view and, on the recording road, the
// frame texture show the central 1/zoom of the frame, mirrored top to bottom when the front
// camera asks for it, and zoomed once only.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "test_effect_references.h"
#include "test_mosaic_support.h"

namespace {

using effecttest::zoomedCoordinate;
using frametest::FrameTest;
using testsupport::sampleLinear;

struct ZoomCase {
  const char* pass;
  int filter;
  float zoom;
  bool mirrored;
};

// "Dream_Zoom1p5_Mirrored": a test name may hold letters, digits and underscores only.
std::string caseName(const ::testing::TestParamInfo<ZoomCase>& info) {
  const ZoomCase& c = info.param;
  std::string zoom = fmt::format("{}", c.zoom);
  for (char& ch : zoom) ch = ch == '.' ? 'p' : ch;
  return fmt::format("{}_Zoom{}{}", c.pass, zoom, c.mirrored ? "_Mirrored" : "");
}

void PrintTo(const ZoomCase& c, std::ostream* out) {
  *out << fmt::format("{} (filter {}), zoom {}{}", c.pass, c.filter, c.zoom, c.mirrored ? ", mirrored" : "");
}

class ZoomAndMirror : public FrameTest, public ::testing::WithParamInterface<ZoomCase> {
 protected:
  static constexpr int kW = 320, kH = 180;
  static constexpr float kLift = 0.2f;  // so the colour pass shows against the plain picture

  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    KOGLRender& k = renderer();
    k.updateBackingSize(kW, kH);
    params.bri = kLift;
    picture = frametest::quadrantPicture(kW, kH);
    // Filter 3's overlay stays out of the picture: a transparent vignette, and random draws of 0,
    // which bring neither specks nor scratches.
    vignette_ = k.m_texVignette[0];
    gl::Image clear(2, 2);
    k.m_texVignette[0] = makeTexture(clear);
    k.m_randomSource = random.source();
  }
  void TearDown() override {
    KOGLRender& k = renderer();
    k.m_texVignette[0] = vignette_;
    k.m_randomSource = KSystemRandom;
    FrameTest::TearDown();
  }

  // What the pass draws at viewport coordinate st: the frame, and the blurred copy the pass left
  // in target 1, sampled where the zoomed and mirrored quad puts them.
  glm::vec4 expected(const ZoomCase& c, glm::vec2 st, const gl::Image& blurred) const {
    const glm::vec2 at = zoomedCoordinate(st, c.zoom, c.mirrored);
    const glm::vec4 source = sampleLinear(picture, at);
    switch (c.filter) {
      case 0:
        return source;
      case 1:
        return effecttest::dream(source, sampleLinear(blurred, at));
      case 3:
        return effecttest::sakura(source, 1.0f);
      case 6:
        return effecttest::redAndBlack(source, sampleLinear(blurred, at));
      default:
        return frametest::colourPass(source, {.bri = kLift}, frametest::identityCurve());
    }
  }

  gl::Image reference(const ZoomCase& c) {
    // Filters 1 and 6 blur on targets 160 and 80 pixels wide.
    const int blurWidth = c.filter == 1 ? 160 : 80;
    const gl::Image blurred = readTexture(renderer().m_txtRender[1], blurWidth, blurWidth * kH / kW);
    return effecttest::drawn(kW, kH, [&](int, int, glm::vec2 st) { return expected(c, st, blurred); });
  }

  gl::Image picture;
  mosaictest::ScriptedRandom random;

 private:
  GLuint vignette_ = 0;
};

TEST_P(ZoomAndMirror, ShowTheCentreOfTheFrameOnceInTheViewAndTheRecordedFrame) {
  const ZoomCase& c = GetParam();
  KOGLRender& k = renderer();
  k.m_shScacleFac = c.zoom;
  k.m_bFlipView = c.mirrored;

  SCOPED_TRACE("the preview");
  auto v = view(kW, kH, kW, kH);
  k.renderWithView(v, frame(picture), c.filter);
  EXPECT_EQ(frametest::compareImages(readView(*v), reference(c), 2), "");

  SCOPED_TRACE("the recording road");
  k.m_bRecording = true;
  const GLuint recorded = frame(picture);
  k.renderWithView(v, recorded, c.filter);
  const gl::Image written = readTexture(recorded, kW, kH);
  EXPECT_EQ(frametest::compareImages(written, reference(c), 2), "") << "the recorded frame is zoomed";
  EXPECT_EQ(frametest::compareImages(readView(*v), written, 0), "") << "and the view shows it as it is";
}

INSTANTIATE_TEST_SUITE_P(Passes, ZoomAndMirror,
                         ::testing::Values(ZoomCase{"Plain", 0, 2.0f, true}, ZoomCase{"Plain", 0, 1.0f, true},
                                           ZoomCase{"Colour", 2, 2.0f, true}, ZoomCase{"Colour", 2, 1.5f, false},
                                           ZoomCase{"Dream", 1, 2.0f, true}, ZoomCase{"Dream", 1, 1.0f, true},
                                           ZoomCase{"Dream", 1, 1.5f, false}, ZoomCase{"Sakura", 3, 2.0f, true},
                                           ZoomCase{"Sakura", 3, 1.0f, true}, ZoomCase{"Sakura", 3, 1.5f, false},
                                           ZoomCase{"RedAndBlack", 6, 2.0f, true},
                                           ZoomCase{"RedAndBlack", 6, 1.0f, true},
                                           ZoomCase{"RedAndBlack", 6, 1.5f, false}),
                         caseName);

}  // namespace
