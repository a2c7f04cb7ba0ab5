// The pool of render targets: a bind at the size a target already has keeps its storage (and
// what was drawn in it); a bind at another size gives it storage of that size.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// Texture sizes can only be asked of a GL ES 3.1 context; Mesa gives one for a 2.0 request.
#include <GLES3/gl31.h>

#include "classes/KOGLProcessor/KOGLRenderTargetPool.h"
#include "support/GlTestFixture.h"

namespace {

bool canQueryTextureSize() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  return version && std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2 &&
         (major > 3 || (major == 3 && minor >= 1));
}

class TargetPool : public testsupport::GlTest {
 protected:
  void TearDown() override {
    pool.destroy();
    glClearColor(0, 0, 0, 1);
    GlTest::TearDown();
  }
  // The colour of the bound target's first pixel.
  static std::vector<int> firstPixel() {
    const gl::Image image = gl::readPixelsRGBA(0, 0, 1, 1);
    return {image.at(0, 0)[0], image.at(0, 0)[1], image.at(0, 0)[2], image.at(0, 0)[3]};
  }
  static std::array<GLint, 4> viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
  }
  KOGLRenderTargetPool pool;
};

TEST_F(TargetPool, SameSizeKeepsTheStorageAndWhatWasDrawnAnotherSizeGetsItsOwn) {
  pool.create(16, 8);
  ASSERT_TRUE(pool.bind(3, 16, 8, false));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  // Bound again at its size, with and without a clear: the same storage.
  ASSERT_TRUE(pool.bind(3, 16, 8, false));
  EXPECT_EQ(firstPixel(), (std::vector<int>{255, 0, 0, 255})) << "nothing re-specified";
  glClearColor(0, 0, 1, 1);
  ASSERT_TRUE(pool.bind(3, 16, 8, true));
  EXPECT_EQ(firstPixel(), (std::vector<int>{0, 0, 255, 255})) << "the clear reaches the storage that is drawn";

  // Another size: storage of that size, attached and complete, and the viewport over it.
  ASSERT_TRUE(pool.bind(3, 5, 3, false));
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 5, 3}));
  std::string why;
  EXPECT_TRUE(gl::boundFramebufferComplete(&why)) << why;
  if (canQueryTextureSize()) {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), pool.texture(3)) << "the target's texture on the active unit";

  // The other targets kept theirs, and a pool made anew starts at its new size again.
  ASSERT_TRUE(pool.bind(2, 16, 8, false));
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 16, 8}));
  pool.create(16, 8);
  ASSERT_TRUE(pool.bind(3, 16, 8, false));
  EXPECT_TRUE(gl::boundFramebufferComplete(&why)) << why;
  EXPECT_EQ(gl::takeErrors(), "");
}

TEST_F(TargetPool, BindsNothingOutOfRangeOrBeforeItsTargetsExist) {
  EXPECT_FALSE(pool.bind(0, 4, 4, true)) << "no targets yet";
  pool.create(4, 4);
  EXPECT_FALSE(pool.bind(-1, 4, 4, true));
  EXPECT_FALSE(pool.bind(KOGLRenderTargetPool::kCount, 4, 4, true));
  pool.destroy();
  EXPECT_FALSE(pool.bind(0, 4, 4, true));
  EXPECT_EQ(pool.m_txtFramebuffer[0], 0u);
  EXPECT_EQ(gl::takeErrors(), "");
}

}  // namespace
