#pragma once

#include <memory>

#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

class KUserPreferenceView;

// The preference panel's grid row: a switch, on while the camera screen shows its grid; turning
// it does what the panel's grid switch does. Interface file "KGridCell" on both idioms. Main
// thread only.
class KGridCell : public ui::TableViewCell {
 public:
  // Out of line, so that every program that uses the class links its file (and its registration).
  ~KGridCell() override;

  std::shared_ptr<ui::Switch> ui_gridSwitch;
  // The panel; not owned.
  std::weak_ptr<KUserPreferenceView> ui_userPerferenceView;

  void onGridChanged(ui::Responder* sender);
};
