#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

// A row of a table: a content view filling the cell (laid out with the cell), into which the data source puts what the
// row shows, and, made on first use, a text label and an image view as the platform's default
// cell has. A selected or highlighted cell shows the selection colour of its style under its
// content. Cells are clear until given a background.

namespace ui {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  TableViewCellStyle style() const { return style_; }
  // Made with the cell; joins it once the cell is owned.
  const std::shared_ptr<View>& contentView();
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
  TableViewCellAccessoryType accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessoryType type) { accessory_ = type; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);

  // Called when the table hands the cell out again for another row.
  virtual void prepareForReuse() {}

  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  friend class TableView;
  void attachContent();
  // The table's side of reuse. A cell that leaves its row takes what its content view holds out
  // of the tree (so a view shown in a row has a superview only while the row is on screen); a
  // cell handed out again puts back those that have not been put elsewhere meanwhile.
  void detachContentForReuse();
  void reattachContentForReuse();

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::vector<std::shared_ptr<View>> detached_;  // the content view's subviews while in the pool
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
  bool selected_ = false;
  bool highlighted_ = false;
};

}  // namespace ui
