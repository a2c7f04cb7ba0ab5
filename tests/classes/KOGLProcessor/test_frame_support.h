#pragma once

// What the frame tests share: parameters of their own in place of the parameter control, one
// renderer for the whole binary, camera-like frames, views and read-backs.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "classes/KOGLProcessor/KRenderParamSource.h"
#include "platform/foundation/Device.h"
#include "platform/gl/Pixels.h"
#include "support/GlTestFixture.h"
#include "support/ProgramDraw.h"

namespace frametest {

// Live filter parameters as a test sets them: neutral values, every flag set (as a freshly loaded
// filter has them), Mode index 0.
class TestParams final : public KRenderParamSource {
 public:
  int mode = 0;
  int filter = 0;
  int count = 9;
  std::atomic<float> preSat{0}, postSat{0}, bri{0}, con{0}, hue{0};
  std::atomic<bool> bPreSat{true}, bPostSat{true}, bBri{true}, bCon{true}, bHue{true}, bMsk1{true}, bTexCurv{true},
      bTexMsk{true};
  float mask[4] = {0, 0, 0, 1};
  GLuint curve = 0;
  GLuint maskTexture = 0;

  void flagAll(bool set) {
    for (auto* flag : flags()) flag->store(set);
  }
  std::vector<std::atomic<bool>*> flags() {
    return {&bPreSat, &bPostSat, &bBri, &bCon, &bHue, &bMsk1, &bTexCurv, &bTexMsk};
  }

  int m_iCurModeIndex() const override { return mode; }
  int m_iCurFilterIndex() const override { return filter; }
  void setM_iCurFilterIndex(int index) override { filter = index; }
  int filterCount() const override { return count; }
  std::atomic<float>& m_fPreSat() override { return preSat; }
  std::atomic<bool>& m_bPreSat() override { return bPreSat; }
  std::atomic<float>& m_fPostSat() override { return postSat; }
  std::atomic<bool>& m_bPostSat() override { return bPostSat; }
  std::atomic<float>& m_fBri() override { return bri; }
  std::atomic<bool>& m_bBri() override { return bBri; }
  std::atomic<float>& m_fCon() override { return con; }
  std::atomic<bool>& m_bCon() override { return bCon; }
  std::atomic<float>& m_fHue() override { return hue; }
  std::atomic<bool>& m_bHue() override { return bHue; }
  const float* getM_shMsk1() const override { return mask; }
  std::atomic<bool>& m_bMsk1() override { return bMsk1; }
  GLuint m_texCurvCur1() const override { return curve; }
  std::atomic<bool>& m_bTexCurvCur1() override { return bTexCurv; }
  GLuint m_texMsk1() const override { return maskTexture; }
  std::atomic<bool>& m_btexMsk1() override { return bTexMsk; }
};

// The identity curve as the lookup texture holds it: texel i is (i, i, i, 255).
inline gl::Image identityCurve() {
  gl::Image curve(256, 1);
  for (int i = 0; i < 256; ++i) {
    uint8_t* p = curve.at(i, 0);
    p[0] = p[1] = p[2] = static_cast<uint8_t>(i);
    p[3] = 255;
  }
  return curve;
}

// A picture that is different in every corner: red grows to the right, green towards the
// bottom, and blue marks the quadrant (0 top left, 85 top right, 170 bottom left, 255 bottom
// right). Rows top first, as camera frames and picture files hold them.
inline gl::Image quadrantPicture(int width, int height) {
  gl::Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = picture.at(x, y);
      p[0] = static_cast<uint8_t>(20 + 215 * x / (width - 1));
      p[1] = static_cast<uint8_t>(20 + 215 * y / (height - 1));
      const int quadrant = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
      p[2] = static_cast<uint8_t>(85 * quadrant);
      p[3] = 255;
    }
  }
  return picture;
}

// The same rows in the other order.
inline gl::Image flippedRows(const gl::Image& image) {
  gl::Image out(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* from = image.at(x, image.height - 1 - y);
      std::copy(from, from + 4, out.at(x, y));
    }
  }
  return out;
}

// Per channel within `tolerance` levels; a description of the first differences, "" when equal.
inline std::string compareImages(const gl::Image& actual, const gl::Image& expected, int tolerance) {
  std::vector<glm::ivec4> want;
  want.reserve(static_cast<size_t>(expected.width) * static_cast<size_t>(expected.height));
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* p = expected.at(x, y);
      want.emplace_back(p[0], p[1], p[2], p[3]);
    }
  }
  if (actual.width != expected.width || actual.height != expected.height)
    return "sizes differ: " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " read, " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height) + " expected";
  return testsupport::compareImage(actual, want, tolerance);
}

// The colour pass's inputs, as the tests give them.
struct ColourValues {
  float preSat = 0, postSat = 0, bri = 0, con = 0, hue = 0;
  float time = 1.0f;  // what reaches u_time
};

// The hue rotation of the SVG colour matrix filter for `degrees` clamped to -180..180.
inline glm::mat4 hueRotation(float degrees) {
  const double radians = std::clamp(degrees, -180.0f, 180.0f) / 180.0 * 3.14159265358979323846;
  const float c = static_cast<float>(std::cos(radians));
  const float s = static_cast<float>(std::sin(radians));
  const float rows[3][3] = {
      {0.213f + 0.787f * c - 0.213f * s, 0.715f - 0.715f * c - 0.715f * s, 0.072f - 0.072f * c + 0.928f * s},
      {0.213f - 0.213f * c + 0.143f * s, 0.715f + 0.285f * c + 0.140f * s, 0.072f - 0.072f * c - 0.283f * s},
      {0.213f - 0.213f * c - 0.787f * s, 0.715f - 0.715f * c + 0.715f * s, 0.072f + 0.928f * c + 0.072f * s}};
  glm::mat4 m(1.0f);
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) m[col][r] = rows[r][col];
  }
  return m;
}

// The colour filter on one colour (0..1), the curve sampled as the GPU samples its texture.
inline glm::vec4 colourPass(const glm::vec4& in, const ColourValues& v, const gl::Image& curve) {
  const auto saturate = [](glm::vec3 c, float s) {
    const float gray = glm::dot(c, glm::vec3(0.3f, 0.59f, 0.11f));
    return glm::vec3(gray) + (c - glm::vec3(gray)) * (s + 1.0f);
  };
  glm::vec3 c = saturate(glm::vec3(in), v.preSat);
  c = glm::vec3(testsupport::sampleLinear(curve, {c.r, 0.5f}).r, testsupport::sampleLinear(curve, {c.g, 0.5f}).g,
                testsupport::sampleLinear(curve, {c.b, 0.5f}).b);
  c = saturate(c, v.postSat);
  c += v.bri;
  c = glm::vec3(0.5f) + (c - glm::vec3(0.5f)) * (v.con + 1.0f);
  const glm::vec4 turned = hueRotation(v.hue) * glm::vec4(c, in.a);
  return glm::vec4(glm::vec3(turned) * std::abs(2.0f * v.time - 1.0f), 1.0f);
}

// The colour pass over a whole picture drawn at its own size (every pixel samples its texel).
inline gl::Image colourReference(const gl::Image& picture, const ColourValues& v) {
  const gl::Image curve = identityCurve();
  gl::Image out(picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const glm::ivec4 bytes = testsupport::toBytes(colourPass(testsupport::texel(picture, x, y), v, curve));
      uint8_t* p = out.at(x, y);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bytes[i]);
    }
  }
  return out;
}

// One renderer for every frame test of the binary (building and first drawing its programs is
// slow on the software renderer), with test parameters, a view and frames of their own per test.
class FrameTest : public testsupport::GlTest {
 protected:
  static KOGLRender& renderer() {
    // Made with the shared context current, on first use; it lives as long as the binary.
    static KOGLRender* shared = new KOGLRender();
    return *shared;
  }

  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    foundation::Device::setIdiom(foundation::Idiom::Tablet);
    KOGLRender& k = renderer();
    k.m_bRecording = false;
    k.m_bAndOffsetRender = false;
    k.m_bAddSimpleBlock = false;
    k.m_bForPreview = false;
    k.m_bGetScreenSnap = false;
    k.m_bRenderNormalMovieEffect = false;
    k.m_bFlipView = false;
    k.m_shScacleFac = 1.0f;
    k.m_bShScacleFac = true;
    k.m_fTime = 0.0f;
    k.m_delegate.reset();
    k.m_oglView.reset();
    k.m_KRenderParamControl = &params;
    params.curve = makeTexture(identityCurve(), GL_LINEAR);
    glDisable(GL_BLEND);
  }

  void TearDown() override {
    KOGLRender& k = renderer();
    k.m_oglView.reset();
    k.m_KRenderParamControl = nullptr;
    foundation::Device::setIdiom(std::nullopt);
    for (GLuint texture : frames_) glDeleteTextures(1, &texture);
    frames_.clear();
    views_.clear();
    glDisable(GL_BLEND);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
      glActiveTexture(unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    GlTest::TearDown();
  }

  // A camera frame of the picture (rows top first): a BGRA buffer with padded rows, uploaded as
  // the capture road uploads it. `alpha` replaces every pixel's alpha when given.
  GLuint frame(const gl::Image& picture, std::optional<uint8_t> alpha = std::nullopt) {
    const int bytesPerRow = picture.width * 4 + 12;
    std::vector<uint8_t> bgra(static_cast<size_t>(bytesPerRow) * static_cast<size_t>(picture.height), 0x5a);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t* p = picture.at(x, y);
        uint8_t* q = &bgra[static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow) + static_cast<size_t>(x) * 4];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = alpha ? *alpha : p[3];
      }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    frames_.push_back(texture);
    EXPECT_TRUE(renderer().uploadCameraFrame(texture, bgra.data(), picture.width, picture.height, bytesPerRow));
    return texture;
  }

  // A view of width x height pixels showing video of the given size, filled.
  std::shared_ptr<KOGLView> view(int width, int height, float videoWidth, float videoHeight) {
    auto v = KOGLView::create();
    v->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    v->initWithContext(sharedContext());
    v->resetViewportWithSize(videoWidth, videoHeight, kKOGLViewFillModeFill);
    views_.push_back(v);
    return v;
  }

  // The view's drawable in GL's row order (row 0 is GL's lowest row).
  static gl::Image readView(KOGLView& v) {
    v.bind();
    return gl::readPixelsRGBA(0, 0, v.m_viewWidth(), v.m_viewHeight());
  }

  // A texture's level 0 of the given size, in GL's row order.
  static gl::Image readTexture(GLuint texture, int width, int height) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl::Image image = gl::readPixelsRGBA(0, 0, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return image;
  }

  TestParams params;

 private:
  std::vector<GLuint> frames_;
  std::vector<std::shared_ptr<KOGLView>> views_;
};

}  // namespace frametest
