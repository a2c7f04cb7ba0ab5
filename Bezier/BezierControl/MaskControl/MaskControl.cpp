/*
 * Fills the mask table from a property list and passes row choices on. Each cell gets a fresh
 * MaskView whose delegate is this controller, so a tap comes back through maskViewSelectedWithTag,
 * which records the row, reloads the table and forwards the row to the outer delegate. Cells read
 * m_mutableArray and m_iCurrentSelected while they are built, so a change to either shows only
 * after a reload.
 */
#include "MaskControl.h"

#include <filesystem>

#include "MaskView/MaskView.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/InterfaceFile.h"

namespace {

constexpr const char* kCellIdentifier = "Cell";
constexpr const char* kDisplayNameKey = "display_name";

const auto kInterface = ui::InterfaceClass<MaskControl>().outlet("m_tableViewMask", &MaskControl::m_tableViewMask);

// The list in the file at `path` when it is an array; else nothing (logged).
foundation::Value readMaskList(const std::string& path) {
  const foundation::Result<foundation::Value> read = foundation::PropertyList::readFile(path);
  if (!read) {
    FOUNDATION_LOG("Mask list %s unreadable: %s", path.c_str(), read.error().c_str());
    return {};
  }
  if (!read->isArray()) {
    FOUNDATION_LOG("Mask list %s is not an array", path.c_str());
    return {};
  }
  return *read;
}

}  // namespace

std::shared_ptr<MaskControl> MaskControl::create() { return std::make_shared<MaskControl>(); }

MaskControl::MaskControl() : ui::ViewController("MaskControl") {}

void MaskControl::viewDidLoad() {
  initMaskData();
  if (m_tableViewMask) m_tableViewMask->reloadData();
}

void MaskControl::initMaskData() {
  // A list that is not null counts as loaded. The last line stores an empty array on failure, so a
  // failed load is not tried again by this controller.
  if (!m_mutableArray.isNull()) return;
  const std::string copy = foundation::AppHome::documentsPath() + "/" + kFileName;
  std::error_code error;
  foundation::Value list;
  // With the error code a failed check does not throw; it reads as false and the bundle's list is
  // used.
  if (std::filesystem::exists(copy, error)) {
    list = readMaskList(copy);
  } else if (const auto bundled = foundation::AppHome::pathForResource("mask_configure", "plist")) {
    list = readMaskList(*bundled);
    // Later lists read the copy; a list that could not be read is not copied.
    if (list.isArray())
      if (const foundation::Status written = foundation::PropertyList::writeXml(copy, list); !written)
        FOUNDATION_LOG("Copying the mask list failed: %s", written.error().c_str());
  } else {
    FOUNDATION_LOG("The bundle has no mask list");
  }
  m_mutableArray = list.isArray() ? list : foundation::Value::array();
}

void MaskControl::maskViewSelectedWithTag(std::int32_t row) {
  // Set before the reload, because the rebuilt cells compare their row with it.
  m_iCurrentSelected = row;
  if (m_tableViewMask) m_tableViewMask->reloadData();
  if (const auto d = delegate.lock()) d->maskViewSelectedWithTag(row);
}

void MaskControl::resetValueForDefault() { maskViewSelectedWithTag(0); }

int MaskControl::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(m_mutableArray.size()); }

std::shared_ptr<ui::TableViewCell> MaskControl::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                               const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  const std::shared_ptr<ui::View>& content = cell->contentView();
  // A recycled cell still holds the view of an earlier row; without this the new one would be
  // stacked on it.
  for (const auto& subview : content->subviews()) subview->removeFromSuperview();

  const int row = indexPath.row;
  auto rowView = MaskView::create({0, 0, 52, kRowHeight});
  // The tag is what the row view sends back on a tap, so it must equal the index into
  // m_mutableArray.
  rowView->setTag(row);
  rowView->delegate = std::static_pointer_cast<MaskControl>(sharedController());
  // An entry without a name still gives a row that can be chosen.
  rowView->setDataWithName(m_mutableArray.at(static_cast<size_t>(row)).get(kDisplayNameKey).asString());
  rowView->setCurrentIsSelected(row == m_iCurrentSelected);
  content->addSubview(rowView);
  return cell;
}

float MaskControl::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }
