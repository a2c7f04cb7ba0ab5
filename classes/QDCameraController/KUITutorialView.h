#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class QDCameraController;

// The first-launch tutorial pager: four full-screen pictures ("tutorial_01.jpg" to
// "tutorial_04.jpg") and a blank fifth page, paged sideways.
//
//   auto pager = ui::loadFirstObject<KUITutorialView>(KUITutorialView::interfaceName());
//   pager->setFrame(screen.ui_viewCommonCon->bounds());
//   pager->m_QDCameraController = &screen;
//   pager->m_fHeight = 0;
//   screenView->addSubview(pager);  // sets the table up
//
// The pages are the rows of `ui_tableview`, a table turned by -90 degrees so that its rows run
// from left to right, one page length c long each (1024 points on the tablet, 480 on the
// phone). While the offset y along the rows is past 3c the pager fades out (alpha 1 - d, with
// d = (y - 3c) / c) and the camera screen's control container fades and grows back in (opacity
// d, scale d; on the tablet held in landscape right or face down the scale is -d, keeping the
// container's half turn). Once the blank page is in view (y within half a point of 4c, at any
// scroll step or where a drag or glide comes to rest) the pager puts the container back at full
// opacity and size, switches scrolling off, hides and removes itself. Main thread only.
class KUITutorialView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr int kPageCount = 5;  // four pictures, then the blank page
  // How close to the last page's offset counts as having reached it: offsets that a glide or
  // a rounding leaves a hair short of the end still leave.
  static constexpr float kExitTolerance = 0.5f;

  KUITutorialView();
  explicit KUITutorialView(const ui::Rect& frame);

  // "KUITutorialView_iPad" on the tablet idiom, "KUITutorialView" otherwise.
  static std::string interfaceName();
  // The page length c of the idiom.
  static float pageLength();

  // The pager's table (set by the interface file, or by whoever builds the pager in code).
  std::shared_ptr<ui::TableView> ui_tableview;
  // The camera screen whose control container the pager fades back in; not owned, may be null.
  QDCameraController* m_QDCameraController = nullptr;
  // Top offset of each picture within its page.
  float m_fHeight = 0;

  // True once the pager has reached the blank page and removed itself.
  bool hasLeft() const { return left_; }

  void willMoveToSuperview(ui::View* newSuperview) override;

  // ---- the table's data source and delegate ----
  int numberOfSectionsInTableView(ui::TableView& tableView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

 private:
  void setUpTable();
  // The scale of the container for a fade of d: (d, d, 1), or (-d, -d, 1) on the tablet held
  // in landscape right or face down.
  static float containerScale(float d);
  // Leaves when the offset has reached the blank page; true when it left.
  bool leaveIfAtLastPage(const ui::ScrollView& scrollView);

  bool left_ = false;
};
