/*
 * Checks layer geometry, the layer tree, point conversion and key paths on bare layers, without
 * drawing. One rule links the tests: the frame follows from position, anchor point, bounds and
 * transform, so setting a frame changes position and bounds, and the order of the setters matters.
 * Conversion between layers builds on the same geometry, going up one branch of the tree and down
 * another. The last test uses the clocked fixture, since it compares the model with the values on
 * screen. Where sines or divisions come in, values are compared with a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/Layer.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

// Rounded to float, so the sine of a half turn is about -9e-8 and not 0; turned points are
// therefore not compared exactly.
constexpr float kPi = std::numbers::pi_v<float>;

void expectRectNear(const Rect& actual, const Rect& expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
  EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
  EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

TEST(LayerGeometry, FrameFollowsPositionAnchorAndBounds) {
  auto face = std::make_shared<Layer>();
  // The anchor is set before the frame because setFrame() derives the position from it: with (1,
  // 1) the position is the bottom right corner, (480, 50).
  face->setAnchorPoint({1, 1});  // the cube's faces
  face->setFrame({0, 0, 480, 50});
  EXPECT_EQ(face->position(), (Point{480, 50}));
  EXPECT_EQ(face->bounds(), (Rect{0, 0, 480, 50}));

  // A new anchor keeps the position, so the frame moves.
  face->setAnchorPoint({0.5f, 0.5f});
  // The position is still (480, 50), so the origin is 480 - 0.5 * 480 = 240 and 50 - 0.5 * 50 =
  // 25.
  EXPECT_EQ(face->frame(), (Rect{240, 25, 480, 50}));
  // The bounds origin shifts the content, not the frame.
  face->setBounds({10, 10, 480, 50});
  EXPECT_EQ(face->frame(), (Rect{240, 25, 480, 50}));
}

TEST(LayerGeometry, FrameUnderATransform) {
  struct Case {
    const char* name;
    Transform3D transform;
    Rect frame;
  };
  // A 100 x 50 layer centred on (100, 100).
  const Case cases[] = {
      {"half size about the centre", Transform3D::makeScale(0.5f, 0.5f, 1), {75, 87.5f, 50, 25}},
      {"quarter turn swaps the sides", Transform3D::makeRotation(kPi / 2, 0, 0, 1), {75, 50, 50, 100}},
      {"vertical flip keeps the frame", Transform3D::makeScale(1, -1, 1), {50, 75, 100, 50}},
      {"translation moves it", Transform3D::makeTranslation(10, -5, 0), {60, 70, 100, 50}},
  };
  // The transform works about the anchor, so the centre stays at (100, 100) unless the layer is
  // translated. Half size gives 50 x 25 with its origin at 100 - 25 = 75 and 100 - 12.5 = 87.5.
  for (const Case& c : cases) {
    auto layer = std::make_shared<Layer>();
    // Set while the transform is still the identity, so the bounds become 100 x 50. After the
    // transform, setFrame() would solve for other bounds.
    layer->setFrame({50, 75, 100, 50});
    layer->setTransform(c.transform);
    expectRectNear(layer->frame(), c.frame);
    EXPECT_EQ(layer->bounds().size, (Size{100, 50})) << c.name;
  }
}

TEST(LayerGeometry, SettingTheFrameUnderATransformKeepsTheTransform) {
  // The last-frame flight: scaled by 0.7 and raised, then its frame set to the library button.
  auto layer = std::make_shared<Layer>();
  layer->setFrame({0, 0, 480, 270});
  const Transform3D t = Transform3D::translate(Transform3D::makeScale(0.7f, 0.7f, 0.7f), 0, -50, 0);
  layer->setTransform(t);
  // Solves for the bounds that the scale brings to the asked size: 45 / 0.7 is about 64.3 and 35 /
  // 0.7 is 50. The position makes up for the transform's offset.
  layer->setFrame({415, 285, 45, 35});
  EXPECT_EQ(layer->transform(), t);
  expectRectNear(layer->frame(), {415, 285, 45, 35});
  EXPECT_NEAR(layer->bounds().size.width, 45 / 0.7f, 1e-3);
  EXPECT_NEAR(layer->bounds().size.height, 50, 1e-3);

  // Under a tilt the size cannot be solved for: the bounds stay and the frame's origin is met.
  layer->setTransform(Transform3D::makeRotation(kPi / 4, 0, 0, 1));
  const Size before = layer->bounds().size;
  layer->setFrame({10, 20, 30, 30});
  EXPECT_EQ(layer->bounds().size, before);
  // Just the origin is checked: the frame is now the box around the tilted bounds, about 80.8 on a
  // side, not 30.
  EXPECT_NEAR(layer->frame().origin.x, 10, 1e-3);
  EXPECT_NEAR(layer->frame().origin.y, 20, 1e-3);
}

TEST(LayerTree, InsertionOrderAndMoves) {
  auto root = std::make_shared<Layer>();
  auto a = std::make_shared<Layer>(), b = std::make_shared<Layer>(), c = std::make_shared<Layer>();
  root->addSublayer(a);
  root->addSublayer(c);
  // Below means earlier in the list. The neighbour is passed as a raw pointer and serves to find
  // the place.
  root->insertSublayerBelow(b, c.get());
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b, c}));
  root->insertSublayerAbove(a, c.get());  // an existing sublayer moves
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, c, a}));
  auto d = std::make_shared<Layer>();
  // The new layer takes the old one's place in the middle, and the old one loses its superlayer.
  root->replaceSublayer(c.get(), d);
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, d, a}));
  EXPECT_EQ(c->superlayer(), nullptr);

  auto other = std::make_shared<Layer>();
  other->addSublayer(b);  // taken from root
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{d, a}));
  EXPECT_EQ(b->superlayer(), other);
  b->removeFromSuperlayer();
  EXPECT_TRUE(other->sublayers().empty());
  // A layer inside itself would make the tree a cycle, and walks along it would not end.
  root->addSublayer(root);  // refused
  EXPECT_EQ(root->sublayers().size(), 2u);
}

TEST(LayerTree, PointsConvertThroughTransformsAndSublayerTransforms) {
  auto root = std::make_shared<Layer>();
  root->setFrame({0, 0, 480, 320});
  auto box = std::make_shared<Layer>();
  box->setFrame({100, 100, 200, 100});
  root->addSublayer(box);
  auto child = std::make_shared<Layer>();
  child->setFrame({0, 0, 50, 50});
  box->addSublayer(child);

  // Null stands for the space at the top of the tree; the box's origin adds 100 to both
  // coordinates.
  EXPECT_EQ(child->convertPoint({10, 10}, nullptr), (Point{110, 110}));
  EXPECT_EQ(root->convertPoint({110, 110}, child.get()), (Point{10, 10}));

  // A half turn of the box's sublayers about the box's anchor, (100, 50) in the box.
  box->setSublayerTransform(Transform3D::makeRotation(kPi, 0, 0, 1));
  // The half turn takes (10, 10) to (2 * 100 - 10, 2 * 50 - 10) = (190, 90) in the box, and the
  // box's origin adds 100 to each.
  const Point turned = child->convertPoint({10, 10}, nullptr);
  EXPECT_NEAR(turned.x, 100 + 190, 1e-3);
  EXPECT_NEAR(turned.y, 100 + 90, 1e-3);
  const Point back = child->convertPointFrom(turned, nullptr);
  EXPECT_NEAR(back.x, 10, 1e-3);
  EXPECT_NEAR(back.y, 10, 1e-3);

  // The box's own transform applies about its own anchor; the bounds origin offsets its space.
  box->setSublayerTransform(Transform3D::identity());
  box->setTransform(Transform3D::makeScale(2, 2, 1));
  box->setBounds({-20, 0, 200, 100});
  // The box's position is still (200, 150). Doubled, its bounds cover 400 x 200 around that point,
  // so the corner lands at (0, 50). The corner's own coordinates are (-20, 0) because of the
  // bounds origin.
  const Point p = box->convertPoint({-20, 0}, root.get());  // the box's top-left corner
  EXPECT_NEAR(p.x, 200 - 200, 1e-3);
  EXPECT_NEAR(p.y, 150 - 100, 1e-3);
  // Between siblings of different trees branches.
  auto sibling = std::make_shared<Layer>();
  sibling->setFrame({400, 0, 10, 10});
  root->addSublayer(sibling);
  const Point q = sibling->convertPoint({0, 0}, box.get());
  // Going there and back must end at the start, whatever the point between is.
  const Point r = box->convertPoint(q, sibling.get());
  EXPECT_NEAR(r.x, 0, 1e-3);
  EXPECT_NEAR(r.y, 0, 1e-3);
}

TEST(LayerKeyPaths, ReadAndSetComponentsOfProperties) {
  auto layer = std::make_shared<Layer>();
  EXPECT_TRUE(layer->setValueForKeyPath("transform.rotation.z", kPi / 2));
  EXPECT_TRUE(nearlyEqual(layer->transform(), Transform3D::makeRotation(kPi / 2, 0, 0, 1)));
  // Sets the scale of all axes and keeps the rotation from before, as the two reads below show.
  EXPECT_TRUE(layer->setValueForKeyPath("transform.scale", 2.0f));
  EXPECT_NEAR(std::get<float>(layer->valueForKeyPath("transform.scale.y")), 2, 1e-5);
  EXPECT_NEAR(std::get<float>(layer->valueForKeyPath("transform.rotation")), kPi / 2, 1e-5);

  EXPECT_TRUE(layer->setValueForKeyPath("sublayerTransform", Transform3D::makePerspective(1000)));
  EXPECT_TRUE(layer->setValueForKeyPath("sublayerTransform.translation.z", -25.0f));
  EXPECT_NEAR(layer->sublayerTransform().m43, -25, 1e-4);
  // The translation is written beside the perspective: m34 keeps its -1 / 1000.
  EXPECT_NEAR(layer->sublayerTransform().m34, -0.001f, 1e-7);

  layer->setTransform(Transform3D::identity());
  layer->setAnchorPoint({0.5f, 0.5f});
  layer->setBounds({0, 0, 20, 10});
  // The origin is met by moving the position: 20 + 0.5 * 20 = 30 and 35 + 0.5 * 10 = 40.
  EXPECT_TRUE(layer->setValueForKeyPath("frame.origin", Point{20, 35}));  // as the mosaic places its tiles
  EXPECT_EQ(layer->position(), (Point{30, 40}));
  EXPECT_TRUE(layer->setValueForKeyPath("position.x", 5.0f));
  EXPECT_EQ(layer->position(), (Point{5, 40}));
  EXPECT_TRUE(layer->setValueForKeyPath("backgroundColor", Color::black()));
  EXPECT_EQ(layer->backgroundColor(), Color::black());

  // False answers a component the property lacks, a value of the wrong type and an unknown
  // property; reading an unknown component gives monostate.
  EXPECT_FALSE(layer->setValueForKeyPath("position.z", 1.0f));
  EXPECT_FALSE(layer->setValueForKeyPath("opacity", Point{1, 1}));
  EXPECT_FALSE(layer->setValueForKeyPath("wobble", 1.0f));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(layer->valueForKeyPath("transform.skew")));
  // The frame's origin can be set by path, but the frame is derived, so it is not itself a target
  // for animations.
  EXPECT_FALSE(isAnimatableKeyPath("frame"));
  EXPECT_TRUE(isAnimatableKeyPath("sublayerTransform.rotation.y"));
}

class LayerModel : public UiTest {};

// Outside any animation block or transaction a change takes effect at once.
TEST_F(LayerModel, ChangesOutsideBlocksAreImmediate) {
  auto root = std::make_shared<Layer>();
  auto layer = std::make_shared<Layer>();
  // A layer outside a tree would not animate in any case, so the layer is put into one to make the
  // check mean something.
  root->addSublayer(layer);
  layer->setOpacity(0.25f);
  layer->setPosition({7, 8});
  EXPECT_FALSE(layer->hasAnimations());
  EXPECT_EQ(layer->presentation().opacity, 0.25f);
  EXPECT_EQ(layer->presentation().position, (Point{7, 8}));
}

}  // namespace
}  // namespace ui
