#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/gl/Context.h"
#include "platform/gl/Pixels.h"

namespace testsupport {

// One GL context for the whole test binary: the first draw with a program is slow on the
// software renderer, so programs and contexts are shared between tests. Each test gets the
// context current on its own thread and a clean error state.
class GlTest : public ::testing::Test {
 protected:
  static std::shared_ptr<gl::Context> sharedContext();

  void SetUp() override;
  void TearDown() override;

  // A framebuffer object with an RGBA texture of the given size, bound; deleted in TearDown.
  GLuint makeTarget(int width, int height);
  // An RGBA texture from pixels (bottom row first), LINEAR and CLAMP_TO_EDGE; deleted in TearDown.
  GLuint makeTexture(const gl::Image& image, GLint filter = GL_NEAREST);

 private:
  std::vector<GLuint> framebuffers_, textures_;
};

}  // namespace testsupport
