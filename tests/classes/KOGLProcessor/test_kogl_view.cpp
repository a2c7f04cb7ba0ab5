// The GL preview view: viewport fit and fill, point conversion, rebuild after layout, content
// scale, presenting, deleting its GL names where the context is current, and the view in the
// interface's tree: its size from the tree, its picture in the drawn tree, and its release on
// the main thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Transform3D.h"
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
    auto view = KOGLView::create();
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
  const gl::Image front = view->surface()->frontImage();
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
  EXPECT_EQ(view->surface()->frontImage().at(3, 2)[0], 255);

  view->bindAndClear();
  ASSERT_TRUE(view->presentRenderbuffer());
  const gl::Image front = view->surface()->frontImage();
  EXPECT_EQ(front.at(3, 2)[0], 0);
  EXPECT_EQ(front.at(3, 2)[1], 255);
  EXPECT_EQ(view->surface()->presentCount(), 2u);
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
  // Made without create(), so that it is destroyed where its last reference goes.
  auto view = std::make_shared<KOGLView>(ui::Rect{0, 0, 16, 16});
  view->initWithContext(context);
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

// A subview that notes the thread it is destroyed on, so a test sees where its GL view went.
class DestructionProbe : public ui::View {
 public:
  explicit DestructionProbe(std::shared_ptr<std::optional<std::thread::id>> destroyedOn)
      : destroyedOn_(std::move(destroyedOn)) {}
  ~DestructionProbe() override { *destroyedOn_ = std::this_thread::get_id(); }

 private:
  std::shared_ptr<std::optional<std::thread::id>> destroyedOn_;
};

TEST_F(KOGLViewTest, ViewLetGoOnAnotherThreadIsDestroyedOnTheMainThread) {
  foundation::RunLoop::setMainThread(std::this_thread::get_id());
  foundation::RunLoop& loop = foundation::RunLoop::main();
  loop.discardAll();
  struct Case {
    const char* name;
    std::function<std::shared_ptr<KOGLView>()> make;
  } cases[] = {
      {"create",
       [] {
         return KOGLView::create({0, 0, 16, 16});
       }},
      {"interface file",
       [] {
         const auto objects =
             ui::loadInterfaceFromText(R"({"objects": [{"class": "KOGLView", "frame": [0, 0, 16, 16]}]})", nullptr);
         return objects.empty() ? nullptr : std::dynamic_pointer_cast<KOGLView>(objects.front());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<KOGLView> view = c.make();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bounds().size, ui::Size(16, 16));
    view->initWithContext(sharedContext());
    const auto destroyedOn = std::make_shared<std::optional<std::thread::id>>();
    view->addSubview(std::make_shared<DestructionProbe>(destroyedOn));

    // The video queue holds the last reference when the screen lets go of its views.
    std::thread renderThread([held = std::move(view)]() mutable { held.reset(); });
    renderThread.join();
    EXPECT_FALSE(destroyedOn->has_value()) << "handed to the main queue, not destroyed there";

    loop.runOnce();
    ASSERT_TRUE(destroyedOn->has_value());
    EXPECT_EQ(**destroyedOn, std::this_thread::get_id());
  }
  // Dropped on the main thread it goes at once.
  auto view = KOGLView::create({0, 0, 4, 4});
  const auto destroyedOn = std::make_shared<std::optional<std::thread::id>>();
  view->addSubview(std::make_shared<DestructionProbe>(destroyedOn));
  view.reset();
  EXPECT_TRUE(destroyedOn->has_value());
}

TEST_F(KOGLViewTest, FrameFromTheTreeSizesTheNextFramebufferAndTheTreeShowsThePicture) {
  auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 30});
  screen->setBackgroundColor(ui::Color::rgb255(0, 0, 0));
  auto view = KOGLView::create({10, 5, 20, 20});
  view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  screen->addSubview(view);
  view->initWithContext(sharedContext());
  EXPECT_EQ(view->m_viewWidth(), 20);

  // The superview grows by 20 x 10 points; autoresizing gives the view all of it.
  screen->setFrame({0, 0, 60, 40});
  EXPECT_EQ(view->frame(), ui::Rect(10, 5, 40, 30));
  EXPECT_TRUE(view->m_bUpdateFBO());
  // Top half red, bottom half blue in GL's rows (row 0 at the bottom).
  view->resetViewportWithSize(40, 30, 2);
  glClearColor(0, 0, 1, 1);
  view->bindAndClear();
  EXPECT_EQ(view->m_viewWidth(), 40);
  EXPECT_EQ(view->m_viewHeight(), 30);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 15, 40, 15);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(view->presentRenderbuffer());

  const auto colourAt = [](const ui::Image& image, int x, int y) {
    const uint8_t* p = image.pixels().data() + (static_cast<size_t>(y) * image.pixelWidth() + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  using Colour = std::array<int, 3>;
  const Colour red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
  // As drawn: GL's top rows at the top of the view; flipped by the layer as the camera screen
  // shows its previews.
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "as drawn");
    view->layer()->setTransform(flipped ? ui::Transform3D::makeScale(1, -1, 1) : ui::Transform3D::identity());
    const std::shared_ptr<ui::Image> shot = ui::Renderer::renderView(*screen, 1);
    ASSERT_EQ(shot->pixelWidth(), 60);
    EXPECT_EQ(colourAt(*shot, 30, 10), flipped ? blue : red);
    EXPECT_EQ(colourAt(*shot, 30, 30), flipped ? red : blue);
    EXPECT_EQ(colourAt(*shot, 5, 20), black) << "beside the view";
  }
}

}  // namespace
