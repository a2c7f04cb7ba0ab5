/*
 * Builds the strip's cells, serves them as table rows, draws a live picture into those on screen
 * and turns taps into filter or mode switches, edits and deletions. Going into a superview makes
 * the cells from the render control's state, publishes them and then loads the table. The main
 * thread changes cells_ and publishes a new snapshot, and the frame pass works from that snapshot.
 * A cell's tag is its filter index or render mode, so a deletion has to renumber the later cells
 * and publish again. The current filter and mode live in the render control, with copies in the
 * user defaults for the next start.
 */
#include "KFiltersPreview.h"

#include <algorithm>
#include <cmath>

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"

namespace {

constexpr const char* kCellIdentifier = "KFilterItemView";
constexpr const char* kReloadCall = "reloadData";
constexpr const char* kFilterNameKey = "00_filter_name";
constexpr float kHalfPi = static_cast<float>(M_PI / 2);
// The slide of the background picture at each end of the scroll range.
constexpr float kBackgroundSlide = 20;

// Views live on the main thread; a frame on "Video Processing Queue" may hold the last reference
// to the strip or to its cells, which then go on the main queue's next turn.
template <class T>
void destroyOnMainThread(T* object) {
  if (foundation::RunLoop::isMainThread()) {
    delete object;
    return;
  }
  // The posted block owns the raw pointer from here on; nothing else refers to the object, as its
  // last reference is gone.
  foundation::RunLoop::main().post([object] { delete object; });
}

const auto kInterface = ui::InterfaceClass<KFiltersPreview>("KFiltersPreview", [] { return KFiltersPreview::create(); })
                            .outlet("ui_tableView", &KFiltersPreview::ui_tableView)
                            .outlet("ui_imgviewTableViewBg", &KFiltersPreview::ui_imgviewTableViewBg)
                            .outlet("ui_labelNewFilterNote", &KFiltersPreview::ui_labelNewFilterNote)
                            .action("onBackground", &KFiltersPreview::onBackground);

double now() { return foundation::Clock::current()->now(); }

void setButtonImages(ui::Button& button, const char* normal, const char* selected, bool highlighted = false) {
  button.setImage(ui::Image::imageNamed(normal), ui::ControlState::Normal);
  button.setImage(ui::Image::imageNamed(selected), ui::ControlState::Selected);
  if (highlighted) button.setImage(ui::Image::imageNamed(selected), ui::ControlState::Highlighted);
}

// The preview's picture in a cell: upright, except on the tablet made while it is held in
// landscape right or face down, whose controls are turned by half a turn.
ui::Transform3D previewTransform() {
  // Half a turn negates both axes, so the usual flip (1, -1) becomes (-1, 1) here.
  if (foundation::Device::isTablet()) {
    const int o = media::DeviceOrientation::current();
    if (o == media::kDeviceOrientationLandscapeRight || o == media::kDeviceOrientationFaceDown)
      return ui::Transform3D::makeScale(-1, 1, 1);
  }
  return ui::Transform3D::makeScale(1, -1, 1);
}

}  // namespace

std::shared_ptr<KFiltersPreview> KFiltersPreview::create() {
  // Built with new because make_shared takes no deleter, and the deleter is what moves the
  // destruction to the main thread.
  return std::shared_ptr<KFiltersPreview>(new KFiltersPreview(), destroyOnMainThread<KFiltersPreview>);
}

// Drops the delayed reload that setUpTable() may still have pending under this object as its key.
KFiltersPreview::~KFiltersPreview() { foundation::RunLoop::main().cancelAll(this); }

std::string KFiltersPreview::interfaceName() { return ui::interfaceNameForIdiom("KFiltersPreview"); }

// A missing screen or record button counts as not recording.
bool KFiltersPreview::recordButtonSelected() const {
  const QDCameraController* screen = m_QDCameraController();
  return screen && screen->ui_btRecord && screen->ui_btRecord->isSelected();
}

// ---- attach and cells ---------------------------------------------------------------------------

void KFiltersPreview::willMoveToSuperview(ui::View* newSuperview) {
  // Also called with null when the strip is taken out, where nothing must be rebuilt.
  if (!newSuperview) return;
  QDCameraController* const screen = m_QDCameraController();
  // Fixed before initAllSubviews(), which decides by it whether to add the new-filter cell. Later
  // taps read the same flag, so the meaning of the last row does not change if recording starts
  // while the strip is open.
  m_bEnableDIYWhenRecording = !recordButtonSelected();
  // Any time minus minus infinity exceeds the debounce, so the first tap after attaching is
  // accepted.
  m_dateLastAction = -std::numeric_limits<double>::infinity();
  const KCameraRenderControl* control = screen ? screen->m_KCameraRenderControl.get() : nullptr;
  m_iTempFilterIndex = control ? control->m_iCurFilterIndex.load() : 0;
  initAllSubviews();
  // Comes last, since the table asks for its rows while it loads and the cells must exist by then.
  setUpTable();
}

void KFiltersPreview::setUpTable() {
  if (!ui_tableView) return;
  const auto self = std::static_pointer_cast<KFiltersPreview>(sharedView());
  // Turns the table's vertical scrolling into horizontal; each row's content is turned back by the
  // opposite angle in tableViewCellForRowAtIndexPath().
  ui_tableView->setTransform(ui::AffineTransform::makeRotation(-kHalfPi));
  ui_tableView->setDelegate(self);
  ui_tableView->setDataSource(self);
  ui_tableView->setShowsHorizontalScrollIndicator(false);
  ui_tableView->setShowsVerticalScrollIndicator(false);
  ui_tableView->reloadData();
  const int rows = static_cast<int>(cells_.size());
  const QDCameraController* screen = m_QDCameraController();
  const KCameraRenderControl* control = screen ? screen->m_KCameraRenderControl.get() : nullptr;
  if (rows > 0 && control) {
    // Smart mode (-1) has no row of its own: the strip starts at its first row then.
    const int current = m_bFilter ? control->m_iCurFilterIndex.load() : control->m_iCurModeIndex.load();
    // Keeps the row within the list: with 10 rows, index 12 scrolls to row 9 and -1 to row 0.
    const int row = std::clamp(current, 0, rows - 1);
    ui_tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(row), ui::TableViewScrollPosition::Middle, false);
  }
  // Leaves at most one delayed reload pending, however often the strip is set up.
  foundation::RunLoop::main().cancelPrevious(this, kReloadCall);
  foundation::RunLoop::main().after(
      kReloadDelaySeconds,
      [weak = std::weak_ptr<KFiltersPreview>(self)] {
        // The weak pointer keeps a pending reload from holding a closed strip alive.
        if (const auto strip = weak.lock(); strip && strip->ui_tableView) strip->ui_tableView->reloadData();
      },
      this, kReloadCall);
}

std::shared_ptr<KFilterItemView> KFiltersPreview::makeCell(bool filterCell, int tag) {
  std::shared_ptr<KFilterItemView> cell = filterCell
                                              ? ui::loadFirstObject<KFilterItemView2>(KFilterItemView2::interfaceName())
                                              : ui::loadFirstObject<KFilterItemView>(KFilterItemView::interfaceName());
  if (!cell) {
    // Without its file the cell is a bare preview with a button over it.
    cell = filterCell ? std::make_shared<KFilterItemView2>() : std::make_shared<KFilterItemView>();
    cell->setFrame({0, 0, 114, 105});
    cell->ui_btSelectFilter = std::make_shared<ui::Button>(cell->bounds());
    // A raw pointer suffices because the cell owns the button; a shared one would make the two
    // keep each other alive.
    cell->ui_btSelectFilter->addTarget(
        [raw = cell.get()](ui::Control& sender, const ui::Event*) { raw->onSelectFilter(&sender); },
        ui::ControlEvent::TouchUpInside);
    cell->addSubview(cell->ui_btSelectFilter);
    // No interface file was loaded here, so this is called by hand to give the cell its GL view.
    // It must come before the view is attached below.
    cell->awakeFromNib();
  }
  cell->setTag(tag);
  cell->delegate = std::static_pointer_cast<KFiltersPreview>(sharedView());
  const QDCameraController* screen = m_QDCameraController();
  // Ties the GL view to the render control's context; without it the preview pass would have no
  // surface there to draw into.
  if (screen && screen->m_KCameraRenderControl) screen->m_KCameraRenderControl->attachView(cell->ui_KOGLView);
  return cell;
}

void KFiltersPreview::initAllSubviews() {
  // Starts from nothing on each attach, so changes to the filter list since the last time show up.
  cells_.clear();
  cells_.reserve(10);
  const QDCameraController* screen = m_QDCameraController();
  const KCameraRenderControl* control = screen ? screen->m_KCameraRenderControl.get() : nullptr;
  const KRenderParamControl* params = control ? control->m_KRenderParamControl.get() : nullptr;
  if (m_bFilter) {
    // Without a render control there are no filters, and the strip holds at most the new-filter
    // cell.
    const int n = params ? params->filterCount() : 0;
    for (int i = 0; i < n; ++i) {
      auto cell = makeCell(true, i);
      if (cell->ui_btSelectFilter)
        setButtonImages(*cell->ui_btSelectFilter, "icon_setting_filter.png", "icon_setting_filter_on.png");
      if (cell->ui_labelFilter)
        cell->ui_labelFilter->setText(params->getFilterModeDictWithIndex(i).get(kFilterNameKey).stringValue());
      cells_.push_back(std::move(cell));
    }
    if (m_bEnableDIYWhenRecording) {
      // Takes the tag after the last filter: with 12 filters their tags run from 0 to 11 and this
      // cell gets 12. If the strip was opened while recording, it ends at 11.
      auto cell = makeCell(true, n);
      if (cell->ui_btSelectFilter)
        setButtonImages(*cell->ui_btSelectFilter, "icon_setting_filter0.png", "icon_setting_filter0.png", true);
      cells_.push_back(std::move(cell));
      if (n == 0 && ui_labelNewFilterNote) ui_labelNewFilterNote->setHidden(false);
    }
  } else {
    // The insets are along the table's scroll axis, so on screen they leave 15 points free at the
    // left and right ends of the strip.
    if (ui_tableView) ui_tableView->setContentInset({15, 0, 15, 0});
    for (int i = 0; i < kModeCount; ++i) {
      auto cell = makeCell(false, i);
      if (cell->ui_btSelectFilter)
        setButtonImages(*cell->ui_btSelectFilter, "bg_filter_mode0.png", "bg_filter_mode1.png");
      if (cell->ui_labelFilter) cell->ui_labelFilter->setText("");
      cells_.push_back(std::move(cell));
    }
  }
  // Done once the list is complete, so a frame sees either the former set of cells or the whole
  // new one.
  publishCells();
}

void KFiltersPreview::publishCells() {
  // A new list each time, because a frame may still be going through the former one, which is not
  // altered after it is stored.
  auto* list = new PreviewCells();
  list->reserve(cells_.size());
  // The tag is copied beside the cell so that the frame pass need not read a view property that
  // the main thread may be changing.
  for (const auto& cell : cells_) list->push_back({cell, cell->tag()});
  // If a frame drops the list last, the deleter sends it to the main thread, and the cells it
  // alone still owns are destroyed there with it.
  previewCells_.store(std::shared_ptr<const PreviewCells>(list, destroyOnMainThread<const PreviewCells>));
}

// ---- previews ("Video Processing Queue") ----------------------------------------------------------

void KFiltersPreview::processWithRawTex(GLuint rawTexture, GLuint) {
  // Loaded once, so the whole pass runs over one list and keeps its cells alive even if the main
  // thread publishes another meanwhile.
  const std::shared_ptr<const PreviewCells> cells = previewCells_.load();
  QDCameraController* const screen = m_QDCameraController();
  KCameraRenderControl* const control = screen ? screen->m_KCameraRenderControl.get() : nullptr;
  if (!cells || !control || !control->m_render || !control->m_KRenderParamControl) return;
  KOGLRender& render = *control->m_render;
  KRenderParamControl& params = *control->m_KRenderParamControl;
  const auto size =
      control->m_videoProcessor ? control->m_videoProcessor->m_videoDimensions() : KNSVideoProcessor::VideoDimensions{};
  const auto width = static_cast<float>(size.width);
  const auto height = static_cast<float>(size.height);
  const bool filters = m_bFilter;
  for (const PreviewCell& entry : *cells) {
    // Looked at again for each cell, so a pass already under way stops drawing soon after the
    // strip closes or a row scrolls off.
    if (!entry.cell->isInSuperview() || !screen->m_bShowFilters) continue;
    const std::shared_ptr<KOGLView>& view = entry.cell->ui_KOGLView;
    if (!view) continue;
    if (filters) {
      // Each cell of the filter strip shows the same camera picture through its own filter, so the
      // index changes from cell to cell.
      params.setM_iCurFilterIndex(entry.tag);
      view->resetViewportWithSize(width, height, kKOGLViewFillModeFill);
      render.m_bAddSimpleBlock = false;
      render.renderWithView(view, rawTexture, entry.tag);
    } else {
      if (entry.tag < 0) continue;
      // Mode 0 clears the flag; modes 1 to 7 set it only if the renderer is in preview use, and
      // otherwise leave it as it stands.
      if (entry.tag == 0) {
        render.m_bAddSimpleBlock = false;
      } else if (render.m_bForPreview) {
        render.m_bAddSimpleBlock = true;
      }
      // Read once, so the parameters and the draw call get the same filter for this cell.
      const int filter = m_iTempFilterIndex;
      params.setM_iCurFilterIndex(filter);
      params.setM_iCurModeIndex(entry.tag);
      view->resetViewportWithSize(width, height, kKOGLViewFillModeFill);
      render.renderWithView(view, rawTexture, filter);
    }
    view->presentRenderbuffer();
  }
}

// ---- the table ------------------------------------------------------------------------------------

int KFiltersPreview::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(cells_.size()); }

// The table is turned, so a row's height is the space its cell takes from left to right on screen.
float KFiltersPreview::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  const bool tablet = foundation::Device::isTablet();
  if (m_bFilter) return tablet ? 220 : 110;
  return tablet ? 295 : 130;
}

std::shared_ptr<ui::TableViewCell> KFiltersPreview::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                   const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
  const auto& content = cell->contentView();
  // A reused row still carries the view of another position. Taking it out also clears that cell's
  // superview flag, which stops its preview.
  for (const auto& sub : content->subviews()) sub->removeFromSuperview();
  // Cancels the table's turn of -90 degrees, so the content stands upright.
  content->setTransform(ui::AffineTransform::makeRotation(kHalfPi));
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

  const int row = indexPath.row;
  // A row outside the list gets an empty cell instead of an index past the end of cells_.
  if (row < 0 || row >= static_cast<int>(cells_.size())) return cell;
  // The cell views are kept in cells_ and moved between table rows; reuse applies just to the
  // table's own wrapper cells.
  const std::shared_ptr<KFilterItemView>& item = cells_[static_cast<size_t>(row)];
  const QDCameraController* screen = m_QDCameraController();
  const KCameraRenderControl* control = screen ? screen->m_KCameraRenderControl.get() : nullptr;
  const bool tablet = foundation::Device::isTablet();
  if (m_bFilter) {
    item->setFrame(tablet ? ui::Rect{0, 0, 220, 235} : ui::Rect{0, 0, 114, 105});
    content->addSubview(item);
    if (item->ui_btSelectFilter)
      item->ui_btSelectFilter->setSelected(control && item->tag() == control->m_iCurFilterIndex.load());
    if (const auto filterCell = std::dynamic_pointer_cast<KFilterItemView2>(item);
        filterCell && filterCell->ui_btDelete)
      filterCell->ui_btDelete->setHidden(!deleteButtonShown(row));
  } else {
    item->setFrame(tablet ? ui::Rect{0, -10, 295, 230} : ui::Rect{0, -5, 130, 105});
    content->addSubview(item);
    if (item->ui_btSelectFilter)
      item->ui_btSelectFilter->setSelected(control && item->tag() == control->m_iCurModeIndex.load());
  }
  // Worked out whenever a row is made, so a reload picks up a change of the device's orientation.
  if (item->ui_KOGLView) item->ui_KOGLView->layer()->setTransform(previewTransform());
  return cell;
}

void KFiltersPreview::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // The row can stand in for the tag because the two are equal, which updateAllSubviewsAfterTag()
  // restores after a deletion.
  didSelectFilterAtIndex(indexPath.row);
}

float KFiltersPreview::backgroundXForOffset(float a, float contentLength, float visibleLength, float width) {
  // The largest regular offset. With content 800, visible 300 and width 340 it is 500: offset 10
  // gives -10, offsets 20 to 480 give -20, 490 gives -(490 - 480) - 20 = -30, and 500 or more
  // gives -40. The pieces meet without a jump when the picture is 40 wider than the visible
  // length.
  const float end = contentLength - visibleLength;
  if (a <= 0) return 0;
  if (a <= kBackgroundSlide) return -a;
  if (a <= end - kBackgroundSlide) return -kBackgroundSlide;
  if (a <= end) return -(a - (end - kBackgroundSlide)) - (width - visibleLength - kBackgroundSlide);
  return -(width - visibleLength);
}

void KFiltersPreview::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (!ui_imgviewTableViewBg) return;
  ui::Rect frame = ui_imgviewTableViewBg->frame();
  // Scrolling runs along the table's own y axis, which is the screen's x axis after the turn.
  frame.origin.x = backgroundXForOffset(scrollView.contentOffset().y, scrollView.contentSize().height,
                                        scrollView.bounds().size.height, frame.size.width);
  ui_imgviewTableViewBg->setFrame(frame);
}

// ---- selection --------------------------------------------------------------------------------------

void KFiltersPreview::didSelectFilterAtIndex(int index) {
  // Handled ahead of the debounce, so the tap that leaves the edit mode does not delay the next
  // selection.
  if (m_bEditMode) {
    quitEditMode();
    return;
  }
  const double time = now();
  // The limit itself is still refused: after a tap accepted at 10.0 s, one at 10.5 s is ignored
  // and one at 10.6 s counts.
  if (time - m_dateLastAction <= kSelectDebounceSeconds) return;
  m_dateLastAction = time;
  QDCameraController* const screen = m_QDCameraController();
  if (!screen || !screen->m_KCameraRenderControl) return;
  // Kept through the close, which lets go of the strip.
  const std::shared_ptr<ui::View> keep = sharedView();
  KCameraRenderControl& control = *screen->m_KCameraRenderControl;
  const auto defaults = foundation::UserDefaults::standard();
  // A selection always closes the strip, whatever the toolbar's debounce and guards say, so the
  // strip never stays open over a switch or over the editor.
  screen->removeFilterPreview();
  if (!m_bFilter) {
    // Tapping the mode already in use just closes the strip.
    if (index != control.m_iCurModeIndex) screen->switchMode(index);
    return;
  }
  const int n = static_cast<int>(cells_.size());
  // The last row is the new-filter cell only if the strip was built with one; otherwise it is an
  // ordinary filter. With 12 filters and that cell, n is 13 and index 12 opens the editor.
  if (index == n - 1 && m_bEnableDIYWhenRecording) {
    // The flag dates from the attach, so recording may have begun since; the editor is not opened
    // then.
    if (recordButtonSelected()) return;
    // Both indices are saved before they are reset to 0 below, so the screen still knows what was
    // in use before the editing.
    screen->m_iCurrentFilterIndexForCurveEditing = control.m_iCurFilterIndex;
    screen->m_iCurrentModeIndexForCurveEditing = control.m_iCurModeIndex;
    // Raised before filter 0 becomes current.
    if (control.m_KRenderParamControl) control.m_KRenderParamControl->m_bShouldClearFilter0CurveTex = true;
    control.m_iCurFilterIndex = 0;
    defaults->setInteger(kFilterIndexNumber, 0);
    control.m_iCurModeIndex = 0;
    defaults->setInteger(kModeIndexNumber, 0);
    screen->addCurveView();
  } else if (index != control.m_iCurFilterIndex) {
    screen->switchFilter(index);
  }
  // Picking a filter leaves smart mode, even if it is the current filter and no switch took place.
  // After the new-filter branch the mode is 0 already.
  if (control.m_iCurModeIndex == -1) {
    control.m_iCurModeIndex = 0;
    defaults->setInteger(kModeIndexNumber, 0);
  }
}

void KFiltersPreview::didDetectLongPress() {
  // The gesture reports at each of its steps; the edit mode check makes those after the first do
  // nothing.
  if (!m_bEditMode && m_bFilter && !recordButtonSelected()) enterEditMode();
}

void KFiltersPreview::enterEditMode() {
  m_bEditMode = true;
  updateDeleteButtons();
}

void KFiltersPreview::quitEditMode() {
  m_bEditMode = false;
  updateDeleteButtons();
}

// In place rather than by reloading the table: a reload takes every cell out of the tree and
// with it the long press that is still under way on one of them.
void KFiltersPreview::updateDeleteButtons() {
  const int count = static_cast<int>(cells_.size());
  for (int row = 0; row < count; ++row) {
    const auto cell = std::dynamic_pointer_cast<KFilterItemView2>(cells_[static_cast<size_t>(row)]);
    // The same rule as when a row is made, applied here to off-screen cells as well.
    if (cell && cell->ui_btDelete) cell->ui_btDelete->setHidden(!deleteButtonShown(row));
  }
}

bool KFiltersPreview::deleteButtonShown(int row) const {
  // With 13 cells in edit mode, rows 9 to 11 show the button: 0 to 8 are built in and 12 is the
  // last.
  return m_bEditMode && row >= kFirstUserFilterRow && row != static_cast<int>(cells_.size()) - 1;
}

void KFiltersPreview::onBackground(ui::Responder*) {
  QDCameraController* const screen = m_QDCameraController();
  if (!screen) return;
  // Closing the panels can let go of this strip while its own method is still running.
  const std::shared_ptr<ui::View> keep = sharedView();
  screen->removeAllSettingMenu();
  screen->deselectAllToolBarButtons();
}

// ---- deletion -------------------------------------------------------------------------------------------

void KFiltersPreview::didPressDeleteAtIndex(int index) {
  // Remembered here because the answer comes later, through the alert's delegate call.
  m_iCurFilter = index;
  const auto self = std::static_pointer_cast<KFiltersPreview>(sharedView());
  const auto alert = ui::AlertView::create(foundation::localizedString(kDeleteAlertTitle), "", self,
                                           foundation::localizedString("NO"), {foundation::localizedString("YES")});
  alert->setTag(kDeleteAlertTag);
  alert->show();
}

bool KFiltersPreview::alertViewShouldEnableFirstOtherButton(ui::AlertView&) { return true; }

void KFiltersPreview::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
  // NO is the cancel button with index 0, so 1 is YES.
  if (alert.tag() == kDeleteAlertTag && buttonIndex == 1) deleteFilter();
}

void KFiltersPreview::deleteFilter() {
  const int k = m_iCurFilter;
  // The answer arrives after the press, so the index is checked against the list as it is now.
  if (k < 0 || k >= static_cast<int>(cells_.size())) return;
  QDCameraController* const screen = m_QDCameraController();
  KCameraRenderControl* const control = screen ? screen->m_KCameraRenderControl.get() : nullptr;
  // The list shrinks before the table is told, because the table compares its row count with the
  // data source when rows are deleted.
  cells_.erase(cells_.begin() + k);
  publishCells();
  if (ui_tableView) ui_tableView->deleteRowsAtIndexPaths({ui::IndexPath::forRow(k)}, ui::TableViewRowAnimation::Fade);
  if (control) {
    const auto defaults = foundation::UserDefaults::standard();
    // Three cases: deleting filter 10 while 10 is current makes 9 current; deleting 10 while 12 is
    // current turns 12 into 11; deleting a filter above the current one changes no index.
    const int current = control->m_iCurFilterIndex;
    if (current == k) {
      // The filter on screen goes: the one before it becomes current, and the picture the switch
      // freezes is of it too, before the list changes under the next frame. No frame draws the
      // deleted index, which would by then name the next filter or none.
      control->m_iLastFilterIndex = k - 1;
      control->m_iCurFilterIndex = k - 1;
      defaults->setInteger(kFilterIndexNumber, k - 1);
      if (screen) screen->switchFilter(k - 1);
    } else if (k < current) {
      // The same filter stays current one place lower, and the next start finds it there.
      if (control->m_iLastFilterIndex > k) control->m_iLastFilterIndex = control->m_iLastFilterIndex - 1;
      control->m_iCurFilterIndex = current - 1;
      defaults->setInteger(kFilterIndexNumber, current - 1);
    }
    // Waits for "Video Processing Queue", so no frame overlaps the change of the list.
    if (control->m_KRenderParamControl) control->m_KRenderParamControl->deleteFilterAtIndex(k);
  }
  // Comes after the filter list has shrunk, since the lowered tags are indices into the new list.
  updateAllSubviewsAfterTag(k);
}

void KFiltersPreview::updateAllSubviewsAfterTag(int tag) {
  // After filter 10 goes, tags 11 and 12 become 10 and 11, the new-filter cell's included, so tags
  // equal rows again.
  for (const auto& cell : cells_)
    if (cell->tag() > tag) cell->setTag(cell->tag() - 1);
  // The snapshot holds copies of the tags, so frames would go on using the old ones without this.
  publishCells();
}
