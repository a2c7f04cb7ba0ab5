// The camera screen's panels: the picker strip with the look that clears the recording buttons
// out of its way, the preference panel, the capture-quality panel, the tutorial pager, the zoom
// dial's value and the spirit level. At most one of the strip, the preference panel and the
// capture-quality panel is open: opening one closes the other two.

#include <cmath>
#include <typeinfo>

#include "KFiltersPreview.h"
#include "KHDSelectView.h"
#include "KUIActionView.h"
#include "KUIPassThroughView.h"
#include "KUITutorialView.h"
#include "KUserPreferenceView.h"
#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"

namespace {

constexpr double kStripWindUpSeconds = 0.1;
constexpr double kStripClearSeconds = 0.15;
constexpr double kPreferenceInSeconds = 0.4;
constexpr double kPreferenceOutSeconds = 0.5;
constexpr double kHDSeconds = 0.15;
constexpr double kTutorialInSeconds = 0.7;

bool tablet() { return foundation::Device::isTablet(); }

ui::Transform3D move(float x, float y) { return ui::Transform3D::makeTranslation(x, y, 0); }

// The strip's travel: it comes up from d points below; the buttons step e aside first.
float stripTravel() { return tablet() ? 300 : 100; }

// The full-screen panels' frame.
ui::Rect screenFrame() { return tablet() ? ui::Rect{0, 0, 1024, 768} : ui::Rect{0, 0, 480, 320}; }

// Where the capture-quality panel comes from and goes to: a speck 100 points below its place.
ui::Transform3D hdAway() { return ui::Transform3D::concat(ui::Transform3D::makeScale(0.01f, 0.01f, 1), move(0, 100)); }

float preferenceDrop() { return tablet() ? -40 : -20; }

// The level meter's container: the superview of the speaker, unless that is the controls
// container itself, which the strip never hides.
std::shared_ptr<ui::View> levelMeter(const QDCameraController& screen) {
  const auto meter = screen.ui_imgviewVolumeSpeaker ? screen.ui_imgviewVolumeSpeaker->superview() : nullptr;
  return meter && meter != screen.ui_viewCommonCon.lock() ? meter : nullptr;
}

void setLayerTransform(const std::shared_ptr<ui::View>& view, const ui::Transform3D& transform) {
  if (view) view->layer()->setTransform(transform);
}

const auto kInterface = ui::InterfaceClass<QDCameraController>().action("onInfo", &QDCameraController::onInfo);

}  // namespace

// The focus overlay and the controls container are named only by interface files; this table
// of their types keeps their classes (and their registrations) in every program with the screen.
extern const std::type_info* const kQDCameraControllerFileClasses[2];
const std::type_info* const kQDCameraControllerFileClasses[2] = {&typeid(KUIActionView), &typeid(KUIPassThroughView)};

// ---- the picker strip ---------------------------------------------------------------------------

void QDCameraController::addFilterPreviewOfDiy(bool filters) {
  removeHDSelection();
  removePreferenceMenu();
  if (!m_KCameraRenderControl) return;
  m_KCameraRenderControl->m_bProcessPreview = true;

  std::shared_ptr<KFiltersPreview> strip = m_KFiltersPreview();
  if (!strip) {
    strip = ui::loadFirstObject<KFiltersPreview>(KFiltersPreview::interfaceName(), sharedController());
    if (!strip) {
      KLOG("no picker strip in \"%s\"", KFiltersPreview::interfaceName().c_str());
      return;
    }
    strip->setFrame(screenFrame());
  }
  strip->setM_QDCameraController(this);
  strip->m_bFilter = filters;
  const auto container = ui_viewCommonCon.lock();
  // Going into the tree builds its cells; the frame road meets the strip only once it has them.
  if (!strip->superview() && container) container->insertSubviewBelow(strip, ui_viewTransitionPanel.get());
  strip->setHidden(false);
  setM_KFiltersPreview(strip);
  stripOpen_ = true;
  if (KNSVideoProcessor* processor = m_KCameraRenderControl->m_videoProcessor.get()) {
    processor->m_videoProcessingQueue().async([weak = weakSelf()] {
      if (const auto screen = weak.lock()) screen->m_bShowFilters = true;
    });
  } else {
    m_bShowFilters = true;
  }

  const float d = stripTravel();
  const float e = -0.1f * d;
  strip->layer()->setOpacity(0);
  setLayerTransform(strip, move(0, d));
  if (const auto meter = levelMeter(*this)) meter->setHidden(true);

  const auto record = ui_btRecord;
  const auto toggle = ui_btCamToggle;
  const auto torch = ui_btFlashToggle;
  const auto aeaf = ui_labelAEAF.lock();
  const auto dial = zoomDialView();
  const float dialX = tablet() ? 400 : 150;
  ui::View::animateWithDuration(
      kStripWindUpSeconds,
      [=] {
        strip->layer()->setOpacity(1);
        setLayerTransform(strip, ui::Transform3D::identity());
        setLayerTransform(record, move(e, 0));
        setLayerTransform(toggle, tablet() ? move(-e, -e) : move(e, -e));
        setLayerTransform(torch, move(-e, -e));
        if (aeaf) aeaf->setAlpha(0);
        setLayerTransform(dial, move(dialX, 0));
      },
      [=, weak = weakSelf()](bool) {
        ui::View::animateWithDuration(
            kStripClearSeconds,
            [=] {
              setLayerTransform(record, move(tablet() ? 400 : 150, 0));
              setLayerTransform(toggle, tablet() ? move(-d, -d) : move(d, -d));
              setLayerTransform(torch, move(-d, -d));
            },
            [=](bool) {
              const auto screen = weak.lock();
              // A close that came meanwhile has the last word on the buttons.
              if (!screen || !screen->stripOpen_ || screen->m_KFiltersPreview() != strip) return;
              const auto& button = filters ? screen->ui_btDIY : screen->ui_btToggleFilters;
              if (button) button->setSelected(true);
              screen->m_bToggleFilters = false;
            });
      });
}

void QDCameraController::removeFilterPreview() {
  // The main thread's own state decides: the processing queue's flag may not have caught up
  // with an opening that just happened.
  if (!stripOpen_) return;
  stripOpen_ = false;
  const std::shared_ptr<KFiltersPreview> strip = m_KFiltersPreview();
  // The frame road stops meeting the strip now; the closing look keeps it until it is over.
  setM_KFiltersPreview(nullptr);
  auto close = [weak = weakSelf(), strip] {
    if (const auto screen = weak.lock()) screen->animateFilterPreviewOut(strip);
  };
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) {
    m_bShowFilters = false;
    close();
    return;
  }
  // The queue is serial: an opening right after this sets the flag again after it.
  processor->m_videoProcessingQueue().async([weak = weakSelf(), close = std::move(close)] {
    if (const auto screen = weak.lock()) screen->m_bShowFilters = false;
    foundation::RunLoop::main().post(close);
  });
}

void QDCameraController::animateFilterPreviewOut(const std::shared_ptr<KFiltersPreview>& strip) {
  auto finish = [weak = weakSelf(), strip] {
    const auto screen = weak.lock();
    if (strip) strip->removeFromSuperview();
    if (!screen) return;
    for (const auto& button : {screen->ui_btDIY, screen->ui_btToggleFilters})
      if (button) button->setSelected(false);
    screen->m_bToggleFilters = false;
  };
  if (!strip || !strip->superview()) {
    finish();
    return;
  }
  if (const auto meter = levelMeter(*this); meter && !m_BeizerShowController) meter->setHidden(false);
  const float d = stripTravel();
  const float e = -0.1f * d;
  const auto record = ui_btRecord;
  const auto toggle = ui_btCamToggle;
  const auto torch = ui_btFlashToggle;
  const auto aeaf = ui_labelAEAF.lock();
  const auto dial = zoomDialView();
  ui::View::animateWithDuration(
      kStripClearSeconds,
      [=] {
        strip->layer()->setOpacity(0);
        setLayerTransform(strip, move(0, d));
        setLayerTransform(record, move(e, 0));
        setLayerTransform(toggle, tablet() ? move(-e, -e) : move(e, -e));
        setLayerTransform(torch, move(-e, -e));
        if (aeaf) aeaf->setAlpha(1);
        setLayerTransform(dial, ui::Transform3D::identity());
      },
      [=, weak = weakSelf()](bool) {
        ui::View::animateWithDuration(
            kStripWindUpSeconds,
            [=] {
              for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{record, toggle, torch, dial})
                setLayerTransform(view, ui::Transform3D::identity());
            },
            [=](bool) {
              finish();
              const auto screen = weak.lock();
              if (!screen || !screen->ui_btFlashToggle) return;
              const KNSVideoProcessor* processor =
                  screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
              if (processor && processor->isRecording()) return;
              ui::Rect frame = screen->ui_btFlashToggle->frame();
              frame.origin.x = tablet() ? 34 : 0;
              screen->ui_btFlashToggle->setFrame(frame);
            });
      });
}

void QDCameraController::reloadPickerStrip() {
  if (const auto strip = m_KFiltersPreview(); strip && strip->ui_tableView) strip->ui_tableView->reloadData();
}

// ---- the preference panel -----------------------------------------------------------------------

void QDCameraController::addPreferenceMenu() {
  removeHDSelection();
  removeFilterPreview();
  if (!m_KUserPreferenceView) {
    m_KUserPreferenceView =
        ui::loadFirstObject<KUserPreferenceView>(KUserPreferenceView::interfaceName(), sharedController());
    if (!m_KUserPreferenceView) {
      KLOG("no preference panel in \"%s\"", KUserPreferenceView::interfaceName().c_str());
      return;
    }
    m_KUserPreferenceView->setFrame(screenFrame());
  }
  const std::shared_ptr<KUserPreferenceView> panel = m_KUserPreferenceView;
  panel->m_QDCameraController = this;
  if (const auto container = ui_viewCommonCon.lock(); container && !panel->superview()) container->addSubview(panel);
  if (panel->ui_switchGrid) panel->ui_switchGrid->setOn(ui_imgviewGrid && !ui_imgviewGrid->isHidden());
  if (panel->ui_switchMic) panel->ui_switchMic->setOn(ui_imgviewMic && ui_imgviewMic->isHidden());
  if (panel->ui_switchGradi) panel->ui_switchGradi->setOn(m_HorizonMainView != nullptr);

  const auto box = panel->box();
  const auto backdrop = box ? box->superview() : nullptr;
  if (!box || !backdrop) return;
  setLayerTransform(box, move(0, preferenceDrop()));
  backdrop->layer()->setOpacity(0);
  ui::View::animateWithDuration(kPreferenceInSeconds, [box, backdrop] {
    setLayerTransform(box, ui::Transform3D::identity());
    backdrop->layer()->setOpacity(1);
  });
}

void QDCameraController::removePreferenceMenu() {
  // Frames flow again: the panel stops them while it changes the capture preset.
  if (m_KCameraRenderControl) m_KCameraRenderControl->m_bStopGPUProcess = false;
  if (!m_KUserPreferenceView) return;
  // Dropped now, so an opening during the closing look makes a panel of its own; the look
  // keeps this one until it is over.
  const std::shared_ptr<KUserPreferenceView> panel = std::move(m_KUserPreferenceView);
  m_KUserPreferenceView.reset();
  panel->m_QDCameraController = nullptr;
  if (!panel->superview()) return;
  const auto box = panel->box();
  const auto backdrop = box ? box->superview() : nullptr;
  ui::View::animateWithDuration(
      kPreferenceOutSeconds,
      [box, backdrop] {
        setLayerTransform(box, move(0, preferenceDrop()));
        if (backdrop) backdrop->layer()->setOpacity(0);
      },
      [panel](bool) {
        panel->setHidden(true);
        panel->removeFromSuperview();
      });
}

// ---- the capture-quality panel ------------------------------------------------------------------

void QDCameraController::addHDSelection() {
  removePreferenceMenu();
  removeFilterPreview();
  if (!m_KHDSelectView) {
    m_KHDSelectView = ui::loadFirstObject<KHDSelectView>(KHDSelectView::interfaceName(), sharedController());
    if (!m_KHDSelectView) {
      KLOG("no capture-quality panel in \"%s\"", KHDSelectView::interfaceName().c_str());
      return;
    }
    m_KHDSelectView->setFrame({0, 0, 480, 320});
  }
  const std::shared_ptr<KHDSelectView> panel = m_KHDSelectView;
  panel->m_QDCameraController = this;
  if (const auto container = ui_viewCommonCon.lock(); container && !panel->superview())
    container->insertSubviewBelow(panel, ui_viewTransitionPanel.get());
  const KNSVideoProcessor* processor =
      m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  const auto& session = processor ? processor->captureSession() : nullptr;
  panel->selectButtonForPreset(session ? session->sessionPreset() : std::string());
  panel->layer()->setOpacity(0);
  setLayerTransform(panel, hdAway());
  ui::View::animateWithDuration(kHDSeconds, [panel] {
    panel->layer()->setOpacity(1);
    setLayerTransform(panel, ui::Transform3D::identity());
  });
}

void QDCameraController::removeHDSelection() {
  if (!m_KHDSelectView) return;
  // The next opening makes a new panel; the fading one removes itself at the end.
  const std::shared_ptr<KHDSelectView> panel = std::move(m_KHDSelectView);
  m_KHDSelectView.reset();
  panel->m_QDCameraController = nullptr;
  if (!panel->superview()) return;
  ui::View::animateWithDuration(
      kHDSeconds,
      [panel] {
        panel->layer()->setOpacity(0);
        setLayerTransform(panel, hdAway());
      },
      [panel](bool) { panel->removeFromSuperview(); });
}

void QDCameraController::removeAllSettingMenu() {
  removeHDSelection();
  removeFilterPreview();
  removePreferenceMenu();
}

// ---- the tutorial pager -------------------------------------------------------------------------

void QDCameraController::onInfo(ui::Responder*) {
  removeAllSettingMenu();
  for (const auto& button : {ui_btSetting, ui_btToggleFilters, ui_btDIY, ui_btHD, ui_btReview})
    if (button) button->setSelected(false);
  const auto container = ui_viewCommonCon.lock();
  const auto pager = ui::loadFirstObject<KUITutorialView>(KUITutorialView::interfaceName(), sharedController());
  if (!pager || !container) return;
  pager->setFrame(container->bounds());
  pager->m_QDCameraController = this;
  pager->m_fHeight = 0;
  pager->setAlpha(0);
  setLayerTransform(pager, move(tablet() ? -1024 : -480, 0));
  view()->addSubview(pager);
  ui::View::animateWithDuration(kTutorialInSeconds, [pager, container] {
    pager->setAlpha(1);
    setLayerTransform(pager, ui::Transform3D::identity());
    container->layer()->setTransform(ui::Transform3D::makeScale(0.01f, 0.01f, 1));
  });
}

// ---- the zoom dial's value, the spirit level, the editor ------------------------------------------

void QDCameraController::addZoomView() {
  if (!m_ZTempAndZoom) {
    m_ZTempAndZoom = ZTempAndZoom::create();
    m_ZTempAndZoom->delegate = std::static_pointer_cast<QDCameraController>(sharedController());
  }
  const auto& dial = m_ZTempAndZoom->view();
  const auto container = ui_viewCommonCon.lock();
  if (!dial->superview() && container) {
    dial->setFrame(tablet() ? ui::Rect{780, 202, 206, 285} : ui::Rect{340, 42, 140, 190});
    container->insertSubviewBelow(dial, ui_btRecord.get());
  }
}

void QDCameraController::removeZoomView() {
  if (!m_ZTempAndZoom) return;
  m_ZTempAndZoom->delegate.reset();
  m_ZTempAndZoom->view()->removeFromSuperview();
  m_ZTempAndZoom.reset();
}

void QDCameraController::tempAndZoomTempValueChange(float value) {
  if (m_KCameraRenderControl && m_KCameraRenderControl->m_render)
    m_KCameraRenderControl->m_render->m_shScacleFac = static_cast<float>(static_cast<double>(value) * 3.0 + 1.0);
}

void QDCameraController::addGradienter() {
  if (!m_HorizonMainView) m_HorizonMainView = HorizonMainView::create();
  const auto& level = m_HorizonMainView->view();
  if (const auto container = ui_viewCommonCon.lock(); container && !level->superview()) {
    level->setFrame({399, 220, 70, 70});
    container->addSubview(level);
  }
  m_HorizonMainView->showHorizonView();
}

void QDCameraController::removeGradienter() {
  if (!m_HorizonMainView) return;
  m_HorizonMainView->hideHorizonView();
  m_HorizonMainView->view()->removeFromSuperview();
  m_HorizonMainView.reset();
}
