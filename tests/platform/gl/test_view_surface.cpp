// The view layer's drawable and front buffer; deleting GL names where their context is current.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Log.h"
#include "platform/gl/ViewSurface.h"
#include "support/GlTestFixture.h"

namespace {

using testsupport::GlTest;

class ViewSurfaceTest : public GlTest {
 protected:
  // The GL deletions come before GlTest::TearDown(), so they run while the base fixture is still
  // in place. If makeDrawable() never ran, both names are 0 and the guards skip them.
  void TearDown() override {
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    GlTest::TearDown();
  }

  // A framebuffer whose colour attachment is a renderbuffer given storage by the surface.
  void makeDrawable(int width, int height) {
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    // allocateStorage() is given no name and works on the renderbuffer bound at that moment, so
    // the bind has to come first. An ASSERT failing in this helper only leaves the helper, and the
    // calling test runs on.
    ASSERT_TRUE(surface_.allocateStorage(width, height));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, height);
  }

  // Blue everywhere, red in GL's highest row: the top of the screen.
  void drawTopRowRed(int width, int height) {
    // GL counts rows from the bottom, so the highest row is y = height - 1. glClear obeys the
    // scissor box: for a 5x3 drawable the first clear fills everything blue and the second touches
    // only y = 2.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - 1, width, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor has to go off again, or later clears would be cut to this strip: after a 4x4
    // drawable it covers only y = 3, which lies outside a 2x2 target.
    glDisable(GL_SCISSOR_TEST);
  }

  // Row 0 of an Image must be GL's highest row, so an image that was not flipped would show blue
  // first and fail. Clear values of 0 and 1 map exactly to 0 and 255 in 8 bits, so no tolerance is
  // needed.
  static void expectTopRowRed(const gl::Image& image) {
    // With a single row, top and bottom would be the same pixels and could not be both red and
    // blue. This also rejects an empty image, for which the loop would check nothing.
    ASSERT_GT(image.height, 1);
    for (int x = 0; x < image.width; ++x) {
      EXPECT_EQ(image.at(x, 0)[0], 255) << "row 0 is the top of the screen, x " << x;
      EXPECT_EQ(image.at(x, 0)[2], 0);
      EXPECT_EQ(image.at(x, image.height - 1)[2], 255);
      EXPECT_EQ(image.at(x, image.height - 1)[3], 255);
    }
  }

  gl::ViewSurface surface_;
  GLuint framebuffer_ = 0;
  GLuint renderbuffer_ = 0;
};

TEST_F(ViewSurfaceTest, StorageIsRgba8AtTheLayerSizeAndPresentShowsTopRowFirst) {
  // The sides differ so that a swap of width and height would show.
  makeDrawable(5, 3);
  GLint width = 0, height = 0, red = 0, alpha = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_RED_SIZE, &red);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_ALPHA_SIZE, &alpha);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(red, 8);
  EXPECT_EQ(alpha, 8);
  EXPECT_EQ(surface_.renderbuffer(), renderbuffer_);

  EXPECT_EQ(surface_.frontBuffer(), nullptr);
  EXPECT_EQ(surface_.frontImage().width, 0);
  drawTopRowRed(5, 3);
  // The drawable's framebuffer is unbound first, so present() has to work from its argument, and
  // the binding read back afterwards can tell restoring 0 from leaving framebuffer_ bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ASSERT_TRUE(surface_.present(framebuffer_));
  EXPECT_EQ(surface_.presentCount(), 1u);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0) << "present restores the caller's framebuffer";

  // The interface reads the picture on its own thread.
  gl::Image seen;
  std::thread ui([&] { seen = surface_.frontImage(); });
  // The join orders the write of `seen` before the reads below, so the test needs no lock of its
  // own.
  ui.join();
  EXPECT_EQ(seen.width, 5);
  EXPECT_EQ(seen.height, 3);
  expectTopRowRed(seen);
}

TEST_F(ViewSurfaceTest, PresentRenderbufferReadsTheBoundDrawableWithOrWithoutItsFramebuffer) {
  makeDrawable(4, 4);
  drawTopRowRed(4, 4);
  ASSERT_TRUE(surface_.presentRenderbuffer());  // through the bound framebuffer
  expectTopRowRed(surface_.frontImage());

  // Another target bound for drawing: the drawable is read through a framebuffer of its own.
  const GLuint other = makeTarget(2, 2);
  // Green appears nowhere in the expected picture, so reading the bound target instead of the
  // drawable would fail the colour checks.
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // presentRenderbuffer() takes no argument and goes by the bound renderbuffer, so the drawable is
  // bound again after makeTarget() has set up its own target.
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
  ASSERT_TRUE(surface_.presentRenderbuffer());
  EXPECT_EQ(surface_.presentCount(), 2u);
  expectTopRowRed(surface_.frontImage());
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), other);
}

TEST_F(ViewSurfaceTest, RefusalsLeaveTheFrontBufferAsItWas) {
  foundation::LogCapture log;
  // Five calls in this test are refused: two before there is a drawable and three after one
  // successful present, whose result has to survive them.
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_FALSE(surface_.allocateStorage(4, 4)) << "no renderbuffer bound";
  EXPECT_FALSE(surface_.present(0)) << "no drawable yet";

  makeDrawable(4, 4);
  drawTopRowRed(4, 4);
  ASSERT_TRUE(surface_.present(framebuffer_));
  // Kept to compare at the end: an equal handle shows that no refused call swapped in another
  // front buffer.
  const auto front = surface_.frontBuffer();

  EXPECT_FALSE(surface_.present(makeTarget(4, 4))) << "a framebuffer that does not show the drawable";
  GLuint stranger = 0;
  glGenRenderbuffers(1, &stranger);
  glBindRenderbuffer(GL_RENDERBUFFER, stranger);
  EXPECT_FALSE(surface_.presentRenderbuffer()) << "the bound renderbuffer is another layer's";

  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  // One pixel beyond the limit GL reports, with the stranger still bound, so accepting it would
  // have changed which renderbuffer the surface calls its drawable.
  EXPECT_FALSE(surface_.allocateStorage(maxSize + 1, 1));
  // A refusal must not leave a GL error pending, where a later, unrelated check would pick it up.
  EXPECT_EQ(gl::takeErrors(), "");
  glDeleteRenderbuffers(1, &stranger);

  EXPECT_EQ(surface_.frontBuffer(), front);
  EXPECT_EQ(surface_.presentCount(), 1u);
  EXPECT_EQ(surface_.renderbuffer(), renderbuffer_) << "a refused storage keeps the drawable";
  // At least one line for each of the five refused calls.
  EXPECT_GE(log.lines().size(), 5u);
}

// Names dropped on a thread without the context wait for it; every kind is deleted.
TEST_F(GlTest, NamesDroppedElsewhereWaitUntilTheContextIsCurrentAgain) {
  // glGen* only reserves a name; the object exists, and glIs* answers true, once the name has been
  // bound. Hence the bind after each one, while glCreateProgram and glCreateShader make their
  // objects at once.
  auto context = sharedContext();
  GLuint framebuffer = 0, renderbuffer = 0, texture = 0, buffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // The program is never made current and the shader never attached. Otherwise GL would only mark
  // them for deletion and glIsProgram or glIsShader would stay true.
  const GLuint program = glCreateProgram();
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  std::thread elsewhere([&] {
    context->deleteObject(gl::ObjectKind::Framebuffer, framebuffer);
    context->deleteObject(gl::ObjectKind::Renderbuffer, renderbuffer);
    context->deleteObject(gl::ObjectKind::Texture, texture);
    context->deleteObject(gl::ObjectKind::Buffer, buffer);
    context->deleteObject(gl::ObjectKind::Program, program);
    context->deleteObject(gl::ObjectKind::Shader, shader);
    context->deleteObject(gl::ObjectKind::Texture, 0);
    context->collectDeferredDeletions();  // not current here: nothing happens
  });
  elsewhere.join();
  // Seven names were handed over, but the 0 names no object and is not queued, which leaves six.
  EXPECT_EQ(context->pendingDeletionCount(), 6u);
  // Still alive, so the collect call on the other thread deleted nothing.
  EXPECT_TRUE(glIsFramebuffer(framebuffer));
  EXPECT_TRUE(glIsProgram(program));

  context->collectDeferredDeletions();
  EXPECT_EQ(context->pendingDeletionCount(), 0u);
  EXPECT_FALSE(glIsFramebuffer(framebuffer));
  EXPECT_FALSE(glIsRenderbuffer(renderbuffer));
  EXPECT_FALSE(glIsTexture(texture));
  EXPECT_FALSE(glIsBuffer(buffer));
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_FALSE(glIsShader(shader));

  GLuint now = 0;
  glGenTextures(1, &now);
  // Without this bind the name would not yet be a texture, and the glIsTexture check below would
  // pass even if nothing were deleted.
  glBindTexture(GL_TEXTURE_2D, now);
  glBindTexture(GL_TEXTURE_2D, 0);
  context->deleteObject(gl::ObjectKind::Texture, now);
  EXPECT_FALSE(glIsTexture(now)) << "current on this thread: deleted at once";
  EXPECT_EQ(context->pendingDeletionCount(), 0u);
}

// A context that goes away with names still waiting deletes them first (they would otherwise
// live on in its share group) and leaves the caller's context current.
TEST_F(GlTest, ContextDestroyedWithWaitingNamesDeletesThemInItsShareGroup) {
  auto main = sharedContext();
  auto partner = gl::Context::create(main.get());
  ASSERT_NE(partner, nullptr);
  GLuint texture = 0;
  {
    // The partner is current only inside this block; on leaving it the main context is current
    // again, as asserted next.
    gl::ScopedCurrent scope(*partner);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ASSERT_TRUE(main->isCurrent());
  // The main context is current here, not the partner, so the partner queues the name although
  // both share the texture.
  partner->deleteObject(gl::ObjectKind::Texture, texture);
  EXPECT_EQ(partner->pendingDeletionCount(), 1u);
  EXPECT_TRUE(glIsTexture(texture));
  partner.reset();
  EXPECT_TRUE(main->isCurrent());
  EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
