/*
 * Hands alerts to the main run loop, where each goes to the installed presenter or, without one,
 * is recorded and put on screen. One process-wide state serves all the functions.
 */
#include "KVideoDataModelAlerts.h"

#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"

namespace {

// Touched on the main thread only.
struct AlertState {
  KVideoDataModelAlerts::Presenter presenter;
  std::vector<KVideoDataModelAlert> recorded;
};

AlertState& state() {
  static auto* s = new AlertState;  // never destroyed: alerts may arrive while the process ends
  return *s;
}

}  // namespace

void KVideoDataModelAlerts::show(KVideoDataModelAlert alert) {
  // The presenter is looked up when this block runs, so one installed after show() but before that
  // turn still gets the alert.
  foundation::RunLoop::main().post([alert = std::move(alert)] {
    AlertState& s = state();
    if (s.presenter) {
      s.presenter(alert);
      return;
    }
    s.recorded.push_back(alert);
    ui::AlertView::showAlert(alert.title, alert.message, alert.button, {}, nullptr);
  });
}

void KVideoDataModelAlerts::setPresenter(Presenter presenter) { state().presenter = std::move(presenter); }

const std::vector<KVideoDataModelAlert>& KVideoDataModelAlerts::recorded() { return state().recorded; }

void KVideoDataModelAlerts::clearRecorded() { state().recorded.clear(); }
