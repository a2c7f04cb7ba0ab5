// Gradient and shape layers drawn by the renderer, on their own and as masks; the point-in-path
// query; the injectable random source.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/GradientLayer.h"
#include "platform/ui/RandomSource.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/UiTest.h"

namespace {

using ui::Color;
using ui::Rect;

struct Rgba {
  int r, g, b, a;
};

// Copies the four bytes out as red, green, blue and alpha, so the result does not point into the
// image. Coordinates are pixels, which match points here because the fixture draws at scale 1.
Rgba at(const ui::Image& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Allows 4 steps out of 255 per channel, enough for rounding and for sampling slightly off a
// colour stop.
void expectNear(Rgba got, Rgba want, const char* where) {
  EXPECT_NEAR(got.r, want.r, 4) << where;
  EXPECT_NEAR(got.g, want.g, 4) << where;
  EXPECT_NEAR(got.b, want.b, 4) << where;
  EXPECT_NEAR(got.a, want.a, 4) << where;
}

// Each test gets a fresh fixture and so its own 100 x 40 host view. A test hangs layers on the
// host's layer and then calls draw.
class LayerKindsTest : public ui::testing::UiTest {
 protected:
  std::shared_ptr<ui::Image> draw() { return ui::Renderer::renderView(*host, 1); }
  std::shared_ptr<ui::View> host = std::make_shared<ui::View>(Rect{0, 0, 100, 40});
};

TEST_F(LayerKindsTest, AGradientRunsFromStartToEndThroughItsStops) {
  auto gradient = std::make_shared<ui::GradientLayer>();
  gradient->setFrame({0, 0, 100, 40});
  gradient->setStartPoint({0, 0.5f});
  gradient->setEndPoint({1, 0.5f});
  // No stop positions are given, so the three colours are spread evenly at 0, 0.5 and 1. Start and
  // end points are fractions of the layer's size, not points.
  gradient->setColors({Color::rgba(1, 0, 0), Color::rgba(0, 1, 0), Color::rgba(0, 0, 1)});
  host->layer()->addSublayer(gradient);
  auto picture = draw();
  // The centre of pixel 0 is 0.005 along the gradient, 0.01 of the way from red to green: roughly
  // 252 red and 3 green, within the tolerance.
  expectNear(at(*picture, 0, 20), {253, 2, 0, 255}, "left end");
  expectNear(at(*picture, 50, 20), {0, 253, 2, 255}, "middle stop");
  expectNear(at(*picture, 99, 20), {0, 2, 253, 255}, "right end");
  expectNear(at(*picture, 25, 5), {128, 128, 0, 255}, "half way between the first stops");
  // The query gives the same colours as the drawing.
  EXPECT_EQ(gradient->colorAt({0.5f, 0.9f}), Color::rgba(0, 1, 0));
  // A quarter along is halfway between the first two stops. The y value has no effect because the
  // gradient runs horizontally.
  const auto quarter = gradient->colorAt({0.25f, 0});
  ASSERT_TRUE(quarter);
  EXPECT_NEAR(quarter->red, 0.5f, 1e-5);
  EXPECT_NEAR(quarter->green, 0.5f, 1e-5);
}

TEST_F(LayerKindsTest, AShapeFillsItsPathOverItsBackground) {
  auto shape = std::make_shared<ui::ShapeLayer>();
  shape->setFrame({0, 0, 100, 40});
  shape->setBackgroundColor(Color::rgba(0, 0, 1));
  ui::Path path;
  path.addRect({10, 10, 20, 20});
  shape->setPath(path);
  shape->setFillColor(Color::rgba(1, 0, 0));
  host->layer()->addSublayer(shape);
  auto picture = draw();
  // The path covers 10 to 30 on both axes, so this pixel also shows that the fill is drawn above
  // the background.
  expectNear(at(*picture, 20, 20), {255, 0, 0, 255}, "inside the path");
  expectNear(at(*picture, 60, 20), {0, 0, 255, 255}, "outside the path");
}

TEST_F(LayerKindsTest, AShapeAsMaskLetsThroughByItsAlpha) {
  host->setBackgroundColor(Color::rgba(1, 1, 1));
  auto mask = std::make_shared<ui::ShapeLayer>();
  mask->setFrame({0, 0, 100, 40});
  // The black must not tint the white host: a mask contributes its alpha and nothing else.
  mask->setBackgroundColor(Color{0, 0, 0, 0.5f});
  ui::Path path;
  path.addEllipse({0, 0, 40, 40});
  // No fill colour is set, so full opacity inside the ellipse depends on a new shape's fill being
  // opaque.
  mask->setPath(path);
  host->layer()->setMask(mask);
  auto picture = draw();
  expectNear(at(*picture, 20, 20), {255, 255, 255, 255}, "inside the ellipse");
  EXPECT_NEAR(at(*picture, 80, 20).a, 128, 3) << "outside: half through";
  // About 26 points from the ellipse's centre, beyond its radius of 20, though still inside its
  // bounding square.
  EXPECT_NEAR(at(*picture, 1, 1).a, 128, 3) << "the ellipse's corner";
}

TEST_F(LayerKindsTest, AGradientMaskedToPartOfItsWidth) {
  auto gradient = std::make_shared<ui::GradientLayer>();
  gradient->setFrame({0, 0, 100, 40});
  // Two equal stops give a flat green, so differences in alpha can come from the mask alone.
  gradient->setColors({Color::rgba(0, 1, 0), Color::rgba(0, 1, 0)});
  auto mask = std::make_shared<ui::Layer>();
  mask->setFrame({0, 0, 100, 40});
  mask->setBackgroundColor(Color::black());
  // The scale works about the layer's centre, leaving the mask over x = 25 to 75. Scaled from the
  // left edge it would cover 0 to 50 and pixel 20 would show.
  mask->setTransform(ui::Transform3D::makeScale(0.5f, 1, 1));
  gradient->setMask(mask);
  host->layer()->addSublayer(gradient);
  auto picture = draw();
  EXPECT_EQ(at(*picture, 20, 20).a, 0) << "left quarter hidden";
  EXPECT_EQ(at(*picture, 50, 20).a, 255) << "middle half shown";
  EXPECT_EQ(at(*picture, 80, 20).a, 0) << "right quarter hidden";
}

TEST(PathTest, PointInPathFollowsTheArcsDirection) {
  // A quarter wedge from twelve to three o'clock, turning clockwise on the screen.
  ui::Path wedge;
  wedge.moveTo({50, 50});
  // With y pointing down, -90 degrees is the top, (50, 10), and the arc ends at (90, 50). Starting
  // the path at the centre makes the area a wedge. The first test point is about 28 from the
  // centre, inside the radius of 40.
  wedge.addArc({50, 50}, 40, -M_PI / 2, 0, true);
  wedge.closePath();
  EXPECT_TRUE(wedge.contains({70, 30}));   // upper right
  EXPECT_FALSE(wedge.contains({30, 30}));  // upper left
  EXPECT_FALSE(wedge.contains({70, 70}));  // lower right

  // The same angles the other way round take the other three quarters.
  ui::Path rest;
  rest.moveTo({50, 50});
  rest.addArc({50, 50}, 40, -M_PI / 2, 0, false);
  rest.closePath();
  EXPECT_FALSE(rest.contains({70, 30}));
  EXPECT_TRUE(rest.contains({30, 30}));
  EXPECT_TRUE(rest.contains({70, 70}));
  // An empty path contains no point, not even the origin.
  EXPECT_FALSE(ui::Path().contains({0, 0}));
}

TEST(RandomSourceTest, AnInjectedSourceIsUsedUntilRemoved) {
  std::uint32_t next = 7;
  // The lambda refers to the local `next`, so it has to be replaced before this test returns. The
  // source that was active is kept so that it can be put back.
  auto previous = ui::setRandomSource([&next] { return next++; });
  EXPECT_EQ(ui::random32(), 7u);
  EXPECT_EQ(ui::random32(), 8u);
  ui::setRandomSource(previous);
  // The system's source: not the injected sequence (two equal draws in a row are a 1 in 2^32
  // chance, two more a 1 in 2^64).
  const std::uint32_t a = ui::random32(), b = ui::random32(), c = ui::random32();
  EXPECT_FALSE(a == b && b == c);
  // Two injected draws took `next` from 7 to 9. Had the injected source still been in use, the
  // three later draws would have moved it on.
  EXPECT_EQ(next, 9u);
}

}  // namespace
