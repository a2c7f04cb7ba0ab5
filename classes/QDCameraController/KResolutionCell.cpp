#include "KResolutionCell.h"

#include "KUserPreferenceView.h"
#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KResolutionCell>("KResolutionCell")
                            .outlet("ui_switchResolution", &KResolutionCell::ui_switchResolution)
                            .action("onResolutionChanged", &KResolutionCell::onResolutionChanged);

}  // namespace

KResolutionCell::~KResolutionCell() = default;

void KResolutionCell::onResolutionChanged(ui::Responder*) {
  const auto panel = ui_userPerferenceView.lock();
  if (!panel || !ui_switchResolution) return;
  panel->resolutionRowDidChoose(ui_switchResolution->selectedSegmentIndex());
  // The row shows what the panel made of the choice (a refused preset keeps the old segment).
  panel->configureResolutionCell(*this);
}
