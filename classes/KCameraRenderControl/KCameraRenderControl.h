#pragma once

#include <atomic>
#include <memory>

#include "Bezier/BezierControl/BezierShow/BeizerShowControllerDelegate.h"
#include "KRenderParamControl.h"
#include "platform/foundation/Value.h"

namespace foundation {
class DispatchQueue;
}

// A fused curve on its way from the main thread to the next frame, with the Filter index it was
// made for: it becomes that filter's live curve and never another's.
struct KCurveForFilter {
  foundation::Value curveTable;  // a curve table dictionary
  int filterIndex = 0;
};

// The render control between capture, engine and camera screen. This part is its side of the
// curve editor: slider values go into the parameter control's live values, the mask row becomes
// the live mask texture, and the editor's tone curve is fused with the chosen colour-temperature
// curve into the curve the next frame makes live.
//
// The editor callbacks, the fusion and curveEditorWillClose() run on the main thread; the
// fused curve crosses to "Video Processing Queue" as one atomically replaced reference, followed
// by the parameter control's m_bShouldUpdateGammaDic.
class KCameraRenderControl : public BeizerShowControllerDelegate {
 public:
  static constexpr double kTemperatureFusionDelay = 0.05;
  static constexpr int kTemperatureSteps = 14;  // slider 0..1 -> curves 0..14

  // The editor-facing control around a parameter control whose GL work belongs to `videoQueue`
  // (null: the caller's thread, for tools and tests).
  KCameraRenderControl(std::shared_ptr<KRenderParamControl> paramControl, foundation::DispatchQueue* videoQueue);
  ~KCameraRenderControl() override;
  KCameraRenderControl(const KCameraRenderControl&) = delete;
  KCameraRenderControl& operator=(const KCameraRenderControl&) = delete;

  std::shared_ptr<KRenderParamControl> m_KRenderParamControl;
  // The Filter index to draw; written by the screens, applied by the frame road.
  std::atomic<int> m_iCurFilterIndex{0};

  // The fused curve waiting for the next frame (null until the first fusion).
  std::shared_ptr<const KCurveForFilter> m_dicGamma() const { return dicGamma_.load(); }
  // The curve last received from the editor that had at least one key (null until then). Main.
  const foundation::Value& m_dicTempCurveTable() const { return dicTempCurveTable_; }
  int m_iLastTemperatureIndex() const { return lastTemperatureIndex_; }

  bool respondsTo(Callback callback) const override;
  void beizerValueDelayWithDic(const foundation::Value& curveTable) override;
  void adjustValueRealTimeWithSaturation(float value) override;
  void adjustValueRealTimeWithContrast(float value) override;
  void adjustValueRealTimeWithBrightness(float value) override;
  void adjustValueRealTimeWithHue(float value) override;
  void adjustValueRealTimeWithTemp(float value) override;
  void adjustGetCurrentMaskIndex(int row) override;

  // Fuses the editor's curve (if any) with the current temperature curve into m_dicGamma, for
  // the Filter index now current, then raises the parameter control's flag.
  void fusionNewGamma();

  // The camera screen calls this as the editor closes: a fusion still waiting on the clock is
  // cancelled, a fused curve no frame has applied yet is handed to the render queue for its own
  // filter only, and filter 0 (the one the editor edits) goes back to its own curve at its next
  // load.
  void curveEditorWillClose();

  // The frame road's curve refresh, on the render thread: when a fused curve is waiting and it
  // was made for the parameter control's current filter, it becomes that filter's live curve.
  void refreshLiveCurve();

 private:
  foundation::DispatchQueue* videoQueue_;
  int lastTemperatureIndex_;
  std::atomic<std::shared_ptr<const KCurveForFilter>> dicGamma_;
  foundation::Value dicTempCurveTable_;
};
