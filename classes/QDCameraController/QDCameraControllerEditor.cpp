// The camera screen hosting the curve editor: the editor over the full-screen preview with the
// render control as its delegate, and its close, either back to the filter and render mode that
// were current before it opened, or with the tuned look saved under a name as a new filter of
// the user's, which becomes current.

#include "Bezier/BezierControl/BezierShow/BeizerShowController.h"
#include "KUIActionView.h"
#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transform3D.h"

namespace {

constexpr double kPreviewSeconds = 0.25;
constexpr double kPreviewBackDelaySeconds = 0.15;
constexpr double kEditorFadeSeconds = 0.25;
// The tab buttons come in one after another, the curve button first, and go the other way.
constexpr double kTabSeconds[3] = {0.07, 0.05, 0.03};
constexpr float kTabTravel = 50;
constexpr float kEditorScale = 0.9f;

bool tablet() { return foundation::Device::isTablet(); }

ui::Rect fullScreenFrame() { return tablet() ? ui::Rect{0, 0, 1024, 768} : ui::Rect{0, 0, 480, 320}; }
// The preview above the toolbar panel.
ui::Rect closedPreviewFrame() { return tablet() ? ui::Rect{0, 0, 1024, 688} : ui::Rect{0, 0, 480, 270}; }
// The toolbar panel moves down out of the way while the editor is open.
ui::AffineTransform toolbarAway() { return ui::AffineTransform::makeTranslation(0, tablet() ? 104 : 60); }

ui::Transform3D tabAway() { return ui::Transform3D::makeTranslation(kTabTravel, 0, 0); }
ui::Transform3D editorAway() { return ui::Transform3D::makeScale(kEditorScale, kEditorScale, 1); }

void setLayerTransform(const std::shared_ptr<ui::View>& view, const ui::Transform3D& transform) {
  if (view) view->layer()->setTransform(transform);
}
void setHidden(const std::shared_ptr<ui::View>& view, bool hidden) {
  if (view) view->setHidden(hidden);
}

// Animates each view's layer to `to`, one view after the other, then runs `done`.
void chainLayers(std::vector<std::shared_ptr<ui::View>> views, std::vector<double> seconds, ui::Transform3D to,
                 std::function<void()> done, size_t at = 0) {
  if (at == views.size()) {
    if (done) done();
    return;
  }
  const auto view = views[at];
  const double duration = seconds[at];
  ui::View::animateWithDuration(
      duration, [view, to] { setLayerTransform(view, to); },
      [views = std::move(views), seconds = std::move(seconds), to, done = std::move(done), at](bool) mutable {
        chainLayers(std::move(views), std::move(seconds), to, std::move(done), at + 1);
      });
}

const auto kInterface = ui::InterfaceClass<QDCameraController>()
                            .action("onCancelCurve", &QDCameraController::onCancelCurve)
                            .action("onSaveCurve", &QDCameraController::onSaveCurve);

}  // namespace

// The alert and its field hear back through this, so the screen keeps its own bases.
class QDCameraController::CurveNaming final : public ui::AlertViewDelegate, public ui::TextFieldDelegate {
 public:
  explicit CurveNaming(std::weak_ptr<QDCameraController> screen) : screen_(std::move(screen)) {}

  void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override {
    if (const auto screen = screen_.lock()) screen->alertViewClickedButtonAtIndex(alert, buttonIndex);
  }
  bool alertViewShouldEnableFirstOtherButton(ui::AlertView& alert) override {
    const auto screen = screen_.lock();
    return !screen || screen->alertViewShouldEnableFirstOtherButton(alert);
  }
  void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int) override {
    if (const auto screen = screen_.lock(); screen && screen->m_tempAlert.get() == &alert) screen->m_tempAlert.reset();
  }
  bool textFieldShouldReturn(ui::TextField& field) override {
    const auto screen = screen_.lock();
    return !screen || screen->textFieldShouldReturn(field);
  }

 private:
  std::weak_ptr<QDCameraController> screen_;
};

// ---- opening --------------------------------------------------------------------------------

void QDCameraController::addCurveView() {
  if (!m_KCameraRenderControl || curveViewOpen_) return;
  curveViewOpen_ = true;
  const std::shared_ptr<KOGLView> main = m_KOGLViewMain();
  if (const auto overlay = std::dynamic_pointer_cast<KUIActionView>(main ? main->m_KUIActionView() : nullptr)) {
    if (const auto both = overlay->ui_imgviewBothIcon.lock()) setHidden(both->superview(), true);
    setHidden(overlay->ui_imageViewFocusIcon.lock(), true);
    setHidden(overlay->ui_imageViewExposureIcon.lock(), true);
  }
  // Filter 0 goes through the colour pass while the editor is open, so the edit shows.
  if (m_KCameraRenderControl->m_render) m_KCameraRenderControl->m_render->m_bRenderNormalMovieEffect = true;

  // An editor still on its way out finishes its exit with its own view; this opening has a new
  // one, as every opening does.
  m_BeizerShowController = BeizerShowController::create();
  const std::shared_ptr<ui::View> editorView = m_BeizerShowController->view();
  if (editorView && !editorView->superview()) {
    editorView->setFrame(fullScreenFrame());
    if (const auto container = ui_viewCommonCon.lock())
      container->insertSubviewBelow(editorView, ui_btCancelCurve.get());
  }

  const auto panel = ui_viewTransitionPanel;
  ui::View::animateWithDuration(kPreviewSeconds, [main, panel] {
    if (main) main->setFrame(fullScreenFrame());
    if (panel) panel->setTransform(toolbarAway());
  });
  animateCurveViewIn();

  m_BeizerShowController->onButtonReset(nullptr);
  m_BeizerShowController->setDelegate(m_KCameraRenderControl);

  setHidden(ui_btRecord, true);
  setHidden(ui_btFlashToggle, true);
  setHidden(ui_btCamToggle, true);
  setHidden(ui_btCancelCurve, false);
  setHidden(ui_btSaveCurve, false);

  m_bIsGridOn = ui_imgviewGrid && !ui_imgviewGrid->isHidden();
  setHidden(ui_imgviewGrid, true);
  if (ui_imgviewVolumeSpeaker) setHidden(ui_imgviewVolumeSpeaker->superview(), true);
  if (m_HorizonMainView && m_HorizonMainView->view()->superview()) m_HorizonMainView->view()->setHidden(true);
}

void QDCameraController::animateCurveViewIn() {
  const auto& editor = m_BeizerShowController;
  if (!editor) return;
  const std::vector<std::shared_ptr<ui::View>> tabs = {editor->m_buttonCurve, editor->m_buttonAdjust,
                                                       editor->m_buttonMask};
  for (const auto& tab : tabs) setLayerTransform(tab, tabAway());
  const std::shared_ptr<ui::View> view = editor->view();
  view->layer()->setOpacity(0);
  setLayerTransform(view, editorAway());
  ui::View::animateWithDuration(
      kEditorFadeSeconds,
      [view] {
        view->layer()->setOpacity(1);
        setLayerTransform(view, ui::Transform3D::identity());
      },
      [tabs](bool) {
        chainLayers(tabs, {kTabSeconds[0], kTabSeconds[1], kTabSeconds[2]}, ui::Transform3D::identity(), {});
      });
}

// ---- closing --------------------------------------------------------------------------------

void QDCameraController::onCancelCurve(ui::Responder*) { removeCurveView(); }

void QDCameraController::removeCurveView() {
  if (!curveViewOpen_ || !m_KCameraRenderControl) return;
  if (m_BeizerShowController) m_BeizerShowController->setDelegate({});
  m_KCameraRenderControl->curveEditorWillClose();
  closeCurveView(m_iCurrentFilterIndexForCurveEditing);
  // Going back to the filter that was current needs no switch when it is the one the editor
  // edited, so it is loaded again to drop the edit.
  m_KCameraRenderControl->curveEditorDidCancel();
}

void QDCameraController::closeCurveView(int filterIndex) {
  curveViewOpen_ = false;
  KCameraRenderControl& control = *m_KCameraRenderControl;
  // Filter 0 is the plain picture again.
  if (control.m_render) control.m_render->m_bRenderNormalMovieEffect = false;

  setHidden(ui_btRecord, false);
  resetFuncBt();
  setHidden(ui_btCancelCurve, true);
  setHidden(ui_btSaveCurve, true);
  setHidden(ui_imgviewGrid, !m_bIsGridOn);
  if (ui_imgviewVolumeSpeaker) setHidden(ui_imgviewVolumeSpeaker->superview(), false);
  if (m_HorizonMainView && m_HorizonMainView->view()->superview()) m_HorizonMainView->view()->setHidden(false);

  const auto defaults = foundation::UserDefaults::standard();
  control.m_iCurFilterIndex = filterIndex;
  defaults->setInteger(kFilterIndexNumber, filterIndex);
  control.m_iCurModeIndex = m_iCurrentModeIndexForCurveEditing;
  defaults->setInteger(kModeIndexNumber, m_iCurrentModeIndexForCurveEditing);

  animateCurveViewOut();
  const std::shared_ptr<KOGLView> main = m_KOGLViewMain();
  const auto panel = ui_viewTransitionPanel;
  ui::View::animateWithDuration(kPreviewSeconds, kPreviewBackDelaySeconds, 0, [main, panel] {
    if (main) main->setFrame(closedPreviewFrame());
    if (panel) panel->setTransform(ui::AffineTransform::identity());
  });
}

void QDCameraController::animateCurveViewOut() {
  const std::shared_ptr<BeizerShowController> editor = m_BeizerShowController;
  if (!editor) return;
  const std::shared_ptr<ui::View> view = editor->view();
  auto fade = [weak = weakSelf(), editor, view] {
    ui::View::animateWithDuration(
        kEditorFadeSeconds,
        [view] {
          view->layer()->setOpacity(0);
          setLayerTransform(view, editorAway());
        },
        [weak, editor, view](bool) {
          view->removeFromSuperview();
          // An editor opened again meanwhile is a new one and stays.
          if (const auto screen = weak.lock(); screen && screen->m_BeizerShowController == editor)
            screen->m_BeizerShowController.reset();
        });
  };
  chainLayers({editor->m_buttonMask, editor->m_buttonAdjust, editor->m_buttonCurve},
              {kTabSeconds[0], kTabSeconds[1], kTabSeconds[2]}, tabAway(), std::move(fade));
}

// ---- saving ---------------------------------------------------------------------------------

void QDCameraController::onSaveCurve(ui::Responder*) {
  if (!curveViewOpen_ || namingAlert()) return;
  if (!curveNaming_) curveNaming_ = std::make_shared<CurveNaming>(weakSelf());
  const auto alert = ui::AlertView::create(foundation::localizedString(kCurveNamingAlertTitle), "", curveNaming_,
                                           foundation::localizedString("Cancel"), {foundation::localizedString("OK")});
  m_tempAlert = alert;
  alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  if (const auto field = alert->textFieldAtIndex(0)) {
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setTag(kCurveNameFieldTag);
    field->setDelegate(curveNaming_);
  }
  alert->setTag(kCurveNamingAlertTag);
  alert->show();
}

bool QDCameraController::alertViewShouldEnableFirstOtherButton(ui::AlertView&) { return true; }

void QDCameraController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
  if (alert.tag() != kCurveNamingAlertTag || buttonIndex != 1) return;
  const auto field = alert.textFieldAtIndex(0);
  saveCurveFilter(field ? field->text() : std::string());
}

bool QDCameraController::textFieldShouldReturn(ui::TextField& field) {
  const auto alert = namingAlert();
  if (!alert || field.tag() != kCurveNameFieldTag) return true;
  saveCurveFilter(field.text());
  // Taken down from code: no button is clicked, so Cancel does not run.
  alert->dismissWithClickedButtonIndex(0, true);
  return true;
}

void QDCameraController::saveCurveFilter(const std::string& name) {
  if (!curveViewOpen_ || !m_KCameraRenderControl || !m_KCameraRenderControl->m_KRenderParamControl) return;
  KCameraRenderControl& control = *m_KCameraRenderControl;
  KRenderParamControl& params = *control.m_KRenderParamControl;
  // The save comes before any index changes: a frame that ran after the old filter's index was
  // back would load that filter's values over the edit, and those would be saved. The render
  // control's hand-over of the last fused curve is queued first, so the save includes it.
  if (m_BeizerShowController) m_BeizerShowController->setDelegate({});
  control.curveEditorWillClose();
  params.saveCurrentFilter(name);
  const int index = params.filterCount() - 1;
  closeCurveView(index);
  KLOG("saved the filter \"%s\" at index %d", name.c_str(), index);
  foundation::Value info = foundation::Value::dictionary();
  info.set(kSavedFilterNameKey, name);
  info.set(kSavedFilterIndexKey, index);
  foundation::NotificationCenter::defaultCenter().post(kDidSaveCurveFilterNotification, this, info);
}
