#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KFilterItemView.h"
#include "classes/KCameraRenderControl/KRenderControlScreen.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class QDCameraController;

// The filter and mode picker strip of the camera screen ("KFiltersPreview(_iPad)"): a table
// turned by -90 degrees whose rows, left to right, are cell views with a live preview each.
//
// The filter strip (m_bFilter true) has one KFilterItemView2 per filter of the list, then, when
// it was opened while not recording, the new-filter cell that opens the curve editor. The mode
// strip has eight KFilterItemView cells for the render modes 0 to 7. The camera screen sets
// m_QDCameraController and m_bFilter and puts the strip into its tree; going into a superview
// builds the cells afresh (their GL views are attached to the render control's context on
// "Video Processing Queue", waiting for it).
//
// A tap on a cell closes the strip and switches the filter or render mode; in the filter strip
// a long press (not while recording) enters the edit mode in which the user's filters show a
// delete button, and the next tap on any cell only leaves it. Taps are debounced (0.5 s).
//
// Threads. The table, the cells and the selection run on the main thread. Every camera frame
// calls processWithRawTex on "Video Processing Queue", which draws each cell whose row is on
// screen. It iterates a published copy of the cell list that owns its cells, so a cell the main
// thread drops meanwhile lives until the pass is done with it, and its GL names then go back to
// the context.
class KFiltersPreview : public ui::View,
                        public KPreviewStrip,
                        public ui::TableViewDataSource,
                        public ui::TableViewDelegate,
                        public KFilterItemView2Delegate,
                        public ui::AlertViewDelegate {
 public:
  static constexpr double kSelectDebounceSeconds = 0.5;
  static constexpr double kReloadDelaySeconds = 0.1;
  // The alert that asks before a filter is deleted.
  static constexpr int kDeleteAlertTag = 10;
  static constexpr const char* kDeleteAlertTitle = "Are you sure to delete this filter?";
  // The user's own filters start after the built-in ones.
  static constexpr int kFirstUserFilterRow = 9;
  static constexpr int kModeCount = 8;

  // A strip whose last reference may go on any thread; it is destroyed on the main thread.
  // Interface files make theirs so.
  static std::shared_ptr<KFiltersPreview> create();
  KFiltersPreview() = default;
  ~KFiltersPreview() override;

  // "KFiltersPreview_iPad" on the tablet idiom, "KFiltersPreview" otherwise.
  static std::string interfaceName();

  // The render control's Filter index when the strip went into its superview: every mode
  // preview draws through it.
  std::atomic<int> m_iTempFilterIndex{0};
  // The record button was not selected when the strip went into its superview: only then does
  // the filter strip end with the new-filter cell.
  bool m_bEnableDIYWhenRecording = false;
  // The row whose delete button was pressed last.
  int m_iCurFilter = 0;
  std::shared_ptr<ui::TableView> ui_tableView;
  std::shared_ptr<ui::ImageView> ui_imgviewTableViewBg;
  std::shared_ptr<ui::Label> ui_labelNewFilterNote;
  // The host screen; not owned.
  QDCameraController* m_QDCameraController() const { return screen_.load(); }
  void setM_QDCameraController(QDCameraController* screen) { screen_.store(screen); }
  // True for the filter strip, false for the mode strip. Set before the strip is attached; read
  // by every frame.
  std::atomic<bool> m_bFilter{false};
  bool m_bEditMode = false;
  // Clock seconds of the last accepted selection.
  double m_dateLastAction = -std::numeric_limits<double>::infinity();

  // The cell views in row order (main thread).
  const std::vector<std::shared_ptr<KFilterItemView>>& m_marrFilters() const { return cells_; }

  bool isFilterStrip() const override { return m_bFilter; }
  // See KPreviewStrip: one preview per cell whose row is on screen, while the screen shows the
  // strip.
  void processWithRawTex(GLuint rawTexture, GLuint outputTexture) override;

  void willMoveToSuperview(ui::View* newSuperview) override;

  // ---- cells ----
  void initAllSubviews();
  void enterEditMode();
  void quitEditMode();
  // Removes filter m_iCurFilter: its cell and row go, the current filter is kept valid (see the
  // source) and the later cells' tags move down by one.
  void deleteFilter();
  void updateAllSubviewsAfterTag(int tag);
  // The background of the strip's interface file: closes every settings panel.
  void onBackground(ui::Responder* sender);

  // ---- the cells' delegate ----
  void didSelectFilterAtIndex(int index) override;
  void didDetectLongPress() override;
  void didPressDeleteAtIndex(int index) override;

  // ---- the table ----
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  // The background picture slides 20 points in and out at the two ends of the scroll range.
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  // ---- the delete alert ----
  void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
  bool alertViewShouldEnableFirstOtherButton(ui::AlertView& alert) override;

  // The x of the background picture for a scroll offset `a` along the rows, a content length
  // `contentLength`, a visible length `visibleLength` and a picture `width` wide.
  static float backgroundXForOffset(float a, float contentLength, float visibleLength, float width);

 private:
  // What a preview pass draws: each cell with its tag as of the last publish.
  struct PreviewCell {
    std::shared_ptr<KFilterItemView> cell;
    int tag = 0;
  };
  using PreviewCells = std::vector<PreviewCell>;

  std::shared_ptr<KFilterItemView> makeCell(bool filterCell, int tag);
  // Hands the cell list to the preview pass (after every change of the list or of its tags).
  void publishCells();
  bool recordButtonSelected() const;
  // Edit mode shows the delete button on the user's filters, but not on the last cell (the
  // new-filter cell, or the last filter when the strip has none).
  bool deleteButtonShown(int row) const;
  void updateDeleteButtons();
  void setUpTable();

  std::atomic<QDCameraController*> screen_{nullptr};
  std::vector<std::shared_ptr<KFilterItemView>> cells_;
  std::atomic<std::shared_ptr<const PreviewCells>> previewCells_;
};
