#include "KVideoManagerController.h"

// The library's share flow. Its sheets and uploads come with the share screens; until then the
// share action only passes the screen's debounce.

void KVideoManagerController::updateShareSiteListAndBeginToShare(bool beginToShare) { (void)beginToShare; }

void KVideoManagerController::onShare(ui::Responder*) {
  if (!acceptAction()) return;
}
