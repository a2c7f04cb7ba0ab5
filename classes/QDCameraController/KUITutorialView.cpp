/*
 * Runs the tutorial as a turned table and makes its scroll offset a cross-fade between the pager
 * and the camera screen's controls. Attaching wires and loads the table, so the picture offset
 * should be set before that. Each scroll step first checks for the exit and fades only if the
 * pager stays. The callbacks that end a drag, a glide or an animated scroll make the same check,
 * and left_ lets the exit happen once.
 */
#include "KUITutorialView.h"

#include <cmath>
#include <string>

#include "QDCameraController.h"
#include "platform/foundation/Device.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"

namespace {

constexpr const char* kCellIdentifier = "UITableViewCell";
constexpr const char* kPictures[] = {"tutorial_01.jpg", "tutorial_02.jpg", "tutorial_03.jpg", "tutorial_04.jpg"};
constexpr float kHalfPi = static_cast<float>(M_PI / 2);

const auto kInterface =
    ui::InterfaceClass<KUITutorialView>("KUITutorialView").outlet("ui_tableview", &KUITutorialView::ui_tableview);

}  // namespace

KUITutorialView::KUITutorialView() = default;

KUITutorialView::KUITutorialView(const ui::Rect& frame) : ui::View(frame) {}

std::string KUITutorialView::interfaceName() { return ui::interfaceNameForIdiom("KUITutorialView"); }

float KUITutorialView::pageLength() { return foundation::Device::isTablet() ? 1024 : 480; }

void KUITutorialView::willMoveToSuperview(ui::View* newSuperview) {
  if (newSuperview) setUpTable();
}

void KUITutorialView::setUpTable() {
  // A pager built in code without a table is left alone rather than failing here.
  if (!ui_tableview) return;
  // The table takes the pager as a shared pointer, so the pager has to be owned by one before it
  // is attached.
  const auto self = std::static_pointer_cast<KUITutorialView>(sharedView());
  ui_tableview->setDelegate(self);
  ui_tableview->setDataSource(self);
  ui_tableview->setTransform(ui::AffineTransform::makeRotation(-kHalfPi));
  ui_tableview->setShowsHorizontalScrollIndicator(false);
  ui_tableview->setShowsVerticalScrollIndicator(false);
  // Paging brings every release to rest on a page, so the pager never stays half faded over
  // the screen once the finger is off.
  ui_tableview->setPagingEnabled(true);
  ui_tableview->reloadData();
}

// ---- pages ----

int KUITutorialView::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int KUITutorialView::tableViewNumberOfRowsInSection(ui::TableView&, int) { return kPageCount; }

float KUITutorialView::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return pageLength(); }

std::shared_ptr<ui::TableViewCell> KUITutorialView::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                   const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
  const auto& content = cell->contentView();
  // A reused cell still holds its former picture; without this the pictures would pile up.
  for (const auto& sub : content->subviews()) sub->removeFromSuperview();
  // Undoes the table's quarter turn, so that the pictures stand upright in the sideways rows.
  content->setTransform(ui::AffineTransform::makeRotation(kHalfPi));
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

  const ui::Size page = foundation::Device::isTablet() ? ui::Size{1024, 768} : ui::Size{480, 320};
  auto picture = std::make_shared<ui::ImageView>(ui::Rect{{0, m_fHeight}, page});
  picture->setContentMode(ui::ContentMode::ScaleAspectFill);
  picture->setBackgroundColor(std::nullopt);
  // There are five rows but four names: row 4 fails this test and its picture view stays empty,
  // which makes the blank page.
  if (indexPath.row >= 0 && indexPath.row < static_cast<int>(std::size(kPictures)))
    picture->setImage(ui::Image::imageNamed(kPictures[indexPath.row]));
  content->addSubview(picture);
  return cell;
}

// ---- the fade and the exit ----

float KUITutorialView::containerScale(float d) {
  if (!foundation::Device::isTablet()) return d;
  const int orientation = media::DeviceOrientation::current();
  const bool halfTurned =
      orientation == media::kDeviceOrientationLandscapeRight || orientation == media::kDeviceOrientationFaceDown;
  // A negative scale on both axes is a half turn as well: d = 0.25 gives (-0.25, -0.25), a quarter
  // of the size and upside down.
  return halfTurned ? -d : d;
}

void KUITutorialView::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (left_ || leaveIfAtLastPage(scrollView)) return;
  const float c = pageLength();
  const float y = scrollView.contentOffset().y;
  if (y <= 3 * c) return;
  // On the phone, c = 480 and y = 1680 give d = (1680 - 1440) / 480 = 0.5: pager and controls are
  // both half visible.
  const float d = (y - 3 * c) / c;
  setAlpha(1 - d);
  const auto container = m_QDCameraController ? m_QDCameraController->ui_viewCommonCon.lock() : nullptr;
  if (!container) return;
  const auto& layer = container->layer();
  layer->setOpacity(d);
  const float s = containerScale(d);
  layer->setTransform(ui::Transform3D::makeScale(s, s, 1));
}

void KUITutorialView::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
  if (!left_) leaveIfAtLastPage(scrollView);
}

void KUITutorialView::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  if (!left_) leaveIfAtLastPage(scrollView);
}

void KUITutorialView::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
  if (!left_) leaveIfAtLastPage(scrollView);
}

bool KUITutorialView::leaveIfAtLastPage(const ui::ScrollView& scrollView) {
  const float c = pageLength();
  // The limit is 4 * 480 - 0.5 = 1919.5 on the phone and 4095.5 on the tablet.
  if (scrollView.contentOffset().y < (kPageCount - 1) * c - kExitTolerance) return false;
  // Set before the table is touched, so that a scroll callback arriving during the exit returns at
  // once.
  left_ = true;
  // The container as the end of the fade leaves it, whatever offset the last step came from.
  if (const auto container = m_QDCameraController ? m_QDCameraController->ui_viewCommonCon.lock() : nullptr) {
    const auto& layer = container->layer();
    layer->setOpacity(1);
    const float s = containerScale(1);
    layer->setTransform(ui::Transform3D::makeScale(s, s, 1));
  }
  if (ui_tableview) ui_tableview->setScrollEnabled(false);
  setHidden(true);
  // Removal can drop the last owner; this reference keeps the pager alive until the method is
  // done.
  const std::shared_ptr<ui::View> keep = sharedView();
  removeFromSuperview();
  return true;
}
