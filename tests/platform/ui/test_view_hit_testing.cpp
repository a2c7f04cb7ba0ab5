#include <gtest/gtest.h>

#include <numbers>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

constexpr float kPi = std::numbers::pi_v<float>;

void expectPointNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3);
  EXPECT_NEAR(actual.y, expected.y, 1e-3);
}

// A phone-sized screen: a preview filling the top, with a panel of two buttons below.
class HitTesting : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->setHidden(false);
    window->addSubview(preview);
    preview->addSubview(marker);
    window->addSubview(panel);
    panel->addSubview(left);
    panel->addSubview(right);
  }

  std::shared_ptr<View> hit(Point p) { return window->hitTest(p, nullptr); }

  std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 480, 320});
  std::shared_ptr<View> preview = std::make_shared<View>(Rect{0, 0, 480, 270});
  std::shared_ptr<View> marker = std::make_shared<View>(Rect{10, 10, 40, 40});  // top left of the preview
  std::shared_ptr<View> panel = std::make_shared<View>(Rect{0, 270, 480, 50});
  std::shared_ptr<View> left = std::make_shared<View>(Rect{0, 0, 100, 50});
  std::shared_ptr<View> right = std::make_shared<View>(Rect{380, 0, 100, 50});
};

TEST_F(HitTesting, PointsConvertBetweenViews) {
  expectPointNear(right->convertPointToView({10, 10}, nullptr), {390, 280});
  expectPointNear(right->convertPointToView({10, 10}, left.get()), {390, 10});
  expectPointNear(left->convertPointFromView({10, 10}, right.get()), {390, 10});
  expectPointNear(marker->convertPointFromView({15, 15}, nullptr), {5, 5});
  // Scrolling a container shifts its bounds origin: its subviews move the other way.
  panel->setBounds({100, 0, 480, 50});
  expectPointNear(right->convertPointToView({0, 0}, nullptr), {280, 270});
  const Rect r = right->convertRectToView({0, 0, 100, 50}, nullptr);
  EXPECT_EQ(r, (Rect{280, 270, 100, 50}));
}

TEST_F(HitTesting, ThroughAVerticalFlip) {
  // The preview shows the GL picture with its layer scaled by (1, -1, 1): what the view's
  // bounds call the top is drawn at the bottom of the screen.
  preview->layer()->setTransform(Transform3D::makeScale(1, -1, 1));
  EXPECT_EQ(hit({20, 20}), preview);  // screen top: the view's bottom
  EXPECT_EQ(hit({20, 255}), marker);  // screen bottom: the marker's place
  expectPointNear(marker->convertPointToView({0, 0}, nullptr), {10, 260});
  expectPointNear(preview->convertPointFromView({20, 255}, nullptr), {20, 15});
  EXPECT_EQ(hit({400, 300}), right);  // the panel is not affected
}

TEST_F(HitTesting, ThroughAHalfTurnAndAPerspectiveTurn) {
  // The tablet turns its controls by 180 degrees about their centre.
  panel->layer()->setTransform(Transform3D::makeRotation(kPi, 0, 0, 1));
  EXPECT_EQ(hit({20, 300}), right);
  EXPECT_EQ(hit({460, 300}), left);
  // Turned edge-on in depth, the preview takes no touches; its frame is still there.
  preview->layer()->setTransform(Transform3D::rotate(Transform3D::makePerspective(700), kPi / 2, 0, 1, 0));
  EXPECT_EQ(hit({20, 20}), window);
}

TEST_F(HitTesting, HiddenFaintAndNonInteractiveViewsTakeNoTouches) {
  enum Expect { Marker, Preview, Window, Front };
  struct Case {
    const char* name;
    std::function<void()> change;
    Expect expected;  // at the marker
  };
  const std::vector<Case> cases = {
      {"as built", [] {}, Marker},
      {"marker hidden", [&] { marker->setHidden(true); }, Preview},
      {"marker alpha below 0.01", [&] { marker->setAlpha(0.009f); }, Preview},
      {"marker alpha 0.01 still counts", [&] { marker->setAlpha(0.01f); }, Marker},
      {"marker interaction off", [&] { marker->setUserInteractionEnabled(false); }, Preview},
      {"preview interaction off hides its subtree", [&] { preview->setUserInteractionEnabled(false); }, Window},
      {"preview hidden hides its subtree", [&] { preview->setHidden(true); }, Window},
      {"preview alpha 0 hides its subtree", [&] { preview->setAlpha(0); }, Window},
      {"a sibling in front wins",
       [&] {
         window->addSubview(std::make_shared<View>(Rect{0, 0, 100, 100}));
       },
       Front},
  };
  for (const Case& c : cases) {
    window = std::make_shared<ui::Window>(Rect{0, 0, 480, 320});  // fresh views for each case
    window->setHidden(false);
    preview = std::make_shared<View>(Rect{0, 0, 480, 270});
    marker = std::make_shared<View>(Rect{10, 10, 40, 40});
    window->addSubview(preview);
    preview->addSubview(marker);
    c.change();
    const std::shared_ptr<View> expected[] = {marker, preview, window, window->subviews().back()};
    EXPECT_EQ(hit({20, 20}), expected[c.expected]) << c.name;
  }
}

TEST_F(HitTesting, SubviewsOutsideTheirSuperviewsBoundsAreNotHit) {
  auto outside = std::make_shared<View>(Rect{0, -30, 50, 20});  // above the panel, over the preview
  panel->addSubview(outside);
  EXPECT_EQ(hit({10, 250}), preview);
  panel->setClipsToBounds(true);
  EXPECT_EQ(hit({10, 250}), preview);
}

TEST_F(HitTesting, AnimatingViewsTakeTouchesOnlyWhenTheBlockAllowsIt) {
  View::animateWithDuration(0.5, [&] { marker->setAlpha(0.5f); });
  EXPECT_EQ(hit({20, 20}), preview);
  runFor(0.5);
  EXPECT_EQ(hit({20, 20}), marker);
  View::animateWithDuration(0.5, 0, AnimationOption::AllowUserInteraction, [&] { marker->setAlpha(1); }, {});
  EXPECT_EQ(hit({20, 20}), marker);
}

}  // namespace
}  // namespace ui
