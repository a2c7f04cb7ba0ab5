// The camera screen's focus and exposure handling: the overlay's taps and long presses become
// focus and exposure requests to the capture object, and the AE/AF label tells the locks.

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/ZToolLib.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Focus modes of the capture object; exposure uses 0 for locked too.
constexpr int kFocusLocked = 0;
constexpr int kFocusContinuous = 2;
constexpr int kExposureLocked = 0;
constexpr double kContinuousFocusDelaySeconds = 0.5;
constexpr const char* kContinuousFocusCall = "resetFocusModeToContinuousMode";

}  // namespace

void QDCameraController::tapToFocus(KOGLPoint point) {
  restartSession();
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;
  processor->focusAtPoint(point);
  m_bAFLock = false;
  showAEAFModeStatus();
  // While recording the focus stays where the tap put it.
  if (processor->isRecording()) return;
  foundation::RunLoop& loop = foundation::RunLoop::main();
  loop.cancelPrevious(this, kContinuousFocusCall);
  loop.after(
      kContinuousFocusDelaySeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->resetFocusModeToContinuousMode();
      },
      this, kContinuousFocusCall);
}

void QDCameraController::tapToExpose(KOGLPoint point) {
  restartSession();
  if (!m_KCameraRenderControl || !m_KCameraRenderControl->m_videoProcessor) return;
  m_KCameraRenderControl->m_videoProcessor->exposureAtPoint(point);
  showAEAFModeStatus();
}

void QDCameraController::tapToFocusAndLock(KOGLPoint point) {
  restartSession();
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;
  // A lock cancels the return to continuous focus of an earlier tap.
  foundation::RunLoop::main().cancelPrevious(this, kContinuousFocusCall);
  processor->focusAtPoint(point);
  processor->setFocusMode(kFocusLocked);
  m_bAFLock = true;
  showAEAFModeStatus();
}

void QDCameraController::tapToExposeAndLock(KOGLPoint point) {
  restartSession();
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;
  processor->exposureAtPoint(point);
  processor->setExposureMode(kExposureLocked);
  showAEAFModeStatus();
}

void QDCameraController::resetFocusModeToContinuousMode() {
  if (m_KCameraRenderControl && m_KCameraRenderControl->m_videoProcessor)
    m_KCameraRenderControl->m_videoProcessor->setFocusMode(kFocusContinuous);
}

void QDCameraController::showAEAFModeStatus() {
  const auto label = ui_labelAEAF.lock();
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!label || !processor) return;
  label->setHidden(false);
  const bool exposureLocked = processor->exposureMode() == kExposureLocked;
  if (exposureLocked) {
    // The one model whose camera locks exposure only reads "AE Lock" with both locks too.
    const bool exposureOnlyModel = ZToolLib::currentDeviceMode() == ZDeviceModeiPad2;
    label->setText(m_bAFLock && !exposureOnlyModel ? "AE/AF Lock" : "AE Lock");
  } else if (m_bAFLock) {
    label->setText("AF Lock");
  } else {
    label->setHidden(true);
  }
}
