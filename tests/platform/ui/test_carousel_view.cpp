// The carousel: its layouts' transforms and alphas, the current-index notices, removal, loading
// only the items near the centre, and a drag that glides and settles on the virtual clock.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "UiTest.h"
#include "platform/ui/CarouselView.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"

namespace {

using ui::CarouselType;
using ui::CarouselView;
using ui::Rect;

constexpr float kWidth = 100;

// Items of kWidth points, tagged with their index when made; counts what the carousel asks.
class Deck : public ui::CarouselDataSource, public ui::CarouselDelegate {
 public:
  explicit Deck(int count) : count(count) {}
  int numberOfItemsInCarousel(CarouselView&) override { return count; }
  std::shared_ptr<ui::View> carouselViewForItemAtIndex(CarouselView&, int index, std::shared_ptr<ui::View>) override {
    auto view = std::make_shared<ui::View>(Rect{0, 0, kWidth, 80});
    view->setTag(index);
    made.push_back(index);
    return view;
  }
  int numberOfPlaceholdersInCarousel(CarouselView&) override { return 2; }
  void carouselCurrentItemIndexDidChange(CarouselView& carousel) override {
    notices.push_back(carousel.currentItemIndex());
  }
  void carouselDidEndDecelerating(CarouselView&) override { ++glidesEnded; }
  void carouselDidEndScrollingAnimation(CarouselView&) override { ++settled; }

  int count;
  std::vector<int> made;
  std::vector<int> notices;
  int glidesEnded = 0;
  int settled = 0;
};

class CarouselTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(carousel);
    use(std::make_shared<Deck>(5));
  }
  void use(std::shared_ptr<Deck> d) {
    deck = std::move(d);
    carousel->setDataSource(deck);
    carousel->setDelegate(deck);
    carousel->reloadData();
  }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect{0, 0, 480, 320});
  std::shared_ptr<CarouselView> carousel = std::make_shared<CarouselView>(Rect{0, 40, 480, 240});
  std::shared_ptr<Deck> deck;
};

TEST_F(CarouselTest, ItAsksItsDataSourceAndLoadsOnlyItemsNearTheCentre) {
  use(std::make_shared<Deck>(40));
  EXPECT_EQ(carousel->numberOfItems(), 40);
  EXPECT_EQ(carousel->numberOfPlaceholders(), 2);
  EXPECT_EQ(carousel->currentItemIndex(), 0);
  EXPECT_FLOAT_EQ(carousel->itemWidth(), kWidth);  // the first item's width, with no delegate answer
  EXPECT_FLOAT_EQ(carousel->perspective(), -1.0f / 500);
  const auto loaded = carousel->indexesForVisibleItems();
  ASSERT_FALSE(loaded.empty());
  EXPECT_EQ(loaded.front(), 0);
  EXPECT_LT(loaded.back(), 8);
  carousel->setCurrentItemIndex(30);
  for (int index : carousel->indexesForVisibleItems()) EXPECT_NEAR(index, 30, 4);
  EXPECT_FALSE(carousel->itemViewAtIndex(0));
  ASSERT_TRUE(carousel->itemViewAtIndex(30));
  EXPECT_EQ(carousel->itemViewAtIndex(30)->tag(), 30);
  EXPECT_EQ(carousel->currentItemView(), carousel->itemViewAtIndex(30));
}

// Each layout at offsets -2 to 2: what the layout promises, rather than its exact numbers.
TEST_F(CarouselTest, EachLayoutPlacesItsItemsAsItPromises) {
  const float p = carousel->perspective();
  for (int type = 0; type <= 5; ++type) {
    SCOPED_TRACE(type);
    carousel->setType(type);
    EXPECT_EQ(carousel->type(), type);
    std::vector<ui::Transform3D> t;
    std::vector<float> alpha;
    for (int o = -2; o <= 2; ++o) {
      t.push_back(carousel->transformForItemAtOffset(static_cast<float>(o)));
      alpha.push_back(carousel->alphaForItemAtOffset(static_cast<float>(o)));
    }
    // The centre item: flat, in place, fully shown, under the carousel's perspective.
    EXPECT_TRUE(ui::nearlyEqual(t[2],
                                [&] {
                                  ui::Transform3D centre;
                                  centre.m34 = p;
                                  return centre;
                                }()))
        << "centre";
    EXPECT_FLOAT_EQ(alpha[2], 1);
    for (int i = 0; i < 5; ++i) {
      // Mirror images left and right.
      EXPECT_NEAR(t[static_cast<size_t>(i)].m41, -t[static_cast<size_t>(4 - i)].m41, 1e-3) << i;
      EXPECT_NEAR(t[static_cast<size_t>(i)].m43, t[static_cast<size_t>(4 - i)].m43, 1e-3) << i;
      EXPECT_FLOAT_EQ(alpha[static_cast<size_t>(i)], alpha[static_cast<size_t>(4 - i)]) << i;
      EXPECT_GE(alpha[static_cast<size_t>(i)], 0);
    }
    // Left is left, and further is further.
    EXPECT_LT(t[1].m41, 0);
    EXPECT_LT(t[0].m41, t[1].m41);
    EXPECT_LE(alpha[0], alpha[1]);
    const auto type_ = static_cast<CarouselType>(type);
    switch (type_) {
      case CarouselType::Linear:
        for (int o = -2; o <= 2; ++o) EXPECT_FLOAT_EQ(t[static_cast<size_t>(o + 2)].m41, o * kWidth);
        EXPECT_FLOAT_EQ(t[0].m43, 0);
        EXPECT_FLOAT_EQ(alpha[0], 1);
        break;
      case CarouselType::Rotary:
        EXPECT_LT(t[1].m43, 0);  // the ring runs away from the viewer
        EXPECT_LT(t[0].m43, t[1].m43);
        EXPECT_FLOAT_EQ(t[1].m11, 1);  // every item faces the viewer
        break;
      case CarouselType::InvertedRotary:
        EXPECT_GT(t[1].m43, 0);
        EXPECT_FLOAT_EQ(t[1].m11, 1);
        break;
      case CarouselType::Cylinder:
      case CarouselType::InvertedCylinder:
        EXPECT_LT(t[1].m11, 1);  // turned about the vertical axis
        EXPECT_NEAR(t[1].m13, -t[3].m13, 1e-5);
        EXPECT_NE(t[1].m13, 0);
        break;
      case CarouselType::CoverFlow:
        EXPECT_LT(t[1].m11, 1);  // the neighbours are turned towards the centre...
        EXPECT_NEAR(t[1].m13, -t[3].m13, 1e-5);
        EXPECT_LT(t[1].m43, 0);  // ...and pushed back, the further ones no more turned
        EXPECT_NEAR(t[0].m11, t[1].m11, 1e-5);
        break;
      default:
        break;
    }
  }
  // The inverted layouts mirror the plain ones in depth.
  carousel->setType(1);
  const float rotary = carousel->transformForItemAtOffset(1).m43;
  carousel->setType(2);
  EXPECT_NEAR(carousel->transformForItemAtOffset(1).m43, -rotary, 1e-3);
}

TEST_F(CarouselTest, TheCustomLayoutAsksTheDelegateForEachItem) {
  struct Custom : Deck {
    Custom() : Deck(3) {}
    ui::Transform3D carouselItemTransformForOffset(CarouselView&, ui::View& view, float offset,
                                                   const ui::Transform3D& base) override {
      offsets.push_back(offset);
      view.setAlpha(0.25f);
      return ui::Transform3D::translate(base, 0, 7 * offset, 0);
    }
    std::vector<float> offsets;
  };
  auto custom = std::make_shared<Custom>();
  use(custom);
  carousel->setType(6);
  EXPECT_FALSE(custom->offsets.empty());
  const auto container = carousel->containerOfItemAtIndex(1);
  ASSERT_TRUE(container);
  EXPECT_FLOAT_EQ(container->layer()->transform().m42, 7);
  EXPECT_FLOAT_EQ(container->layer()->transform().m34, carousel->perspective());
  EXPECT_FLOAT_EQ(container->alpha(), 0.25f);
  // Another layout sets the alpha again.
  carousel->setType(0);
  EXPECT_FLOAT_EQ(container->alpha(), 1);
  // Types past the last number are the custom one.
  carousel->setType(9);
  EXPECT_EQ(carousel->type(), 6);
}

TEST_F(CarouselTest, TheCurrentIndexIsReportedOnlyWhenItChanges) {
  carousel->setCurrentItemIndex(2);
  EXPECT_EQ(deck->notices, (std::vector<int>{2}));
  carousel->setCurrentItemIndex(2);
  carousel->setScrollOffset(2.4f);
  carousel->setScrollOffset(1.6f);
  EXPECT_EQ(deck->notices, (std::vector<int>{2}));
  carousel->setScrollOffset(1.4f);
  EXPECT_EQ(deck->notices, (std::vector<int>{2, 1}));
  // An animated scroll passes through the items between and reports each once.
  carousel->scrollToItemAtIndex(4, true);
  runFor(CarouselView::kScrollDuration + 0.1);
  EXPECT_EQ(deck->notices, (std::vector<int>{2, 1, 2, 3, 4}));
  EXPECT_EQ(deck->settled, 1);
  EXPECT_FLOAT_EQ(carousel->scrollOffset(), 4);
}

// Removing item g of n: the current item stays the current one; when it is the one removed,
// the next one becomes current, or the previous one when it was the last.
TEST_F(CarouselTest, RemovalKeepsOrMovesTheCurrentItemByTheRule) {
  struct Case {
    int count, current, removed, expected;
  };
  const Case cases[] = {
      {5, 4, 4, 3}, {5, 1, 1, 1}, {5, 0, 0, 0}, {5, 3, 1, 2}, {5, 1, 3, 1}, {1, 0, 0, -1}, {2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " items, current " << c.current << ", removing " << c.removed);
    use(std::make_shared<Deck>(c.count));
    carousel->setCurrentItemIndex(c.current);
    deck->notices.clear();
    deck->count = c.count - 1;
    carousel->removeItemAtIndex(c.removed, true);
    EXPECT_EQ(carousel->numberOfItems(), c.count - 1);
    EXPECT_EQ(carousel->currentItemIndex(), c.expected);
    EXPECT_EQ(deck->notices.size(), c.expected == c.current ? 0u : 1u);
    // The items beyond the removed one moved down a place, and the removed view fades away.
    if (c.count > 2 && c.removed + 1 < c.count) {
      const auto next = carousel->itemViewAtIndex(c.removed);
      ASSERT_TRUE(next);
      EXPECT_EQ(next->tag(), c.removed + 1);
    }
    runFor(CarouselView::kRemoveDuration + 0.1);
    int inTree = 0;
    for (int index : carousel->indexesForVisibleItems())
      inTree += carousel->containerOfItemAtIndex(index)->superview() ? 1 : 0;
    EXPECT_EQ(inTree, static_cast<int>(carousel->indexesForVisibleItems().size()));
  }
}

// A drag to the left by one and a half items and a release: the track glides on and settles on
// an item, reporting each new current index once and ending still.
TEST_F(CarouselTest, ADragGlidesAndSettlesOnAnItem) {
  use(std::make_shared<Deck>(10));
  ui::TouchScript().drag({400, 160}, {400 - 1.5f * kWidth, 160}, 0.3, 10);
  EXPECT_FALSE(carousel->isDragging());
  runFor(3.0);
  EXPECT_FALSE(carousel->isDecelerating());
  EXPECT_FALSE(carousel->isScrolling());
  const float settledAt = carousel->scrollOffset();
  EXPECT_FLOAT_EQ(settledAt, std::round(settledAt));
  EXPECT_GE(carousel->currentItemIndex(), 2);
  EXPECT_EQ(carousel->currentItemIndex(), static_cast<int>(settledAt));
  // Each index passed is reported once, in order, ending at the current one.
  ASSERT_FALSE(deck->notices.empty());
  for (size_t i = 0; i < deck->notices.size(); ++i) EXPECT_EQ(deck->notices[i], static_cast<int>(i) + 1);
  EXPECT_EQ(deck->notices.back(), carousel->currentItemIndex());
  EXPECT_EQ(deck->glidesEnded, 1);
  EXPECT_EQ(deck->settled, 1);

  // A slow drag of less than half an item comes back to where it was.
  deck->notices.clear();
  const int before = carousel->currentItemIndex();
  ui::TouchScript().down(0, {300, 160}).wait(0.2).move(0, {270, 160}).wait(0.5).move(0, {265, 160}).wait(0.5).up(0);
  runFor(2.0);
  EXPECT_EQ(carousel->currentItemIndex(), before);
  EXPECT_FLOAT_EQ(carousel->scrollOffset(), static_cast<float>(before));
  EXPECT_TRUE(deck->notices.empty());
}

TEST_F(CarouselTest, TheNearestItemIsInFrontAndTakesTheTouches) {
  carousel->setType(5);
  carousel->setCurrentItemIndex(2);
  const auto subviews = carousel->containerOfItemAtIndex(2)->superview()->subviews();
  ASSERT_FALSE(subviews.empty());
  EXPECT_EQ(subviews.back(), carousel->containerOfItemAtIndex(2));
  const auto hit = window->hitTest({240, 160}, nullptr);
  ASSERT_TRUE(hit);
  EXPECT_EQ(carousel->indexOfItemView(*hit), 2);
}

TEST_F(CarouselTest, AnEmptyCarouselHasNoCurrentItem) {
  use(std::make_shared<Deck>(0));
  EXPECT_EQ(carousel->numberOfItems(), 0);
  EXPECT_EQ(carousel->currentItemIndex(), -1);
  EXPECT_FALSE(carousel->currentItemView());
  carousel->removeItemAtIndex(0, true);
  carousel->scrollToItemAtIndex(3, true);
  runFor(1.0);
  EXPECT_EQ(carousel->currentItemIndex(), -1);
  EXPECT_TRUE(deck->made.empty());
}

}  // namespace
