// The render control as the curve editor's delegate: slider values into the parameter
// control's live values, the mask row onto the render queue, and the fusion of the editor's
// tone curve with the chosen colour-temperature curve into the curve the next frame makes live.
#include <cmath>
#include <utility>

#include "KCameraRenderControl.h"
#include "KCurveTable.h"
#include "TemperatureData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace {
constexpr char kFusionCall[] = "fusionNewGamma";
}  // namespace

// ---- the editor's delegate ------------------------------------------------------------------

bool KCameraRenderControl::respondsTo(Callback callback) const {
  switch (callback) {
    case Callback::BeizerValueDelayWithDic:
    case Callback::AdjustValueRealTimeWithSaturation:
    case Callback::AdjustValueRealTimeWithContrast:
    case Callback::AdjustValueRealTimeWithBrightness:
    case Callback::AdjustValueRealTimeWithHue:
    case Callback::AdjustValueRealTimeWithTemp:
    case Callback::AdjustGetCurrentMaskIndex:
      return true;
    default:
      return false;
  }
}

void KCameraRenderControl::beizerValueDelayWithDic(const foundation::Value& curveTable) {
  // The editor's own dictionary is kept (not copied), so its later edits reach later fusions.
  if (curveTable.isDictionary() && !curveTable.empty()) dicTempCurveTable_ = curveTable;
  fusionNewGamma();
}

// Each writes the value first and the flag second, so a pass that sees the flag sees the value.
void KCameraRenderControl::adjustValueRealTimeWithSaturation(float value) {
  m_KRenderParamControl->m_fPostSat.store(value - 1.0f);
  m_KRenderParamControl->m_bPostSat.store(true);
}

void KCameraRenderControl::adjustValueRealTimeWithContrast(float value) {
  m_KRenderParamControl->m_fCon.store(value - 1.0f);
  m_KRenderParamControl->m_bCon.store(true);
}

void KCameraRenderControl::adjustValueRealTimeWithBrightness(float value) {
  m_KRenderParamControl->m_fBri.store(value);
  m_KRenderParamControl->m_bBri.store(true);
}

void KCameraRenderControl::adjustValueRealTimeWithHue(float value) {
  m_KRenderParamControl->m_fHue.store(value);
  m_KRenderParamControl->m_bHue.store(true);
}

void KCameraRenderControl::adjustValueRealTimeWithTemp(float value) {
  if (!std::isfinite(value)) return;
  const int index = static_cast<int>(std::roundf(value * static_cast<float>(kTemperatureSteps)));
  if (index == lastTemperatureIndex_) return;
  lastTemperatureIndex_ = index;
  foundation::RunLoop& main = foundation::RunLoop::main();
  main.cancelPrevious(this, kFusionCall);
  TemperatureData::sharedObject()->setCurrentTemperatureIndex(index);
  // A burst of slider moves fuses once, shortly after the last change of curve.
  main.after(
      kTemperatureFusionDelay, [this] { fusionNewGamma(); }, this, kFusionCall);
}

void KCameraRenderControl::adjustGetCurrentMaskIndex(int row) {
  auto params = m_KRenderParamControl;
  if (videoQueue_) {
    videoQueue_->async([params, row] { params->updateMaskAtIndex(row); });
  } else {
    params->updateMaskAtIndex(row);
  }
}

void KCameraRenderControl::fusionNewGamma() {
  const auto temperature = TemperatureData::sharedObject();
  foundation::Value table;
  if (!dicTempCurveTable_.isNull()) {
    temperature->FusionTemperatureAndNewLookUpTableWithDictIn(dicTempCurveTable_);
    table = curvetable::make(temperature->getDecodeEndRGammaString(), temperature->getDecodeEndGGammaString(),
                             temperature->getDecodeEndBGammaString());
  } else {
    table = curvetable::make(temperature->getRGammaString(), temperature->getGGammaString(),
                             temperature->getBGammaString());
  }
  // The reference is replaced whole before the flag goes up, so a frame that sees the flag sees
  // this curve.
  dicGamma_.store(std::make_shared<const KCurveForFilter>(KCurveForFilter{std::move(table), m_iCurFilterIndex.load()}));
  m_KRenderParamControl->m_bShouldUpdateGammaDic.store(true);
}

void KCameraRenderControl::curveEditorWillClose() {
  foundation::RunLoop::main().cancelPrevious(this, kFusionCall);
  m_KRenderParamControl->m_bShouldClearFilter0CurveTex.store(true);
  // Withdrawn from the frame road: once the screen has restored its indexes, a late refresh
  // must not land on whatever filter is current by then.
  auto pending = dicGamma_.exchange(nullptr);
  if (!pending || !m_KRenderParamControl->m_bShouldUpdateGammaDic.load()) return;
  // Not yet applied: it still belongs to the filter it was made for, which a save about to
  // follow stores, so it is applied there if that filter is still the loaded one.
  auto params = m_KRenderParamControl;
  auto apply = [params, pending] {
    if (params->m_iCurFilterIndex() == pending->filterIndex) params->setM_dicGamma(pending->curveTable);
  };
  if (videoQueue_)
    videoQueue_->async(apply);
  else
    apply();
}

void KCameraRenderControl::refreshLiveCurve() {
  const auto pending = dicGamma_.load();
  if (!pending || !m_KRenderParamControl->m_bShouldUpdateGammaDic.load()) return;
  if (m_KRenderParamControl->m_iCurFilterIndex() != pending->filterIndex) return;
  m_KRenderParamControl->setM_dicGamma(pending->curveTable);
}

void KCameraRenderControl::curveEditorDidCancel() {
  // Queued behind curveEditorWillClose's hand-over, so the edited curve is gone afterwards too.
  auto params = m_KRenderParamControl;
  auto reload = [params] { params->reloadCurrentFilter(); };
  if (videoQueue_)
    videoQueue_->async(reload);
  else
    reload();
}
