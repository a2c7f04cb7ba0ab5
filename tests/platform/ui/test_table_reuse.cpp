// Cells leave the tree with their rows: what a cell in the reuse pool showed has no superview
// until the cell is handed out again.
#include <gtest/gtest.h>

#include "platform/ui/TableView.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using ui::IndexPath;
using ui::Rect;

// Rows of 110 points in a table 330 high: at offset 55 rows 0 to 3 are visible, at offset 110
// exactly rows 1 to 3, so that row 0's cell waits in the pool.
// Two kinds of data source, as the screens have them: the picker strip's, which keeps one item
// view per row and moves it into whichever cell the table hands out (emptying that cell first),
// and the usual one, which writes the row into the cell's own label.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  explicit Rows(bool items) : moveItems(items) {
    for (int i = 0; i < 8; ++i) {
      auto item = std::make_shared<ui::View>(Rect{0, 0, 110, 110});
      item->setTag(i);
      this->items.push_back(item);
    }
  }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(items.size()); }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const IndexPath& ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
      made.push_back(cell);
    }
    if (moveItems) {
      for (const auto& sub : cell->contentView()->subviews()) sub->removeFromSuperview();
      cell->contentView()->addSubview(items[static_cast<size_t>(ip.row)]);
    } else {
      cell->textLabel()->setText("Row " + std::to_string(ip.row));
    }
    return cell;
  }
  float tableViewHeightForRowAtIndexPath(ui::TableView&, const IndexPath&) override { return 110; }

  bool moveItems;
  std::vector<std::shared_ptr<ui::View>> items;
  std::vector<std::shared_ptr<ui::TableViewCell>> made;
};

class TableReuseTest : public ui::testing::UiTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(table);
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
  }

  // Whatever shows the row inside a cell: the row's item view, or the cell's label.
  std::shared_ptr<ui::View> shown(const std::shared_ptr<ui::TableViewCell>& cell, int row) const {
    if (rows->moveItems) return rows->items[static_cast<size_t>(row)];
    return cell->textLabel();
  }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect{0, 0, 480, 320});
  std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(Rect{0, 0, 110, 330});
  std::shared_ptr<Rows> rows = std::make_shared<Rows>(GetParam());
};

TEST_P(TableReuseTest, APooledCellIsOutOfTheTreeAndBackWhenReused) {
  table->setContentOffset({0, 55});
  ASSERT_EQ(table->indexPathsForVisibleRows().size(), 4u);
  const std::shared_ptr<ui::TableViewCell> first = table->cellForRowAtIndexPath(IndexPath::forRow(0));
  ASSERT_TRUE(first);
  const std::shared_ptr<ui::View> firstShown = shown(first, 0);
  EXPECT_EQ(firstShown->superview(), first->contentView());

  table->setContentOffset({0, 110});
  EXPECT_EQ(table->indexPathsForVisibleRows(),
            (std::vector<IndexPath>{IndexPath::forRow(1), IndexPath::forRow(2), IndexPath::forRow(3)}));
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0)), nullptr);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(firstShown->superview(), nullptr);  // row 0's view is off the tree while its cell is pooled
  EXPECT_TRUE(first->contentView()->subviews().empty());
  for (const auto& cell : rows->made) {  // and every pooled cell holds nothing in the tree
    const bool visible = cell->superview() == table;
    EXPECT_EQ(!cell->contentView()->subviews().empty(), visible);
  }

  table->setContentOffset({0, 55});
  const std::shared_ptr<ui::TableViewCell> back = table->cellForRowAtIndexPath(IndexPath::forRow(0));
  ASSERT_TRUE(back);
  EXPECT_EQ(back, first);  // the pooled cell, handed out again
  EXPECT_EQ(rows->made.size(), 4u);
  EXPECT_EQ(back->superview(), table);
  const std::shared_ptr<ui::View> backShown = shown(back, 0);
  EXPECT_EQ(backShown->superview(), back->contentView());
  EXPECT_EQ(backShown->window(), window);
  if (!rows->moveItems)
    EXPECT_EQ(std::static_pointer_cast<ui::Label>(backShown)->text(), "Row 0");
  else
    EXPECT_EQ(backShown->tag(), 0);
}

INSTANTIATE_TEST_SUITE_P(DataSources, TableReuseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("ItemViewPerRow") : std::string("CellLabel");
                         });

}  // namespace
