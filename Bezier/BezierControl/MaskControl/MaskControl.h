#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MaskControlDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// The Mask tab's list: one row per entry of Documents/"mask_configure.plist" (an array of
// dictionaries, each row titled by its "display_name"), a row's index being its mask index. On
// first use the bundle's "mask_configure.plist" is copied to Documents, atomically, and later
// lists read the copy. A file that can't be read as an array gives no rows (logged).
//
// Tapping a row's button makes it the chosen row (the table reloads, so only its button shows
// selected) and tells the delegate, every time, also for the row already chosen. Row 0 shows
// chosen until a tap; nothing is reported before one.
//
// The view comes from "MaskControl", one file for both idioms. Made with create(). Main thread only.
class MaskControl : public ui::ViewController,
                    public MaskControlDelegate,
                    public ui::TableViewDataSource,
                    public ui::TableViewDelegate {
 public:
  static constexpr float kRowHeight = 65;
  static constexpr const char* kFileName = "mask_configure.plist";

  static std::shared_ptr<MaskControl> create();
  MaskControl();

  void viewDidLoad() override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) override {
    return orientation == ui::InterfaceOrientation::Portrait;
  }

  std::shared_ptr<MaskControlDelegate> getDelegate() const { return delegate.lock(); }
  void setDelegate(std::weak_ptr<MaskControlDelegate> d) { delegate = std::move(d); }

  // Loads the configuration once per list.
  void initMaskData();
  void maskViewSelectedWithTag(std::int32_t row) override;
  // Chooses row 0 the same way.
  void resetValueForDefault();

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // The mask dictionaries; null until loaded.
  foundation::Value m_mutableArray;
  std::int32_t m_iCurrentSelected = 0;
  std::shared_ptr<ui::TableView> m_tableViewMask;
  std::weak_ptr<MaskControlDelegate> delegate;
};
