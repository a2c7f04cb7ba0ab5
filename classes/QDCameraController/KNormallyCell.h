#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

// A plain row of the preference panel's table: its title. Interface file "KNormallyCell" on both
// idioms.
class KNormallyCell : public ui::TableViewCell {
 public:
  // Out of line, so that every program that uses the class links its file (and its registration).
  ~KNormallyCell() override;

  std::shared_ptr<ui::Label> ui_title;
};
