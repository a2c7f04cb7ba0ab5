#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

// A table: rows of cells stacked down a scroll view, asked of a data source and sized by the
// delegate (or rowHeight).
//
// Only the rows that intersect the visible bounds have cells in the table. When the offset or
// the size changes the table takes out the cells whose rows have left (they go to a pool by
// their reuse identifier, from which dequeueReusableCellWithIdentifier hands them out again)
// and asks the data source for the rows that have come in, before it tells the delegate that
// they will be shown. A cell in the pool holds nothing in the tree: what its content view
// showed is taken out (a view shown in a row has a superview only while the row is on screen)
// and put back when the cell is handed out again. Everything is in the table's own
// coordinates, so a table turned by a transform (a strip turned by -90 degrees, whose rows run
// from left to right on the screen) behaves the same: rows still run down its bounds.
//
// A tap on a row (a touch that lifts where it landed, not taken by the drag) selects it and
// tells the delegate; touches that reach a control inside the row stay with the control.
// Separators are not drawn.

namespace ui {

class TableView;

struct IndexPath {
  int section = 0;
  int row = 0;

  static IndexPath forRow(int row, int section = 0) { return {section, row}; }
  friend bool operator==(const IndexPath& a, const IndexPath& b) { return a.section == b.section && a.row == b.row; }
  friend bool operator<(const IndexPath& a, const IndexPath& b) {
    return a.section != b.section ? a.section < b.section : a.row < b.row;
  }
};

// The platform's numbering.
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView& tableView) {
    (void)tableView;
    return 1;
  }
  virtual int tableViewNumberOfRowsInSection(TableView& tableView, int section) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                        const IndexPath& indexPath) = 0;
};

// All optional.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  // The table's rowHeight unless overridden.
  virtual float tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath);
  virtual void tableViewWillDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {
    (void)tableView, (void)cell, (void)indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  virtual void tableViewDidDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
};

class TableView : public ScrollView {
 public:
  static constexpr double kRowAnimationDuration = 0.3;

  explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

  float rowHeight() const { return rowHeight_; }
  void setRowHeight(float height);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style) { separatorStyle_ = style; }

  // Asks the data source again for everything; the visible cells go to the pool first.
  void reloadData();
  // After the data source has dropped the rows: their cells fade out (unless None), the rows
  // below move up in kRowAnimationDuration, and rows that come into view are asked for.
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

  int numberOfSections();
  int numberOfRowsInSection(int section);
  Rect rectForRowAtIndexPath(const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForRowAtPoint(Point point);
  // The cell showing the row, or nullptr when the row is not visible.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
  // In row order.
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  struct Section {
    float top = 0;
    std::vector<float> tops;  // of each row, in the table
    std::vector<float> heights;
    float bottom() const { return tops.empty() ? top : tops.back() + heights.back(); }
  };

  void reloadIfNeeded();
  void computeGeometry();
  void layoutVisibleCells();
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  bool valid(const IndexPath& indexPath) const;
  Rect rowRect(const IndexPath& indexPath) const;

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  float rowHeight_ = 44;
  bool allowsSelection_ = true;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::None;
  bool needsReload_ = true;
  bool laying_ = false;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> touchRow_;
  std::shared_ptr<Touch> touch_;
};

}  // namespace ui
