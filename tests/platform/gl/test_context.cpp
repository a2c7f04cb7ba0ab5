/*
 * Tests the GL context wrapper against a live context from the GlTest fixture: pixel readback,
 * texture sharing between contexts, and restoring the current context after a scope.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/GlTestFixture.h"

namespace {

using testsupport::GlTest;

TEST_F(GlTest, ClearedTargetReadsBackInBothChannelOrders) {
  makeTarget(3, 2);
  std::string why;
  ASSERT_TRUE(gl::boundFramebufferComplete(&why)) << why;
  // Red and blue differ, so swapped channels would show. 0.5 maps to 127.5, which may round either
  // way, hence the tolerance of 1 around 128.
  glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const gl::Image rgba = gl::readPixelsRGBA(0, 0, 3, 2);
  const gl::Image bgra = gl::readPixelsBGRA(0, 0, 3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(rgba.at(x, y)[0], 255);
      EXPECT_NEAR(rgba.at(x, y)[2], 128, 1);
      EXPECT_EQ(bgra.at(x, y)[2], 255);
      EXPECT_NEAR(bgra.at(x, y)[0], 128, 1);
      EXPECT_EQ(bgra.at(x, y)[3], 255);
    }
  }
}

TEST_F(GlTest, SharedContextSeesTexturesMadeOnAnotherThread) {
  auto main = sharedContext();
  auto second = gl::Context::create(main.get());
  ASSERT_NE(second, nullptr);
  GLuint tex = makeTexture(gl::Image(1, 1));
  bool sawTexture = false;
  std::thread worker([&] {
    ASSERT_TRUE(second->makeCurrent());
    sawTexture = glIsTexture(tex) == GL_TRUE;
    // A context can be current on only one thread at a time, so the worker lets go of it before it
    // ends.
    gl::Context::clearCurrent();
  });
  worker.join();
  EXPECT_TRUE(sawTexture);
  EXPECT_TRUE(main->isCurrent());
}

TEST_F(GlTest, ScopedCurrentRestoresThePreviousContext) {
  auto other = gl::Context::create();
  ASSERT_NE(other, nullptr);
  {
    gl::ScopedCurrent scope(*other);
    EXPECT_TRUE(other->isCurrent());
  }
  EXPECT_TRUE(sharedContext()->isCurrent());
}

}  // namespace
