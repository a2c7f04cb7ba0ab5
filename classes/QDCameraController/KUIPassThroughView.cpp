/*
 * Lets touches fall through a container: a hit on the container itself counts as none, hits on
 * subviews stand.
 */
#include "KUIPassThroughView.h"

#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KUIPassThroughView>("KUIPassThroughView");

}  // namespace

std::shared_ptr<ui::View> KUIPassThroughView::hitTest(ui::Point point, const ui::Event* event) {
  std::shared_ptr<ui::View> hit = ui::View::hitTest(point, event);
  return hit.get() == this ? nullptr : hit;
}
