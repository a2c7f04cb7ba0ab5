// The busy spinner put over a view and taken away again.
#include <gtest/gtest.h>

#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using ui::ActivityIndicatorView;
using ui::ActivityIndicatorViewStyle;
using ui::Rect;

// Checks that showIndicator keeps a view to one spinner and that hideIndicator takes it away
// again. The fixture puts a 100 x 60 host inside a key window, so a test can either name the host
// or pass null and reach the window. Both calls act on what earlier calls left in the view tree,
// so their order within a test matters.
class BusySpinnerTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(host);
  }

  // Looks at direct subviews only: a spinner nested one level deeper counts as zero, which
  // ASpinnerAnywhereInsideTheViewCounts relies on.
  static size_t spinnersIn(const ui::View& view) {
    size_t n = 0;
    for (const auto& sub : view.subviews())
      if (sub->tag() == kKNSIndicatorTag) ++n;
    return n;
  }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::View> host = std::make_shared<ui::View>(Rect{40, 30, 100, 60});
};

TEST_F(BusySpinnerTest, ShowsOneStartedSpinnerInTheMiddle) {
  auto shown = std::dynamic_pointer_cast<ActivityIndicatorView>(showIndicator(host, 2));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->superview(), host);
  EXPECT_EQ(shown->tag(), 1122335);
  EXPECT_EQ(shown->style(), ActivityIndicatorViewStyle::Gray);
  EXPECT_TRUE(shown->isAnimating());
  EXPECT_FALSE(shown->isHidden());
  EXPECT_TRUE(shown->hidesWhenStopped());
  // Centred in the host's own coordinates, not the window's: (100 - 20) / 2 = 40 and (60 - 20) / 2
  // = 20.
  EXPECT_EQ(shown->frame(), (Rect{40, 20, 20, 20}));
  EXPECT_EQ(shown->autoresizingMask(), 45u);
}

TEST_F(BusySpinnerTest, ASecondShowKeepsTheFirstSpinnerWhateverTheStyle) {
  auto first = showIndicator(host, 2);
  first->setFrame({1, 2, 20, 20});  // moved by someone: a second show must not move it back
  auto second = showIndicator(host, 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(spinnersIn(*host), 1u);
  EXPECT_EQ(second->frame(), (Rect{1, 2, 20, 20}));
  EXPECT_EQ(std::static_pointer_cast<ActivityIndicatorView>(second)->style(), ActivityIndicatorViewStyle::Gray);
}

TEST_F(BusySpinnerTest, ASpinnerAnywhereInsideTheViewCounts) {
  auto inner = std::make_shared<ui::View>(Rect{0, 0, 50, 50});
  host->addSubview(inner);
  auto spinner = showIndicator(inner, 1);
  // The spinner inside inner is returned, so host gets none of its own and its direct count stays
  // 0.
  EXPECT_EQ(showIndicator(host, 1), spinner);
  EXPECT_EQ(spinnersIn(*host), 0u);
}

TEST_F(BusySpinnerTest, StaysCentredWhenTheViewIsResized) {
  auto spinner = showIndicator(host, 0);  // large: 37 x 37, at a fraction of a point
  // (100 - 37) / 2 = 31.5 and (60 - 37) / 2 = 11.5: the origin is not rounded to whole points.
  EXPECT_EQ(spinner->frame(), (Rect{31.5f, 11.5f, 37, 37}));
  host->setFrame({0, 0, 300, 201});
  EXPECT_FLOAT_EQ(spinner->center().x, 150);
  EXPECT_FLOAT_EQ(spinner->center().y, 100.5f);
  EXPECT_EQ(spinner->bounds().size, (ui::Size{37, 37}));
}

TEST_F(BusySpinnerTest, HideStopsAndRemovesIt) {
  // Holding this pointer keeps the spinner alive after its removal, so its state can still be read
  // and a new spinner cannot reuse its address.
  auto spinner = std::static_pointer_cast<ActivityIndicatorView>(showIndicator(host, 1));
  hideIndicator(host);
  EXPECT_FALSE(spinner->isAnimating());
  EXPECT_TRUE(spinner->isHidden());
  EXPECT_EQ(spinner->superview(), nullptr);
  EXPECT_EQ(host->viewWithTag(kKNSIndicatorTag), nullptr);
  // Shown again afterwards: a new one.
  EXPECT_NE(showIndicator(host, 1), spinner);
}

TEST_F(BusySpinnerTest, HideWithoutASpinnerChangesNothing) {
  auto other = std::make_shared<ui::View>(Rect{0, 0, 10, 10});
  host->addSubview(other);
  hideIndicator(host);
  EXPECT_EQ(host->subviews().size(), 1u);
  EXPECT_EQ(other->superview(), host);
}

TEST_F(BusySpinnerTest, NoViewMeansTheKeyWindow) {
  auto spinner = showIndicator(nullptr, 1);
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->superview(), window);
  EXPECT_EQ(showIndicator(nullptr, 1), spinner);
  EXPECT_EQ(spinnersIn(*window), 1u);
  hideIndicator(nullptr);
  EXPECT_EQ(spinnersIn(*window), 0u);
}

TEST_F(BusySpinnerTest, NoViewAndNoKeyWindowDoesNothing) {
  // Leaves null with no key window to fall back on; the hide below passes simply by returning.
  ui::Application::shared().resetForTesting();
  EXPECT_EQ(showIndicator(nullptr, 1), nullptr);
  hideIndicator(nullptr);
}

}  // namespace
