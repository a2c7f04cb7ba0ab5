// The parameter control with real GL textures: the identity curve of a filter that has none, and
// every built-in filter drawn through the colour program from its live values and curve texture,
// compared with the same formula on the CPU.
//
// Set KAPP_DUMP_DIR to a folder to get each filter's picture there as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "FilterTestSupport.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "platform/gl/ImageFile.h"
#include "support/GlTestFixture.h"
#include "support/ProgramDraw.h"

namespace {

using foundation::Value;

// The texels of a 256x1 texture, read through a framebuffer.
gl::Image readLookupTexture(GLuint texture) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl::Image texels = gl::readPixelsRGBA(0, 0, 256, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return texels;
}

class GlFilters : public testsupport::GlTest {
 protected:
  // Draws `picture` through the colour program with the control's live values and curve texture
  // (neutral hue, no transition) and reads the result back.
  gl::Image drawColourPass(const gl::Image& picture, const KRenderParamControl& control) {
    makeTarget(picture.width, picture.height);
    {
      testsupport::ProgramDraw draw(testsupport::sharedProgram("kCommon"));
      draw.texture("s_texture", 0, picture, GL_NEAREST)
          .set("u_sat", control.m_fPreSat.load())
          .set("u_sat2", control.m_fPostSat.load())
          .set("u_bri", control.m_fBri.load())
          .set("u_con", control.m_fCon.load())
          .set("u_hue", glm::mat4(1.0f))
          .set("u_time", 1.0f)
          .set("u_projection", glm::mat4(1.0f))
          .set("u_modelview", glm::mat4(1.0f));
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, control.m_texCurvCur1());
      glUniform1i(glGetUniformLocation(testsupport::sharedProgram("kCommon"), "s_texLt1"), 1);
      glActiveTexture(GL_TEXTURE0);
      draw.drawQuad();
    }
    return gl::readPixelsRGBA(0, 0, picture.width, picture.height);
  }

  testsupport::TempHome home;
};

TEST_F(GlFilters, AFilterWithoutACurveDrawsWithTheIdentityLookup) {
  Value noCurve = Value::dictionary();
  noCurve.set(filterkey::kFilterName, "NoCurve");
  filtertest::writeFilters(home, filtertest::builtIns(), Value(Value::Array{noCurve}));
  KRenderParamControl control;
  for (int index : {9, 12}) {  // without a curve, and the empty filter past the end
    control.setM_iCurFilterIndex(index);
    ASSERT_NE(control.m_texCurvCur1(), 0u);
    ASSERT_TRUE(glIsTexture(control.m_texCurvCur1()));
    const gl::Image texels = readLookupTexture(control.m_texCurvCur1());
    for (int i = 0; i < 256; ++i) {
      const uint8_t* t = texels.at(i, 0);
      ASSERT_EQ(glm::ivec4(t[0], t[1], t[2], t[3]), glm::ivec4(i, i, i, 255)) << index << " texel " << i;
    }
  }
}

// A small outdoor scene: sky, sun, foliage, skin and a grey ramp, bottom row first.
gl::Image scene(int width, int height) {
  gl::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;  // v = 1 at the top
      glm::vec3 c;
      if (v < 0.12f) {
        c = glm::vec3(u);  // grey ramp
      } else if (v < 0.5f) {
        c = glm::mix(glm::vec3(0.10f, 0.28f, 0.08f), glm::vec3(0.45f, 0.65f, 0.25f), u * (v - 0.12f) / 0.38f);
      } else {
        c = glm::mix(glm::vec3(0.55f, 0.75f, 0.95f), glm::vec3(0.15f, 0.35f, 0.75f), (v - 0.5f) / 0.5f);
        const glm::vec2 sun(0.78f, 0.8f);
        const float d = glm::length((glm::vec2(u, v) - sun) * glm::vec2(width / float(height), 1.0f));
        if (d < 0.12f) c = glm::vec3(1.0f, 0.82f, 0.45f);
      }
      if (u > 0.18f && u < 0.36f && v > 0.2f && v < 0.62f) c = glm::vec3(0.86f, 0.62f, 0.5f);  // skin
      uint8_t* p = image.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(glm::clamp(c[k], 0.0f, 1.0f) * 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

glm::vec3 saturate(glm::vec3 c, float s) {
  const float gray = glm::dot(c, glm::vec3(0.3f, 0.59f, 0.11f));
  return glm::mix(glm::vec3(gray), c, s + 1.0f);
}

// What the colour program makes of one colour with neutral hue and no transition.
glm::vec3 colourPass(glm::vec3 c, const gl::Image& curve, const KRenderParamControl& p) {
  c = saturate(c, p.m_fPreSat.load());
  c = glm::vec3(testsupport::sampleLinear(curve, {c.r, 0.5f}).r, testsupport::sampleLinear(curve, {c.g, 0.5f}).g,
                testsupport::sampleLinear(curve, {c.b, 0.5f}).b);
  c = saturate(c, p.m_fPostSat.load());
  c += p.m_fBri.load();
  return 0.5f + (c - 0.5f) * (p.m_fCon.load() + 1.0f);
}

TEST_F(GlFilters, EachBuiltInDrawsItsLookThroughTheColourProgram) {
  KRenderParamControl control;
  ASSERT_EQ(control.filterCount(), 9);
  const gl::Image picture = scene(96, 60);
  const char* dump = std::getenv("KAPP_DUMP_DIR");
  for (int index = 0; index < 9; ++index) {
    control.setM_iCurFilterIndex(index);
    const std::string name = control.getFilterModeDictWithIndex(index).get(filterkey::kFilterName).asString();
    SCOPED_TRACE(name);
    ASSERT_EQ(control.m_fHue.load(), 0.0f) << "the reference has no hue rotation";
    const gl::Image curve = readLookupTexture(control.m_texCurvCur1());

    const gl::Image got = drawColourPass(picture, control);

    std::vector<glm::ivec4> expected;
    int changed = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t* p = picture.at(x, y);
        const glm::vec3 in(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
        const glm::ivec4 out = testsupport::toBytes(glm::vec4(colourPass(in, curve, control), 1.0f));
        expected.push_back(out);
        if (glm::ivec3(out) != glm::ivec3(p[0], p[1], p[2])) ++changed;
      }
    }
    EXPECT_EQ(testsupport::compareImage(got, expected, 2), "");
    // Filter 0 is the plain picture; every other one changes most of it.
    if (index == 0)
      EXPECT_EQ(changed, 0);
    else
      EXPECT_GT(changed, picture.width * picture.height / 2);

    if (dump) {
      gl::Image topFirst(got.width, got.height);
      for (int y = 0; y < got.height; ++y) std::copy_n(got.at(0, got.height - 1 - y), got.width * 4, topFirst.at(0, y));
      gl::writePngFile(std::string(dump) + "/filter_" + std::to_string(index) + "_" + name + ".png", topFirst);
    }
  }
}

// A user's filter whose values lie far out of range (a contrast of 1e308, a saturation of -1e30,
// NaN and infinities) still draws the picture, with the values brought into range on load.
TEST_F(GlFilters, AFilterWithValuesFarOutOfRangeStillDrawsThePicture) {
  filtertest::writeFilters(home, filtertest::builtIns());
  home.writeFile("Library/simple_filter_params.plist", filtertest::kWildUserFilters);
  KRenderParamControl control;
  ASSERT_EQ(control.filterCount(), 10);
  control.setM_iCurFilterIndex(9);
  EXPECT_EQ(control.m_fHue.load(), 0.0f) << "the neutral hue, as the draw below uses";
  const gl::Image picture = scene(96, 60);
  const gl::Image got = drawColourPass(picture, control);

  const gl::Image curve = readLookupTexture(control.m_texCurvCur1());
  std::vector<glm::ivec4> expected;
  long sum = 0;
  int dark = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.at(x, y);
      const glm::vec3 in(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
      expected.push_back(testsupport::toBytes(glm::vec4(colourPass(in, curve, control), 1.0f)));
      const uint8_t* q = got.at(x, y);
      sum += q[0] + q[1] + q[2];
      if (q[0] + q[1] + q[2] < 30) ++dark;
    }
  }
  EXPECT_EQ(testsupport::compareImage(got, expected, 2), "");
  const int pixels = picture.width * picture.height;
  EXPECT_GT(sum / (3 * pixels), 60) << "not a black picture";
  EXPECT_LT(dark, pixels / 4);
}

}  // namespace
