// The lens grids: program and uniforms per Mode index, idiom and preview, where the grid is
// drawn, and the pixels of the 2x2 grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_frame_support.h"

namespace {

using foundation::Idiom;
using frametest::FrameTest;

class LensGrid : public FrameTest {
 protected:
  float uniform(GLuint program, const char* name) {
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_NE(location, -1) << name;
    GLfloat value = 0;
    glGetUniformfv(program, location, &value);
    return value;
  }
  GLuint currentProgram() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return static_cast<GLuint>(program);
  }
  GLuint boundFramebuffer() {
    GLint fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    return static_cast<GLuint>(fbo);
  }
};

TEST_F(LensGrid, EachModeHasItsProgramCellsAndLineWidth) {
  KOGLRender& k = renderer();
  k.updateBackingSize(64, 48);
  const GLuint input = frame(frametest::quadrantPicture(64, 48));
  enum Program { kBlock, kBlock1, kBlock3 };
  struct Mode {
    int mode;
    Program program;
    float columns, rows;  // u_tx, u_ty (not read by kSimpleBlock3)
    bool lines;
  } modes[] = {
      {1, kBlock1, 4, 3, true},
      {2, kBlock, 2, 1, true},
      {3, kBlock3, 0, 0, true},
      {4, kBlock, 1, 3, true},
      {5, kBlock, 3, 1, true},
      {6, kBlock, 2, 2, true},
      {7, kBlock, 3, 2, true},
      // Modes without cells of their own: a plain copy.
      {0, kBlock, 1, 1, false},
      {-1, kBlock, 1, 1, false},
      {8, kBlock, 1, 1, false},
      {-7, kBlock, 1, 1, false},
  };
  struct LineWidth {
    Idiom idiom;
    bool preview;
    float width;
  } widths[] = {{Idiom::Tablet, false, 0.005f},
                {Idiom::Tablet, true, 0.01f},
                {Idiom::Phone, false, 0.01f},
                {Idiom::Phone, true, 0.02f}};
  const GLuint programs[] = {k.m_progDistort[0], k.m_progDistort[1], k.m_progDistort[2]};
  for (const LineWidth& w : widths) {
    foundation::Device::setIdiom(w.idiom);
    k.m_bForPreview = w.preview;
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(w.idiom == Idiom::Tablet ? "tablet" : "phone") + (w.preview ? " preview" : "") +
                   ", mode " + std::to_string(m.mode));
      params.mode = m.mode;
      // Stale values in all three programs: each call must upload its own.
      for (GLuint program : programs) {
        glUseProgram(program);
        for (const char* name : {"u_lwidth", "u_aspect", "u_time", "u_tx", "u_ty"})
          glUniform1f(glGetUniformLocation(program, name), -5.0f);
      }
      k.m_bRecording = true;
      k.renderLenseModeWithTexture(input);
      const GLuint program = programs[m.program];
      ASSERT_EQ(currentProgram(), program);
      EXPECT_EQ(boundFramebuffer(), k.m_txtFramebuffer[6]) << "while recording the grid goes to target 6";
      EXPECT_FLOAT_EQ(uniform(program, "u_lwidth"), m.lines ? w.width : 0.0f);
      EXPECT_FLOAT_EQ(uniform(program, "u_aspect"), 0.75f);
      EXPECT_FLOAT_EQ(uniform(program, "u_time"), 1.0f);
      if (m.program != kBlock3) {
        EXPECT_FLOAT_EQ(uniform(program, "u_tx"), m.columns);
        EXPECT_FLOAT_EQ(uniform(program, "u_ty"), m.rows);
      } else {
        EXPECT_EQ(glGetUniformLocation(program, "u_tx"), -1) << "the three-cell grid has its cells built in";
      }
    }
  }
  // Outside recording the grid is drawn into the view.
  auto shown = view(64, 48, 64, 48);
  k.m_oglView = shown;
  k.m_bRecording = false;
  params.mode = 6;
  k.renderLenseModeWithTexture(input);
  EXPECT_EQ(boundFramebuffer(), shown->m_viewFramebuffer());
}

TEST_F(LensGrid, ModeSixDrawsTheCentralQuarterInFourCellsBetweenBlackLines) {
  // The phone's main picture at 640x480 renders at full size with lines 0.01 wide.
  foundation::Device::setIdiom(Idiom::Phone);
  KOGLRender& k = renderer();
  const int w = 640, h = 480;
  k.updateBackingSize(w, h);
  const gl::Image picture = frametest::quadrantPicture(w, h);
  params.mode = 6;
  k.m_bAddSimpleBlock = true;
  auto shown = view(w, h, w, h);
  k.renderWithView(shown, frame(picture), 0);
  EXPECT_TRUE(k.m_bAddSimpleBlock);
  const gl::Image grid = readView(*shown);

  // The grid program's rule for two columns and two rows, vertical lines scaled by the aspect.
  const float lineWidth = 0.01f, aspect = 0.75f;
  const auto distance = [](float coordinate) {
    return std::abs(std::floor(2.0f * coordinate + 0.25f) / 2.0f - coordinate);
  };
  int lines = 0, cells = 0, unsure = 0;
  std::string report;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const glm::vec2 st = testsupport::pixelCentre(x, y, w, h);
      const float dx = distance(st.x), dy = distance(st.y);
      if (std::abs(dx - lineWidth * aspect) < 1e-4f || std::abs(dy - lineWidth) < 1e-4f) {
        ++unsure;
        continue;
      }
      glm::ivec4 want(0, 0, 0, 255);
      if (dx >= lineWidth * aspect && dy >= lineWidth) {
        const glm::vec2 source(0.5f + std::fmod(2.0f * st.x, 1.0f) / 2.0f - 0.25f,
                               0.5f + std::fmod(2.0f * st.y, 1.0f) / 2.0f - 0.25f);
        want = testsupport::toBytes(testsupport::sampleLinear(picture, source));
        ++cells;
      } else {
        ++lines;
      }
      const uint8_t* got = grid.at(x, y);
      for (int c = 0; c < 4; ++c) {
        if (std::abs(got[c] - want[c]) > 1 && report.size() < 400)
          report += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
      }
    }
  }
  EXPECT_EQ(report, "");
  EXPECT_EQ(unsure, 0);
  EXPECT_GT(lines, 0);
  EXPECT_GT(cells, lines);
  // In words: the centre cross and the borders are black; each cell's centre shows the
  // picture's centre, where its four quadrants meet.
  for (const auto& [x, y] : {std::pair{w / 2, h / 4}, {w / 4, h / 2}, {0, h / 4}, {w - 1, h / 4}, {w / 4, 0}}) {
    const uint8_t* p = grid.at(x, y);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0, 0})) << "line at " << x << "," << y;
  }
  const uint8_t* centreOfCell = grid.at(w / 4, 3 * h / 4);
  const uint8_t* centreOfPicture = picture.at(w / 2, h / 2);
  EXPECT_NEAR(centreOfCell[0], centreOfPicture[0], 2);
  EXPECT_NEAR(centreOfCell[1], centreOfPicture[1], 2);

  // While recording the grid is what the writer gets.
  k.m_bRecording = true;
  const GLuint recorded = frame(picture);
  k.renderWithView(nullptr, recorded, 0);
  const gl::Image written = readTexture(recorded, w, h);
  EXPECT_EQ(frametest::compareImages(written, grid, 1), "");
}

}  // namespace
