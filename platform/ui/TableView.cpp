/*
 * Works out where each row goes and asks for cells only for the rows in sight. computeGeometry
 * stores row positions in sections_ from the counts and heights it is given; layoutVisibleCells
 * compares these with the bounds, pools the cells that left and asks for the missing ones. A new
 * source, delegate or row height only sets needsReload_, and the next layout or geometry query
 * does the reload. visible_ is keyed by index path, so its keys must match sections_ whenever
 * cells are laid out.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/ui/Touch.h"

namespace ui {

float TableViewDelegate::tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath&) {
  return tableView.rowHeight();
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  tableDelegate_ = delegate;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate));
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setRowHeight(float height) {
  rowHeight_ = height;
  needsReload_ = true;
  setNeedsLayout();
}

bool TableView::valid(const IndexPath& ip) const {
  return ip.section >= 0 && ip.section < static_cast<int>(sections_.size()) && ip.row >= 0 &&
         ip.row < static_cast<int>(sections_[static_cast<size_t>(ip.section)].tops.size());
}

Rect TableView::rowRect(const IndexPath& ip) const {
  if (!valid(ip)) return {};
  const Section& s = sections_[static_cast<size_t>(ip.section)];
  return {0, s.tops[static_cast<size_t>(ip.row)], bounds().size.width, s.heights[static_cast<size_t>(ip.row)]};
}

// Rebuilds the row positions from scratch: heights of 44 and 60 give tops 0 and 44 and a content
// height of 104. Negative counts and heights become zero, which keeps the tops in ascending order
// for the binary searches.
void TableView::computeGeometry() {
  sections_.clear();
  const auto source = dataSource();
  const auto delegate = tableDelegate();
  const int count = source ? std::max(0, source->numberOfSectionsInTableView(*this)) : 0;
  float y = 0;
  for (int s = 0; s < count; ++s) {
    Section section;
    section.top = y;
    const int rows = std::max(0, source->tableViewNumberOfRowsInSection(*this, s));
    for (int r = 0; r < rows; ++r) {
      const float h = delegate ? delegate->tableViewHeightForRowAtIndexPath(*this, {s, r}) : rowHeight_;
      section.tops.push_back(y);
      section.heights.push_back(std::max(0.0f, h));
      y += std::max(0.0f, h);
    }
    sections_.push_back(std::move(section));
  }
  setContentSize({bounds().size.width, y});
}

void TableView::reloadIfNeeded() {
  if (needsReload_) reloadData();
}

void TableView::reloadData() {
  // Holds the table alive while the data source and delegate run, as they may drop the last other
  // reference to it.
  const std::shared_ptr<View> keep = sharedView();
  // Cleared first, because the source may query the table from inside computeGeometry, and the
  // query would otherwise start another reload.
  needsReload_ = false;
  for (auto& [ip, cell] : std::map(visible_)) enqueue(cell);
  visible_.clear();
  computeGeometry();
  // The selection is kept by position, so after a reload the same index path may stand for other
  // content.
  if (selected_ && !valid(*selected_)) selected_.reset();
  const Point offset = contentOffset();
  const Point max = maximumContentOffset();
  if (offset.y > max.y || offset.x > max.x) setContentOffset({std::min(offset.x, max.x), std::min(offset.y, max.y)});
  layoutVisibleCells();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  if (!cell) return;
  cell->removeFromSuperview();
  cell->detachContentForReuse();
  // A cell without an identifier isn't pooled, so the table keeps no hold on it.
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  std::shared_ptr<TableViewCell> cell = it->second.back();
  it->second.pop_back();
  // The content goes back and the state is cleared before prepareForReuse, so the cell's own reset
  // runs last.
  cell->reattachContentForReuse();
  cell->setSelected(false);
  cell->setHighlighted(false);
  cell->prepareForReuse();
  return cell;
}

void TableView::layoutVisibleCells() {
  if (laying_) return;  // a data source that scrolls while handing out a cell
  laying_ = true;
  const std::shared_ptr<View> keep = sharedView();
  const Rect b = bounds();
  const float top = b.minY(), bottom = b.maxY();
  // Rows that merely touch an edge don't count, nor do rows of zero height.
  auto shows = [&](const Rect& r) { return r.maxY() > top && r.minY() < bottom && r.size.height > 0; };

  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!valid(it->first) || !shows(rowRect(it->first))) {
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  const auto source = dataSource();
  for (int s = 0; source && s < static_cast<int>(sections_.size()); ++s) {
    const Section& section = sections_[static_cast<size_t>(s)];
    // The first row that reaches below the top edge.
    auto first = std::upper_bound(section.tops.begin(), section.tops.end(), top);
    // upper_bound finds the first top past the edge, so the row before it is the one to start
    // from: with tops 0, 44 and 88 and the edge at 50 it gives index 2, hence row 1. A section
    // that starts below the edge gives -1, raised to 0.
    int r = static_cast<int>(first - section.tops.begin()) - 1;
    if (r < 0) r = 0;
    for (; r < static_cast<int>(section.tops.size()) && section.tops[static_cast<size_t>(r)] < bottom; ++r) {
      const IndexPath ip{s, r};
      const Rect rect = rowRect(ip);
      if (!shows(rect)) continue;
      if (auto existing = visible_.find(ip); existing != visible_.end()) {
        if (!(existing->second->frame() == rect)) existing->second->setFrame(rect);
        existing->second->layoutIfNeeded();
        continue;
      }
      std::shared_ptr<TableViewCell> cell = source->tableViewCellForRowAtIndexPath(*this, ip);
      if (!cell) continue;
      // A reused cell can still have its last row's frame; without this it could be seen sliding
      // over when layout runs inside an animation.
      View::performWithoutAnimation([&] {
        cell->setFrame(rect);
        cell->setAlpha(1);
      });
      cell->contentView();  // the content view joins the cell now that the cell is owned
      if (cell->superview().get() != this) insertSubview(cell, 0);
      cell->layoutIfNeeded();  // its content in place before anyone looks
      // Recorded before the delegate is told, so a lookup of this row from
      // tableViewWillDisplayCell finds the cell.
      visible_[ip] = cell;
      cell->setSelected(selected_ && *selected_ == ip);
      if (auto d = tableDelegate()) d->tableViewWillDisplayCell(*this, *cell, ip);
    }
  }
  laying_ = false;
}

void TableView::layoutSubviews() {
  if (needsReload_) {
    reloadData();
    return;
  }
  if (contentSize().width != bounds().size.width) setContentSize({bounds().size.width, contentSize().height});
  layoutVisibleCells();
}

void TableView::contentOffsetDidChange() {
  // With a reload pending sections_ may be out of date, so the work is left to the reload.
  if (!needsReload_) layoutVisibleCells();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
  const std::shared_ptr<View> keep = sharedView();
  reloadIfNeeded();
  auto deleted = [&](const IndexPath& ip) {
    return std::find(indexPaths.begin(), indexPaths.end(), ip) != indexPaths.end();
  };
  // Counts the deleted rows above in the same section: with rows 1 and 3 gone, row 4 becomes 2.
  // Each path must be listed once, as a repeated one counts twice.
  auto shifted = [&](const IndexPath& ip) {
    int below = 0;
    for (const IndexPath& d : indexPaths)
      if (d.section == ip.section && d.row < ip.row) ++below;
    return IndexPath{ip.section, ip.row - below};
  };
  std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
  std::vector<std::shared_ptr<TableViewCell>> leaving;
  for (auto& [ip, cell] : visible_) {
    if (deleted(ip))
      leaving.push_back(cell);
    else
      moved[shifted(ip)] = cell;
  }
  // Cells take their new numbers before the geometry is rebuilt and the offset corrected, as a
  // change of offset can run layoutVisibleCells, which relies on the keys.
  visible_ = std::move(moved);
  if (selected_) selected_ = deleted(*selected_) ? std::nullopt : std::optional<IndexPath>(shifted(*selected_));
  computeGeometry();
  const Point max = maximumContentOffset();
  if (contentOffset().y > max.y) setContentOffset({contentOffset().x, max.y});

  const bool animate = animation != TableViewRowAnimation::None;
  // The completion may run after the table or the cell is gone, so it holds both weakly. A fading
  // cell is no longer in visible_, and is pooled only when the fade ends, with its alpha back at 1
  // for its next row.
  std::weak_ptr<View> weakSelf = sharedView();
  for (const auto& cell : leaving) {
    if (!animate) {
      enqueue(cell);
      continue;
    }
    std::weak_ptr<TableViewCell> weakCell = cell;
    View::animateWithDuration(
        kRowAnimationDuration, [cell] { cell->setAlpha(0); },
        [weakSelf, weakCell](bool) {
          auto self = weakSelf.lock();
          auto faded = weakCell.lock();
          if (!faded) return;
          View::performWithoutAnimation([&] { faded->setAlpha(1); });
          if (self) static_cast<TableView&>(*self).enqueue(faded);
        });
  }
  for (auto& [ip, cell] : visible_) {
    const Rect rect = rowRect(ip);
    if (cell->frame() == rect) continue;
    if (animate)
      View::animateWithDuration(kRowAnimationDuration, [moved = cell, rect] { moved->setFrame(rect); });
    else
      cell->setFrame(rect);
  }
  // Asks for the rows that came into the space the deleted ones left.
  layoutVisibleCells();
}

int TableView::numberOfSections() {
  reloadIfNeeded();
  return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
  reloadIfNeeded();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
  return static_cast<int>(sections_[static_cast<size_t>(section)].tops.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
  reloadIfNeeded();
  return rowRect(ip);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  reloadIfNeeded();
  // Only y counts, so any x hits the row. With heights 44 and 60, y 50 finds the top at 44 and is
  // short of 104, giving row 1; y 104 is past the end and gives nothing.
  for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
    const Section& section = sections_[static_cast<size_t>(s)];
    auto it = std::upper_bound(section.tops.begin(), section.tops.end(), p.y);
    if (it == section.tops.begin()) continue;
    const int r = static_cast<int>(it - section.tops.begin()) - 1;
    if (p.y < section.tops[static_cast<size_t>(r)] + section.heights[static_cast<size_t>(r)]) return IndexPath{s, r};
  }
  return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
  reloadIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) {
  reloadIfNeeded();
  for (const auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  reloadIfNeeded();
  std::vector<IndexPath> rows;
  for (const auto& entry : visible_) rows.push_back(entry.first);
  return rows;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  reloadIfNeeded();
  std::vector<std::shared_ptr<TableViewCell>> cells;
  for (const auto& entry : visible_) cells.push_back(entry.second);
  return cells;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
  reloadIfNeeded();
  if (!valid(ip)) return;
  const Rect row = rowRect(ip);
  const Rect b = bounds();
  float y = b.origin.y;
  switch (position) {
    case TableViewScrollPosition::Top:
      y = row.minY();
      break;
    case TableViewScrollPosition::Middle:
      y = row.midY() - b.size.height / 2;
      break;
    case TableViewScrollPosition::Bottom:
      y = row.maxY() - b.size.height;
      break;
    case TableViewScrollPosition::None:
      // Scrolls as little as possible: with bounds from 100 to 500 a row from 480 to 524 moves the
      // offset to 124, and a row wholly in sight leaves it.
      if (row.minY() < b.minY())
        y = row.minY();
      else if (row.maxY() > b.maxY())
        y = row.maxY() - b.size.height;
      break;
  }
  const Point min = minimumContentOffset(), max = maximumContentOffset();
  setContentOffset({b.origin.x, std::clamp(y, min.y, max.y)}, animated);
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
  reloadIfNeeded();
  if (selected_)
    if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
  // No path, or one outside the table, clears the selection. The delegate isn't told here;
  // touchesEnded does that for taps.
  selected_ = ip && valid(*ip) ? ip : std::nullopt;
  if (!selected_) return;
  if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*selected_, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
  if (!selected_ || !(*selected_ == ip)) return;
  if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
  selected_.reset();
}

// ---- taps on rows ----

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
  // Follows one touch at a time; others are ignored until this one ends or is cancelled.
  if (touch_ || touches.empty() || !allowsSelection_) return;
  touch_ = touches.front();
  touchRow_ = indexPathForRowAtPoint(touch_->locationInView(this));
  if (touchRow_)
    if (auto cell = cellForRowAtIndexPath(*touchRow_)) cell->setHighlighted(true);
}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
  if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) return;
  const std::shared_ptr<View> keep = sharedView();
  const std::optional<IndexPath> landed = touchRow_;
  const std::optional<IndexPath> lifted = indexPathForRowAtPoint(touch_->locationInView(this));
  // Cleared before the delegate is called, so the table can take a new touch whatever the
  // callbacks do.
  touch_.reset();
  touchRow_.reset();
  if (landed)
    if (auto cell = cellForRowAtIndexPath(*landed)) cell->setHighlighted(false);
  if (!landed || !lifted || !(*landed == *lifted)) return;
  const std::optional<IndexPath> previous = selected_;
  // The old row is deselected and reported before the new one. A tap on the selected row skips
  // this but still reports a selection.
  if (previous && !(*previous == *landed)) {
    deselectRowAtIndexPath(*previous, false);
    if (auto d = tableDelegate()) d->tableViewDidDeselectRowAtIndexPath(*this, *previous);
  }
  selectRowAtIndexPath(*landed, false, TableViewScrollPosition::None);
  if (auto d = tableDelegate()) d->tableViewDidSelectRowAtIndexPath(*this, *landed);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event&) {
  if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) return;
  // Takes the highlight off without selecting, so a cancelled touch leaves the selection as it
  // was.
  if (touchRow_)
    if (auto cell = cellForRowAtIndexPath(*touchRow_)) cell->setHighlighted(false);
  touch_.reset();
  touchRow_.reset();
}

}  // namespace ui
