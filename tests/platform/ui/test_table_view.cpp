// Scroll views and tables: offsets, dragging and paging; cells attached only while their row is
// visible, in a table turned by -90 degrees as the picker strip turns its own.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/TableView.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using ui::IndexPath;
using ui::Point;
using ui::Rect;
using ui::TouchScript;

// A strip like the picker's: 12 item views shown one per row, each put into whichever cell the
// table hands out for its row (after emptying that cell's content view).
class Strip : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  explicit Strip(int count) {
    for (int i = 0; i < count; ++i) {
      auto item = std::make_shared<ui::View>(Rect{0, 0, 110, 110});
      item->setTag(i);
      items.push_back(item);
    }
  }

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(items.size()); }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const IndexPath& ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("KFilterItemView");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "KFilterItemView");
      ++made;
    }
    for (const auto& sub : cell->contentView()->subviews()) sub->removeFromSuperview();
    cell->contentView()->setTransform(ui::AffineTransform::makeRotation(static_cast<float>(M_PI / 2)));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->contentView()->addSubview(items[static_cast<size_t>(ip.row)]);
    asked.push_back(ip.row);
    return cell;
  }
  float tableViewHeightForRowAtIndexPath(ui::TableView&, const IndexPath&) override { return 110; }
  void tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell&, const IndexPath& ip) override {
    displayed.push_back(ip.row);
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const IndexPath& ip) override { selected.push_back(ip.row); }
  void scrollViewDidScroll(ui::ScrollView& view) override { offsets.push_back(view.contentOffset().y); }
  void scrollViewDidEndDecelerating(ui::ScrollView&) override { ++decelerationsEnded; }

  // The rows whose item views are in the window now.
  std::vector<int> attached() const {
    std::vector<int> rows;
    for (const auto& item : items)
      if (item->window()) rows.push_back(item->tag());
    return rows;
  }

  std::vector<std::shared_ptr<ui::View>> items;
  std::vector<int> asked, displayed, selected;
  std::vector<float> offsets;
  int made = 0;
  int decelerationsEnded = 0;
};

std::vector<int> range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

class TurnedTableTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    // 110 across and 480 along its rows; turned by -90 degrees it lies as a 480 x 110 strip at
    // the top of the screen, its rows running left to right.
    table->setCenter({240, 55});
    table->setTransform(ui::AffineTransform::makeRotation(static_cast<float>(-M_PI / 2)));
    window->addSubview(table);
    table->setDataSource(strip);
    table->setDelegate(strip);
    table->reloadData();
  }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(Rect{0, 0, 110, 480});
  std::shared_ptr<Strip> strip = std::make_shared<Strip>(12);
};

TEST_F(TurnedTableTest, OnlyTheVisibleRowsHaveCellsAndTheyRunLeftToRight) {
  const Rect frame = table->frame();
  EXPECT_NEAR(frame.minX(), 0, 1e-3);
  EXPECT_NEAR(frame.minY(), 0, 1e-3);
  EXPECT_NEAR(frame.width(), 480, 1e-3);
  EXPECT_NEAR(frame.height(), 110, 1e-3);
  EXPECT_EQ(table->contentSize(), (ui::Size{110, 12 * 110}));
  EXPECT_EQ(strip->attached(), range(0, 4));  // 4.36 rows fit in 480 points
  EXPECT_EQ(strip->asked, range(0, 4));
  EXPECT_EQ(strip->displayed, range(0, 4));
  for (int row : range(0, 4)) {
    const Rect onScreen = strip->items[static_cast<size_t>(row)]->convertRectToView(
        strip->items[static_cast<size_t>(row)]->bounds(), nullptr);
    EXPECT_NEAR(onScreen.minX(), 110 * row, 1e-3) << row;
    EXPECT_NEAR(onScreen.minY(), 0, 1e-3) << row;
    EXPECT_NEAR(onScreen.width(), 110, 1e-3) << row;
  }
  // Upright again on the screen: the item's own x runs along the screen's x.
  const auto& item = strip->items[2];
  const Point a = item->convertPointToView({0, 0}, nullptr), b = item->convertPointToView({10, 0}, nullptr);
  EXPECT_NEAR(b.x - a.x, 10, 1e-3);
  EXPECT_NEAR(b.y - a.y, 0, 1e-3);
}

TEST_F(TurnedTableTest, DraggingLeftScrollsForwardAndMovesTheCells) {
  TouchScript script;
  script.down(1, {400, 55});
  for (int i = 1; i <= 11; ++i) script.wait(0.02).move(1, {400 - 20.0f * i, 55});  // 220 points to the left
  EXPECT_FLOAT_EQ(table->contentOffset().y, 220);
  EXPECT_TRUE(table->isDragging());
  EXPECT_EQ(strip->attached(), range(2, 6));
  EXPECT_LE(strip->made, 6);  // cells leaving on the left came back on the right
  const Rect third = strip->items[3]->convertRectToView(strip->items[3]->bounds(), nullptr);
  EXPECT_NEAR(third.minX(), 3 * 110 - 220, 1e-3);
  EXPECT_FALSE(strip->offsets.empty());

  // Let go: it glides on, slows down and ends within its content.
  script.up(1).wait(3);
  EXPECT_FALSE(table->isDecelerating());
  EXPECT_EQ(strip->decelerationsEnded, 1);
  const float offset = table->contentOffset().y;
  EXPECT_GT(offset, 220);
  EXPECT_LE(offset, 12 * 110 - 480);
  const int first = static_cast<int>(std::floor(offset / 110));
  const int last = static_cast<int>(std::ceil((offset + 480) / 110)) - 1;
  EXPECT_EQ(strip->attached(), range(first, last));
}

TEST_F(TurnedTableTest, ScrollingToARowInTheMiddleAndToTheEnds) {
  table->scrollToRowAtIndexPath(IndexPath::forRow(6), ui::TableViewScrollPosition::Middle, false);
  EXPECT_FLOAT_EQ(table->contentOffset().y, 6 * 110 + 55 - 240);
  EXPECT_EQ(strip->attached(), range(4, 8));
  table->scrollToRowAtIndexPath(IndexPath::forRow(11), ui::TableViewScrollPosition::Middle, false);
  EXPECT_FLOAT_EQ(table->contentOffset().y, 12 * 110 - 480);  // clamped to the end
  EXPECT_EQ(strip->attached(), range(7, 11));
  table->scrollToRowAtIndexPath(IndexPath::forRow(0), ui::TableViewScrollPosition::Middle, true);
  runFor(ui::ScrollView::kAnimationDuration + 0.05);
  EXPECT_FLOAT_EQ(table->contentOffset().y, 0);
  EXPECT_EQ(strip->attached(), range(0, 4));
  EXPECT_GT(strip->offsets.size(), 10u);  // the animation told the delegate at every step
}

TEST_F(TurnedTableTest, ATapSelectsTheRowUnderTheFinger) {
  table->setContentOffset({0, 55});
  TouchScript().tap({3 * 110 + 20 - 55, 60});  // row 3 lies 55 points further left now
  EXPECT_EQ(strip->selected, std::vector<int>{3});
  ASSERT_TRUE(table->indexPathForSelectedRow());
  EXPECT_EQ(table->indexPathForSelectedRow()->row, 3);
  EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(3))->isSelected());
  // A drag is no tap.
  TouchScript().drag({300, 60}, {200, 60});
  EXPECT_EQ(strip->selected, std::vector<int>{3});
}

TEST_F(TurnedTableTest, DeletedRowsFadeOutAndTheRestMoveUp) {
  auto gone = table->cellForRowAtIndexPath(IndexPath::forRow(1));
  ASSERT_TRUE(gone);
  const auto item1 = strip->items[1];
  strip->items.erase(strip->items.begin() + 1);
  table->deleteRowsAtIndexPaths({IndexPath::forRow(1)}, ui::TableViewRowAnimation::Fade);
  EXPECT_EQ(table->numberOfRowsInSection(0), 11);
  EXPECT_EQ(table->contentSize().height, 11 * 110);
  // The old row 2 is row 1 now, on its way to its new place.
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(1))->frame().minY(), 110);
  EXPECT_EQ(gone->superview(), table);  // fading
  runFor(0.1);
  EXPECT_GT(gone->layer()->presentation().opacity, 0.2f);
  EXPECT_LT(gone->layer()->presentation().opacity, 0.9f);
  const float moving = table->cellForRowAtIndexPath(IndexPath::forRow(1))->layer()->presentation().position.y;
  EXPECT_GT(moving, 110 + 55);
  EXPECT_LT(moving, 220 + 55);
  runFor(0.3);
  EXPECT_EQ(gone->superview(), nullptr);
  EXPECT_EQ(gone->alpha(), 1);             // ready to be handed out again
  EXPECT_EQ(item1->superview(), nullptr);  // out of the faded cell, which waits in the pool
  // Row 4 (the old row 5) came into view.
  std::vector<int> tags;
  for (const auto& cell : table->visibleCells()) tags.push_back(cell->contentView()->subviews().front()->tag());
  EXPECT_EQ(tags, (std::vector<int>{0, 2, 3, 4, 5}));
}

TEST_F(TurnedTableTest, ReloadAsksAgainForTheVisibleRowsOnly) {
  table->setContentOffset({0, 330});
  strip->asked.clear();
  const int made = strip->made;
  table->reloadData();
  EXPECT_EQ(strip->asked, range(3, 7));
  EXPECT_EQ(strip->made, made);  // all from the pool
}

// ---- paging ----

class PagingTest : public ui::testing::UiTest, public ui::ScrollViewDelegate {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    pager->setContentSize({480 * 5, 320});
    pager->setPagingEnabled(true);
    window->addSubview(pager);
  }
  void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override { ended.push_back(decelerate); }
  void scrollViewDidEndDecelerating(ui::ScrollView& view) override { settled.push_back(view.contentOffset().x); }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::ScrollView> pager = std::make_shared<ui::ScrollView>(Rect{0, 0, 480, 320});
  std::vector<bool> ended;
  std::vector<float> settled;
};

TEST_F(PagingTest, AReleaseSettlesOnTheNearestPageOrTheFlickedOne) {
  auto self = std::shared_ptr<PagingTest>(this, [](PagingTest*) {});
  pager->setDelegate(self);
  // A slow drag past half a page: the next page.
  TouchScript().down(1, {400, 100}).move(1, {300, 100}).wait(0.5).move(1, {150, 100}).wait(0.5).up(1);
  EXPECT_EQ(ended, std::vector<bool>{true});
  runFor(0.5);
  EXPECT_EQ(settled, std::vector<float>{480});
  // A slow drag of a third of a page: back to where it was.
  TouchScript().down(1, {400, 100}).move(1, {300, 100}).wait(0.5).move(1, {240, 100}).wait(0.5).up(1);
  runFor(0.5);
  EXPECT_EQ(settled.back(), 480);
  // A quick flick of 40 points: one page on, and never more than one.
  TouchScript().drag({400, 100}, {360, 100}, 0.05, 2);
  runFor(0.5);
  EXPECT_EQ(settled.back(), 960);
  TouchScript().drag({450, 100}, {10, 100}, 0.05, 4);
  runFor(0.5);
  EXPECT_EQ(settled.back(), 1440);
  EXPECT_FLOAT_EQ(pager->contentOffset().x, 1440);
  EXPECT_FLOAT_EQ(pager->contentOffset().y, 0);  // no vertical content: no vertical scrolling
}

TEST_F(PagingTest, DragsStopAtTheEdgesOfTheContentAndItsInsets) {
  pager->setContentInset({0, 15, 0, 15});
  TouchScript finger;
  finger.down(1, {100, 100}).move(1, {300, 100});
  EXPECT_FLOAT_EQ(pager->contentOffset().x, -15);
  finger.up(1);
  EXPECT_EQ(window->touchRouter().activeTouchCount(), 0u);
  runFor(0.5);
  EXPECT_FLOAT_EQ(pager->contentOffset().x, 0) << "released past the first page's edge: back onto it";
  EXPECT_EQ(pager->maximumContentOffset().x, 480 * 4 + 15);
  pager->setScrollEnabled(false);
  TouchScript().drag({400, 100}, {100, 100});
  runFor(0.5);
  EXPECT_LE(pager->contentOffset().x, 0);
}

}  // namespace
