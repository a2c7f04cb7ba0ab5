// The renderer: a drawn screen sampled at chosen points against the colours its views must
// give there (backgrounds, alpha, clipping, transforms flat and in perspective, images, text,
// animations in flight, alerts), and the pictures GL views presented, flipped as their layers
// say.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Device.h"
#include "platform/gl/ViewSurface.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GLSurfaceLayer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"
#include "support/GlTestFixture.h"

namespace {

using ui::Color;
using ui::Image;
using ui::Rect;
using ui::View;

struct Rgb {
  int r, g, b;
};

Rgb at(const Image& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult near(const Image& image, int x, int y, Rgb expected, int tolerance = 3) {
  const Rgb got = at(image, x, y);
  if (std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
      std::abs(got.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): got (" << got.r << ", " << got.g << ", "
                                       << got.b << "), want (" << expected.r << ", " << expected.g << ", " << expected.b
                                       << ")";
}

constexpr Rgb kGrey{51, 51, 51};  // the root view's white 0.2

std::shared_ptr<View> box(const Rect& frame, Color color) {
  auto view = std::make_shared<View>(frame);
  view->setBackgroundColor(color);
  return view;
}

class RendererTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    foundation::Device::setIdiom(foundation::Idiom::Phone);  // a 480 x 320 screen
    window = std::make_shared<ui::Window>();
    window->setBackgroundColor(Color::black());
    window->makeKeyAndVisible();
    root = box({0, 0, 480, 320}, Color::white(0.2f));
    window->addSubview(root);
  }
  void TearDown() override {
    ui::AlertView::dismissAllForTesting();
    UiTest::TearDown();
  }
  std::shared_ptr<Image> draw() { return ui::Renderer::renderScreen(1); }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<View> root;
};

TEST_F(RendererTest, BackgroundsAlphaAndClipping) {
  root->addSubview(box({10, 10, 100, 50}, Color::rgba(1, 0, 0)));
  auto half = box({200, 10, 100, 50}, Color::rgba(0, 0, 1));
  half->setAlpha(0.5f);
  root->addSubview(half);
  root->addSubview(box({320, 10, 100, 50}, Color::rgba(0, 1, 0, 0.25f)));
  auto hidden = box({10, 200, 50, 50}, Color::white(1));
  hidden->setHidden(true);
  root->addSubview(hidden);
  auto clip = box({10, 100, 60, 60}, Color::white(1));
  clip->setClipsToBounds(true);
  clip->addSubview(box({30, 30, 100, 100}, Color::rgba(1, 0, 0)));
  root->addSubview(clip);
  auto open = box({200, 100, 60, 60}, Color::white(1));
  open->addSubview(box({30, 30, 100, 100}, Color::rgba(1, 0, 0)));
  root->addSubview(open);
  auto rounded = box({350, 100, 100, 100}, Color::rgba(0, 1, 0));
  rounded->layer()->setCornerRadius(30);
  root->addSubview(rounded);

  const auto image = draw();
  ASSERT_EQ(image->pixelWidth(), 480);
  ASSERT_EQ(image->pixelHeight(), 320);
  EXPECT_TRUE(near(*image, 60, 35, {255, 0, 0}));
  EXPECT_TRUE(near(*image, 250, 35, {25, 25, 153}));  // half of blue over the grey
  EXPECT_TRUE(near(*image, 370, 35, {38, 102, 38}));  // a quarter of green over it
  EXPECT_TRUE(near(*image, 30, 220, kGrey));          // hidden
  EXPECT_TRUE(near(*image, 60, 150, {255, 0, 0}));    // inside the clipping parent
  EXPECT_TRUE(near(*image, 100, 150, kGrey));         // outside it: cut
  EXPECT_TRUE(near(*image, 290, 150, {255, 0, 0}));   // a parent that does not clip
  EXPECT_TRUE(near(*image, 353, 103, kGrey));         // the rounded corner
  EXPECT_TRUE(near(*image, 400, 150, {0, 255, 0}));
  EXPECT_TRUE(near(*image, 2, 2, kGrey));
}

TEST_F(RendererTest, FlatTransformsAndWhatAnAnimationShowsNow) {
  auto bar = box({250, 140, 100, 20}, Color::rgba(0, 1, 0));
  bar->setTransform(ui::AffineTransform::makeRotation(static_cast<float>(M_PI / 2)));  // about its centre (300, 150)
  root->addSubview(bar);
  auto small = box({20, 20, 100, 100}, Color::rgba(1, 0, 0));
  small->setTransform(ui::AffineTransform::makeScale(0.5f, 0.5f));
  root->addSubview(small);
  auto fading = box({20, 200, 100, 100}, Color::white(1));
  root->addSubview(fading);
  View::animateWithDuration(1.0, 0, ui::AnimationOption::CurveLinear, [&] { fading->setAlpha(0); });
  runFor(0.25);

  const auto image = draw();
  EXPECT_TRUE(near(*image, 300, 110, {0, 255, 0}));  // the bar stands upright now
  EXPECT_TRUE(near(*image, 340, 150, kGrey));
  EXPECT_TRUE(near(*image, 70, 70, {255, 0, 0}));  // half size about its centre: 45 to 95
  EXPECT_TRUE(near(*image, 40, 70, kGrey));
  // A quarter of the way to transparent: white at three quarters over the grey.
  EXPECT_TRUE(near(*image, 70, 250, {204, 204, 204}, 4));
  EXPECT_EQ(fading->alpha(), 0);  // the model is already there
}

TEST_F(RendererTest, ALayerTurnedInDepthIsDrawnInPerspective) {
  auto card = box({350, 200, 100, 100}, Color::rgba(1, 0, 1));
  // Turned, then seen from 300 points away.
  const ui::Transform3D turn =
      ui::Transform3D::rotate(ui::Transform3D::makePerspective(300), static_cast<float>(M_PI / 4), 0, 1, 0);
  card->layer()->setTransform(turn);
  root->addSubview(card);
  const auto image = draw();

  // Where the corners go, from the transform's own projection.
  auto project = [&](float x, float y) {
    const ui::Point p = turn.apply(ui::Point{x, y});
    return ui::Point{400 + p.x, 250 + p.y};
  };
  const ui::Point leftTop = project(-50, -50), leftBottom = project(-50, 50);
  const ui::Point rightTop = project(50, -50), rightBottom = project(50, 50);
  const float leftHeight = leftBottom.y - leftTop.y, rightHeight = rightBottom.y - rightTop.y;
  ASSERT_GT(std::fabs(leftHeight - rightHeight), 10) << "the two sides are at different depths";
  EXPECT_TRUE(near(*image, 400, 250, {255, 0, 255}));
  for (auto [top, bottom] : {std::pair{leftTop, leftBottom}, std::pair{rightTop, rightBottom}}) {
    const float x = top.x, midY = (top.y + bottom.y) / 2;
    const float inward = x < 400 ? 3.0f : -3.0f;
    EXPECT_TRUE(near(*image, static_cast<int>(x + inward), static_cast<int>(midY), {255, 0, 255}, 40)) << x;
    EXPECT_TRUE(near(*image, static_cast<int>(x - inward), static_cast<int>(midY), kGrey, 40)) << x;
    // Near the top of this side: inside just below its corner, outside just above.
    EXPECT_TRUE(near(*image, static_cast<int>(x + 2 * inward), static_cast<int>(top.y + 4), {255, 0, 255}, 60));
    EXPECT_TRUE(near(*image, static_cast<int>(x + 2 * inward), static_cast<int>(top.y - 4), kGrey, 40));
  }
}

TEST_F(RendererTest, ImagesByContentModeAndText) {
  auto picture = std::make_shared<Image>(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = picture->at(x, y);
      p[0] = 255, p[1] = x < 2 ? 255 : 0, p[2] = x < 2 ? 0 : 255, p[3] = 255;  // yellow | magenta
    }
  auto fit = std::make_shared<ui::ImageView>(Rect{20, 20, 200, 100});
  fit->setImage(picture);
  fit->setContentMode(ui::ContentMode::ScaleAspectFit);  // 100 x 100 in the middle
  root->addSubview(fit);
  auto label = std::make_shared<ui::Label>(Rect{20, 200, 200, 40});
  label->setText("QUIB");
  label->setFont(ui::Font::boldSystemFontOfSize(30));
  label->setTextColor(Color::white(1));
  label->setTextAlignment(ui::TextAlignment::Center);
  root->addSubview(label);

  const auto image = draw();
  EXPECT_TRUE(near(*image, 90, 70, {255, 255, 0}));
  EXPECT_TRUE(near(*image, 150, 70, {255, 0, 255}));
  EXPECT_TRUE(near(*image, 40, 70, kGrey));  // beside the fitted picture
  // The text: white strokes in the middle of the label, nothing at its far ends.
  const float textWidth = label->font().widthOfText("QUIB");
  int lit = 0;
  for (int y = 200; y < 240; ++y)
    for (int x = 20; x < 220; ++x) {
      const bool white = at(*image, x, y).r > 200;
      lit += white;
      if (white) {
        EXPECT_GT(x, 120 - textWidth / 2 - 2);
        EXPECT_LT(x, 120 + textWidth / 2 + 2);
      }
    }
  EXPECT_GT(lit, 150);
}

TEST_F(RendererTest, AlertsAreDrawnAboveTheDimmedScreen) {
  ui::AlertView::create("Delete?", "", {}, "NO", {"YES"})->show();
  const auto image = draw();
  EXPECT_TRUE(near(*image, 5, 5, {31, 31, 31}));  // the grey at 60 %
  // The box (284 wide, in the middle), just inside its left edge, over the dimming.
  EXPECT_TRUE(near(*image, 103, 160, {17, 33, 80}, 6));
  EXPECT_TRUE(near(*image, 94, 160, {31, 31, 31}));
}

TEST_F(RendererTest, AViewDrawnAloneAndIntoABitmapContext) {
  auto panel = box({100, 100, 40, 20}, Color::rgba(0, 0, 1));
  panel->addSubview(box({0, 0, 20, 20}, Color::rgba(1, 0, 0)));
  root->addSubview(panel);
  const auto alone = ui::Renderer::renderView(*panel, 2);
  ASSERT_EQ(alone->pixelWidth(), 80);
  EXPECT_TRUE(near(*alone, 10, 20, {255, 0, 0}));
  EXPECT_TRUE(near(*alone, 70, 20, {0, 0, 255}));

  // As a snapshot for a layer's contents: the model, at the context's scale.
  ui::ImageContext context({40, 20}, false, 1);
  ui::Renderer::renderLayerInContext(*panel->layer(), context.context());
  const auto snapshot = context.image();
  EXPECT_TRUE(near(*snapshot, 5, 10, {255, 0, 0}));
  EXPECT_TRUE(near(*snapshot, 35, 10, {0, 0, 255}));
  auto face = std::make_shared<ui::Layer>();
  face->setFrame({300, 100, 80, 40});
  face->setContents(snapshot);
  root->layer()->addSublayer(face);
  const auto screen = draw();
  EXPECT_TRUE(near(*screen, 310, 120, {255, 0, 0}));  // stretched to twice its size
  EXPECT_TRUE(near(*screen, 370, 120, {0, 0, 255}));
}

// ---- GL views ----

class RendererGlTest : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    foundation::Clock::setCurrent(clock);
    foundation::RunLoop::main().discardAll();
    ui::Application::shared().resetForTesting();
    foundation::Device::setIdiom(foundation::Idiom::Phone);
  }
  void TearDown() override {
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    foundation::RunLoop::main().discardAll();
    ui::Application::shared().resetForTesting();
    foundation::Device::setIdiom(std::nullopt);
    foundation::Clock::setCurrent(nullptr);
    GlTest::TearDown();
  }

  // Presents a picture whose upper half (GL's higher rows: the top of the screen) is red and
  // lower half blue.
  void presentRedOverBlue(int width, int height) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    ASSERT_TRUE(surface->allocateStorage(width, height));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height / 2, width, height / 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(surface->present(framebuffer));
  }

  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>(100);
  std::shared_ptr<gl::ViewSurface> surface = std::make_shared<gl::ViewSurface>();
  GLuint framebuffer = 0, renderbuffer = 0;
};

TEST_F(RendererGlTest, PresentedPicturesAreComposedUnderTheirLayersTransform) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto upright = std::make_shared<ui::GLSurfaceView>(Rect{20, 20, 120, 80}, surface);
  auto flipped = std::make_shared<ui::GLSurfaceView>(Rect{200, 20, 120, 80}, surface);
  // As the camera screen shows its previews: turned over vertically.
  flipped->layer()->setTransform(ui::Transform3D::makeScale(1, -1, 1));
  auto empty = std::make_shared<ui::GLSurfaceView>(Rect{20, 200, 50, 50}, std::make_shared<gl::ViewSurface>());
  empty->setBackgroundColor(Color::rgba(0, 1, 0));
  window->addSubview(upright);
  window->addSubview(flipped);
  window->addSubview(empty);
  presentRedOverBlue(60, 40);

  const auto image = ui::Renderer::renderScreen(1);
  EXPECT_TRUE(near(*image, 80, 30, {255, 0, 0}));
  EXPECT_TRUE(near(*image, 80, 90, {0, 0, 255}));
  EXPECT_TRUE(near(*image, 260, 30, {0, 0, 255}));
  EXPECT_TRUE(near(*image, 260, 90, {255, 0, 0}));
  EXPECT_TRUE(near(*image, 45, 225, {0, 255, 0}));  // nothing presented yet: its background
  EXPECT_TRUE(near(*image, 400, 200, {0, 0, 0}));   // the window's black
}

}  // namespace
