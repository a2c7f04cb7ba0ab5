#pragma once

#include <memory>

#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableViewCell.h"

class KUserPreferenceView;

// The preference panel's resolution row: a segmented control with the three presets of the
// device's model (High, Medium, Low). The panel sets the segments from the camera in use and the
// render settings; choosing a segment does what the matching resolution button does.
// Interface file "KResolutionCell" on both idioms. Main thread only.
class KResolutionCell : public ui::TableViewCell {
 public:
  // Out of line, so that every program that uses the class links its file (and its registration).
  ~KResolutionCell() override;

  std::shared_ptr<ui::SegmentedControl> ui_switchResolution;
  // The panel; not owned.
  std::weak_ptr<KUserPreferenceView> ui_userPerferenceView;

  void onResolutionChanged(ui::Responder* sender);
};
