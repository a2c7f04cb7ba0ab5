// The GL preview view: viewport fit and fill, point conversion, rebuild after layout, content
// scale, presenting, and deleting its GL names where the context is current.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "support/GlTestFixture.h"

namespace {

class KOGLViewTest : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    foundation::Device::setMachineName(std::string("x86_64"));  // scale 1.0 whatever KAPP_MACHINE says
  }
  void TearDown() override {
    foundation::Device::setMachineName(std::nullopt);
    KOGLView::setScreenScale(std::nullopt);
    GlTest::TearDown();
  }

  // A view of the given size in points, attached to the test's context.
  static std::shared_ptr<KOGLView> makeView(float width, float height) {
    auto view = std::make_shared<KOGLView>();
    view->setFrameSize(width, height);
    view->initWithContext(sharedContext());
    return view;
  }

  static GLint boundRenderbufferSize(GLenum which) {
    GLint value = -1;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, which, &value);
    return value;
  }
};

TEST_F(KOGLViewTest, ViewportFitsOrFillsTheVideoAndTouchPointsFollowIt) {
  struct Case {
    float videoW, videoH;
    int mode;
    KOGLRect rect;     // as computed
    GLint applied[4];  // as given to GL, truncated toward zero
    KOGLPoint bar;     // a view point beside the picture (fit only; negative x: none)
  } cases[] = {
      {640, 480, 0, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {-1, 0}},
      {640, 480, 2, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {-1, 0}},
      {1280, 720, 0, {0, 96, 1024, 576}, {0, 96, 1024, 576}, {512, 20}},
      {1280, 720, 1, {0, 96, 1024, 576}, {0, 96, 1024, 576}, {512, 760}},  // any mode but 2 fits
      {1280, 720, 2, {-170.67f, 0, 1365.33f, 768}, {-170, 0, 1365, 768}, {-1, 0}},
      {480, 640, 0, {224, 0, 576, 768}, {224, 0, 576, 768}, {100, 384}},
      {480, 640, 2, {0, -298.67f, 1024, 1365.33f}, {0, -298, 1024, 1365}, {-1, 0}},
  };
  auto view = makeView(1024, 768);
  ASSERT_NE(view->m_viewFramebuffer(), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.videoW << "x" << c.videoH << " mode " << c.mode);
    view->resetViewportWithSize(c.videoW, c.videoH, c.mode);
    const KOGLRect r = view->m_rectViewPort();
    EXPECT_NEAR(r.x, c.rect.x, 0.01);
    EXPECT_NEAR(r.y, c.rect.y, 0.01);
    EXPECT_NEAR(r.width, c.rect.width, 0.01);
    EXPECT_NEAR(r.height, c.rect.height, 0.01);
    EXPECT_EQ(view->m_backingSize().width, c.videoW);

    view->bind();
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], c.applied[0]);
    EXPECT_EQ(vp[1], c.applied[1]);
    EXPECT_EQ(vp[2], c.applied[2]);
    EXPECT_EQ(vp[3], c.applied[3]);

    const KOGLPoint centre = view->convertPointFromViewPoint(512, 384);
    EXPECT_NEAR(centre.x, 0.5, 1e-5);
    EXPECT_NEAR(centre.y, 0.5, 1e-5);
    if (c.bar.x >= 0) {
      const KOGLPoint p = view->convertPointFromViewPoint(c.bar.x, c.bar.y);
      EXPECT_TRUE(p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) << p.x << ", " << p.y;
    }
  }
}

TEST_F(KOGLViewTest, NextBindAfterABoundsChangeDrawsIntoAFramebufferOfTheNewSize) {
  auto view = makeView(320, 240);
  view->resetViewportWithSize(1280, 720, 0);
  view->bind();
  ASSERT_EQ(boundRenderbufferSize(GL_RENDERBUFFER_WIDTH), 320);

  view->setFrameSize(200, 150);
  EXPECT_TRUE(view->m_bUpdateFBO());
  EXPECT_EQ(view->m_viewWidth(), 320) << "layout only raises the flag";

  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  view->bindAndClear();
  EXPECT_FALSE(view->m_bUpdateFBO());
  EXPECT_EQ(view->m_viewWidth(), 200);
  EXPECT_EQ(view->m_viewHeight(), 150);
  EXPECT_EQ(boundRenderbufferSize(GL_RENDERBUFFER_WIDTH), 200);
  EXPECT_EQ(boundRenderbufferSize(GL_RENDERBUFFER_HEIGHT), 150);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), view->m_viewFramebuffer());
  // The viewport follows the new drawable, keeping the last reset's fit.
  const KOGLRect r = view->m_rectViewPort();
  EXPECT_NEAR(r.y, (150 - 112.5) / 2, 1e-3);
  EXPECT_NEAR(r.height, 112.5, 1e-3);

  ASSERT_TRUE(view->presentRenderbuffer());
  const gl::Image front = view->layer()->frontImage();
  ASSERT_EQ(front.width, 200);
  ASSERT_EQ(front.height, 150);
  for (int y : {0, 74, 149}) {
    for (int x : {0, 199}) {
      EXPECT_EQ(front.at(x, y)[0], 51);
      EXPECT_EQ(front.at(x, y)[1], 102);
      EXPECT_EQ(front.at(x, y)[2], 153);
      EXPECT_EQ(front.at(x, y)[3], 255);
    }
  }
}

TEST_F(KOGLViewTest, BindKeepsWhatWasDrawnAndBindAndClearClearsIt) {
  auto view = makeView(8, 6);
  view->resetViewportWithSize(640, 480, 2);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  view->bindAndClear();
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  view->bind();
  ASSERT_TRUE(view->presentRenderbuffer());
  EXPECT_EQ(view->layer()->frontImage().at(3, 2)[0], 255);

  view->bindAndClear();
  ASSERT_TRUE(view->presentRenderbuffer());
  const gl::Image front = view->layer()->frontImage();
  EXPECT_EQ(front.at(3, 2)[0], 0);
  EXPECT_EQ(front.at(3, 2)[1], 255);
  EXPECT_EQ(view->layer()->presentCount(), 2u);
}

TEST_F(KOGLViewTest, OnlyDeviceCodeThreeRendersAtTheScreenScale) {
  struct Case {
    const char* machine;
    std::optional<float> screenScale;
    float expected;
  } cases[] = {
      {"iPhone4,1", std::nullopt, 2.0f},  // the platform's default screen
      {"iPhone4,1", 3.0f, 3.0f},
      {"iPad3,1", 2.0f, 1.0f},  // a high-density tablet still renders one pixel per point
      {"iPhone3,1", 2.0f, 1.0f},
      {"x86_64", 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    foundation::Device::setMachineName(std::string(c.machine));
    KOGLView::setScreenScale(c.screenScale);
    if (!c.screenScale && std::getenv("KAPP_SCREEN_SCALE")) continue;  // the environment decides
    auto view = makeView(160, 120);
    EXPECT_EQ(view->contentScaleFactor(), c.expected);
    EXPECT_EQ(view->m_viewWidth(), static_cast<int>(160 * c.expected));
    EXPECT_EQ(view->m_viewHeight(), static_cast<int>(120 * c.expected));
    // Touches come in points: the centre stays the centre at any scale.
    view->resetViewportWithSize(1280, 720, 0);
    const KOGLPoint centre = view->convertPointFromViewPoint(80, 60);
    EXPECT_NEAR(centre.x, 0.5, 1e-5);
    EXPECT_NEAR(centre.y, 0.5, 1e-5);
  }
}

TEST_F(KOGLViewTest, IncompleteFramebufferIsLoggedAndDroppedUntilALayoutGivesItASize) {
  foundation::LogCapture log;
  auto view = makeView(0, 0);
  EXPECT_TRUE(log.contains("failed to makefbo: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"));
  EXPECT_EQ(view->m_viewFramebuffer(), 0u);
  EXPECT_EQ(view->m_viewRenderbuffer(), 0u);

  view->setFrameSize(4, 4);
  view->bindAndClear();
  EXPECT_NE(view->m_viewFramebuffer(), 0u);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(KOGLViewTest, ViewDestroyedElsewhereHandsItsNamesBackToTheContext) {
  auto context = sharedContext();
  auto view = makeView(16, 16);
  const GLuint framebuffer = view->m_viewFramebuffer();
  const GLuint renderbuffer = view->m_viewRenderbuffer();
  ASSERT_TRUE(glIsFramebuffer(framebuffer));

  // The interface drops the last reference on its own thread while this one renders.
  std::thread mainThread([released = std::move(view)]() mutable { released.reset(); });
  mainThread.join();
  EXPECT_EQ(context->pendingDeletionCount(), 2u);
  EXPECT_TRUE(glIsFramebuffer(framebuffer)) << "nothing deleted off the GL thread";

  ASSERT_TRUE(context->makeCurrent());
  EXPECT_EQ(context->pendingDeletionCount(), 0u);
  EXPECT_FALSE(glIsFramebuffer(framebuffer));
  EXPECT_FALSE(glIsRenderbuffer(renderbuffer));

  // Dropped where the context is current: deleted at once.
  auto local = makeView(16, 16);
  const GLuint localFramebuffer = local->m_viewFramebuffer();
  local.reset();
  EXPECT_EQ(context->pendingDeletionCount(), 0u);
  EXPECT_FALSE(glIsFramebuffer(localFramebuffer));
}

}  // namespace
