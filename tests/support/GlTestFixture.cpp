/*
 * Gives OpenGL tests one context, created on first use and made current around each test, with
 * helpers that make textures and framebuffers. The helpers record each name they generate, and
 * tear-down deletes those while the context is still current, then expects that the test left no
 * GL error.
 */
#include "support/GlTestFixture.h"

namespace testsupport {

std::shared_ptr<gl::Context> GlTest::sharedContext() {
  // Initialised once per process: if creation fails, later tests get the same null and fail in
  // SetUp.
  static std::shared_ptr<gl::Context> context = gl::Context::create();
  return context;
}

void GlTest::SetUp() {
  auto context = sharedContext();
  ASSERT_NE(context, nullptr) << gl::Display::lastError();
  ASSERT_TRUE(context->makeCurrent());
  // Drops errors left from before, so that tear-down judges this test alone.
  gl::takeErrors();
}

void GlTest::TearDown() {
  if (!framebuffers_.empty()) glDeleteFramebuffers(static_cast<GLsizei>(framebuffers_.size()), framebuffers_.data());
  if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(gl::takeErrors(), "");
  gl::Context::clearCurrent();
}

GLuint GlTest::makeTexture(const gl::Image& image, GLint filter) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.empty() ? nullptr : image.pixels.data());
  // Only level 0 is uploaded, so `filter` must not be a mipmap one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  textures_.push_back(tex);
  return tex;
}

// The new framebuffer stays bound with a matching viewport, so drawing goes to it straight away.
GLuint GlTest::makeTarget(int width, int height) {
  GLuint tex = makeTexture(gl::Image(width, height));
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glViewport(0, 0, width, height);
  framebuffers_.push_back(fbo);
  return fbo;
}

}  // namespace testsupport
