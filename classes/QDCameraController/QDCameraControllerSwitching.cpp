// The camera screen's mode and filter switches: the previous look stays in the second preview
// while its container wipes away over the right border, uncovering the live preview that draws
// the new choice.

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Transform3D.h"

namespace {

using ui::Transform3D;

// The previous look is held this long before the wipe: a mode, a filter.
constexpr double kModeHoldSeconds = 0.1;
constexpr double kFilterHoldSeconds = 0.5;
constexpr double kWipeSeconds = 0.5;
constexpr double kNudgeSeconds = 0.15;
constexpr double kSettleSeconds = 0.2;
constexpr int kFirstMode = -1;
constexpr int kLastMode = 7;
constexpr const char* kGridStatuesKey = "GridStatues";

ui::Size switchSize() { return foundation::Device::isTablet() ? ui::Size{1024, 690} : ui::Size{480, 270}; }

}  // namespace

void QDCameraController::switchMode(int mode) {
  if (mode < kFirstMode || mode > kLastMode) {
    KLOG("switchMode: no render mode %d", mode);
    return;
  }
  KOGLRenderModel::sharedObject()->setM_bShowFocusIcon(mode == 0);
  startWipe(true, mode);
}

void QDCameraController::switchFilter(int filter) {
  const auto& params = m_KCameraRenderControl ? m_KCameraRenderControl->m_KRenderParamControl : nullptr;
  if (!params || filter < 0 || filter >= params->filterCount()) {
    KLOG("switchFilter: no filter %d", filter);
    return;
  }
  if (ui_viewSwitchContainer) ui_viewSwitchContainer->setUserInteractionEnabled(false);
  startWipe(false, filter);
}

void QDCameraController::startWipe(bool mode, int index) {
  m_bSwitchingFilters = true;
  const unsigned wipe = ++wipeGeneration_;
  const std::shared_ptr<KCameraRenderControl> control = m_KCameraRenderControl;
  KNSVideoProcessor* processor = control ? control->m_videoProcessor.get() : nullptr;

  // On the main thread once the frame road has frozen the previous look.
  const auto startOnMain = [weak = weakSelf(), mode, index, wipe] {
    const auto screen = weak.lock();
    if (!screen) return;
    QDCameraController& s = *screen;
    const std::shared_ptr<ui::View> container = s.ui_viewSwitchContainer;
    const ui::Size size = switchSize();
    if (container) {
      container->setUserInteractionEnabled(false);
      container->setFrame({0, 0, size.width, size.height});
    }
    if (mode && s.ui_btToggleFilters && s.ui_btToggleFilters->isSelected()) s.animateButtonsIn();
    if (container) container->setHidden(false);
    // Stored as the wipe starts, so that a run stopped during the wipe begins with the new look.
    const auto defaults = foundation::UserDefaults::standard();
    if (mode) {
      s.m_KCameraRenderControl->m_iCurModeIndex = index;
      defaults->setInteger(kModeIndexNumber, index);
    } else {
      s.m_KCameraRenderControl->m_iCurFilterIndex = index;
      defaults->setInteger(kFilterIndexNumber, index);
    }
    ui::View::animateWithDuration(
        kWipeSeconds, 0, ui::AnimationOption::AllowUserInteraction,
        [container, size] {
          if (container) container->setFrame({size.width, 0, 0, size.height});
        },
        [weak, mode, wipe](bool) {
          const auto held = weak.lock();
          // A later wipe has taken the container over; its own end puts things back.
          if (!held || held->wipeGeneration_ != wipe) return;
          if (held->ui_viewSwitchContainer) held->ui_viewSwitchContainer->setHidden(true);
          held->m_KCameraRenderControl->m_bShouldProcessLast = false;
          if (mode && held->ui_imgviewGrid)
            held->ui_imgviewGrid->setHidden(!foundation::UserDefaults::standard()->boolForKey(kGridStatuesKey));
          held->m_bSwitchingFilters = false;
        });
  };

  const double hold = mode ? kModeHoldSeconds : kFilterHoldSeconds;
  // Between two frames: the previous look freezes into the second view and the effects' time
  // starts again.
  auto freeze = [control, mode, hold, startOnMain] {
    if (!mode && control->m_render) control->m_render->m_bRenderNormalMovieEffect = false;
    control->m_bShouldProcessLast = true;
    if (control->m_render) control->m_render->m_fTime = 0.0f;
    foundation::RunLoop::main().after(hold, startOnMain);
  };
  if (!control) return;
  if (processor) {
    processor->m_videoProcessingQueue().async(std::move(freeze));
  } else {
    freeze();
  }
}

void QDCameraController::animateButtonsIn() {
  const bool tablet = foundation::Device::isTablet();
  const float d = tablet ? 300 : 100;
  const auto zoom = zoomDialView();
  ui::View::animateWithDuration(
      kNudgeSeconds,
      [this, d, tablet, zoom] {
        if (ui_btRecord) ui_btRecord->layer()->setTransform(Transform3D::makeTranslation(-0.1f * d, 0, 0));
        if (ui_btCamToggle)
          ui_btCamToggle->layer()->setTransform(
              Transform3D::makeTranslation(tablet ? 0.1f * d : -0.1f * d, 0.1f * d, 0));
        if (ui_btFlashToggle)
          ui_btFlashToggle->layer()->setTransform(Transform3D::makeTranslation(0.1f * d, 0.1f * d, 0));
        if (zoom) zoom->layer()->setTransform(Transform3D::identity());
      },
      [weak = weakSelf(), zoom](bool) {
        ui::View::animateWithDuration(kSettleSeconds, [weak, zoom] {
          const auto screen = weak.lock();
          if (!screen) return;
          for (const auto& button : {screen->ui_btRecord, screen->ui_btCamToggle, screen->ui_btFlashToggle})
            if (button) button->layer()->setTransform(Transform3D::identity());
          if (zoom) zoom->layer()->setTransform(Transform3D::identity());
        });
      });
}
