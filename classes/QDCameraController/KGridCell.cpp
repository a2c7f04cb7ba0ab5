/*
 * Registers the row's switch and its change action by name, and passes each change on to the
 * panel, or drops it once the panel is gone.
 */
#include "KGridCell.h"

#include "KUserPreferenceView.h"
#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KGridCell>("KGridCell")
                            .outlet("ui_gridSwitch", &KGridCell::ui_gridSwitch)
                            .action("onGridChanged", &KGridCell::onGridChanged);

}  // namespace

KGridCell::~KGridCell() = default;

void KGridCell::onGridChanged(ui::Responder* sender) {
  if (const auto panel = ui_userPerferenceView.lock()) panel->onGrid(sender);
}
