#include "KCameraRenderControl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "KCurveTable.h"
#include "KFiltersPreview.h"
#include "KNSGlobalLog.h"
#include "KNSVideoProcessor.h"
#include "KOGLRenderModel.h"
#include "KOGLView.h"
#include "QDCameraController.h"
#include "TemperatureData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/Context.h"

namespace {
constexpr char kFusionCall[] = "fusionNewGamma";
// resetViewportWithSize's fill mode for a video that fits inside the view.
constexpr int kFillModeFit = 1;
}  // namespace

// ---- creation -------------------------------------------------------------------------------

KCameraRenderControl::KCameraRenderControl(std::shared_ptr<KRenderParamControl> paramControl,
                                           foundation::DispatchQueue* videoQueue)
    : m_KRenderParamControl(std::move(paramControl)),
      videoQueue_(videoQueue),
      // The remembered slider index starts where the temperature table is, so that the first
      // move to any other curve (the coolest included) takes effect.
      lastTemperatureIndex_(TemperatureData::sharedObject()->m_iCurrentIndexOfTemperature()) {}

std::shared_ptr<KCameraRenderControl> KCameraRenderControl::create() {
  const auto model = KOGLRenderModel::sharedObject();
  std::shared_ptr<KNSVideoProcessor> processor = model->m_KNSVideoProcessor();
  foundation::DispatchQueue* queue = processor ? &processor->m_videoProcessingQueue() : nullptr;
  auto control = std::make_shared<KCameraRenderControl>(nullptr, queue);

  // The context is made and made current on the thread that draws every frame, and stays
  // current there.
  if (!control->runOnRenderThread([&control] { control->setUpGL(); })) {
    KLOG("\"%s\" refused the render set-up; it runs on the calling thread", kVideoProcessingQueueLabel);
    control->setUpGL();
  }
  control->m_videoProcessor = processor;
  control->m_AudioSession = std::make_shared<AudioSession>();
  control->restoreIndexes();
  model->setM_bShowFocusIcon(control->m_iCurModeIndex.load() == 0);
  control->m_bShouldProcessLast = false;
  control->m_bAspectFill = true;
  // Last, so that a capture already running hands frames only to a complete control.
  if (processor) processor->setM_delegate(control);
  return control;
}

void KCameraRenderControl::setUpGL() {
  m_oglContext = gl::Context::create();
  if (!m_oglContext || !m_oglContext->makeCurrent()) KLOG("m_oglContext failed.");
  if (!m_cvTextureCacheRef) {
    m_cvTextureCacheRef = KCameraTextureCache::create(m_oglContext);
    if (!m_cvTextureCacheRef) KLOG("create m_cvTextureCacheRef failed.");
  }
  m_render = std::make_shared<KOGLRender>();
  m_render->m_delegate = weak_from_this();
  // Loads the filter list and makes textures, so after the context.
  m_KRenderParamControl = std::make_shared<KRenderParamControl>();
  m_KRenderParamControl->setRenderQueue(videoQueue_);
  paramBinding_ = std::make_unique<KRenderParamBinding<KRenderParamControl>>(*m_KRenderParamControl);
  m_render->m_KRenderParamControl = paramBinding_.get();
}

void KCameraRenderControl::restoreIndexes() {
  const auto defaults = foundation::UserDefaults::standard();
  auto restore = [&defaults](const char* key, std::atomic<int>& current, std::atomic<int>& last) {
    int index = 0;
    if (defaults->hasObject(key)) {
      index = static_cast<int>(std::clamp<long>(defaults->integerForKey(key), INT_MIN, INT_MAX));
    } else {
      defaults->setInteger(key, 0);
    }
    current = index;
    last = index;
  };
  restore(kFilterIndexNumber, m_iCurFilterIndex, m_iLastFilterIndex);
  restore(kModeIndexNumber, m_iCurModeIndex, m_iLastModeIndex);
}

KCameraRenderControl::~KCameraRenderControl() {
  foundation::RunLoop::main().cancelAll(this);
  if (!m_oglContext && !m_render && !m_cvTextureCacheRef) return;
  // The last reference may go on the render thread itself (a frame that held the control);
  // the render thread may also be gone already, at exit.
  if (!runOnRenderThread([this] { tearDownGL(); })) tearDownGL();
}

void KCameraRenderControl::tearDownGL() {
  // GL names are deleted in this context or nowhere, never in another one current here: where
  // the context cannot be made current, nothing is, and the names go with the context.
  const bool current = m_oglContext && (m_oglContext->isCurrent() || m_oglContext->makeCurrent());
  if (!current) gl::Context::clearCurrent();
  m_cvTextureCacheRef.reset();
  if (m_render) {
    m_render->m_oglView.reset();
    m_render->m_KRenderParamControl = nullptr;
    m_render.reset();
  }
  paramBinding_.reset();
  m_KRenderParamControl.reset();
  // Released, so that whichever thread drops the context last can make it current to free it.
  if (current) gl::Context::clearCurrent();
}

bool KCameraRenderControl::runOnRenderThread(const std::function<void()>& fn) {
  if (!videoQueue_ || videoQueue_->isCurrent()) {
    fn();
    return true;
  }
  return videoQueue_->sync(fn);
}

void KCameraRenderControl::setM_QDCameraController(QDCameraController* screen) {
  m_QDCameraController_.store(screen);
  // A frame already running may still use the old screen; let it end.
  if (!screen && videoQueue_ && !videoQueue_->isCurrent()) videoQueue_->sync([] {});
}

void KCameraRenderControl::attachView(const std::shared_ptr<KOGLView>& view) {
  if (!view || !m_oglContext) return;
  if (!runOnRenderThread([this, &view] { view->initWithContext(m_oglContext); }))
    KLOG("a view could not be attached: \"%s\" has stopped", kVideoProcessingQueueLabel);
}

// ---- the road of one frame ------------------------------------------------------------------

int KCameraRenderControl::fillMode() const { return m_bAspectFill ? kKOGLViewFillModeFill : kFillModeFit; }

void KCameraRenderControl::processingPixelBuffer(const media::PixelBufferRef& pixelBuffer, bool forRecord) {
  if (m_bStopGPUProcess) return;
  if (!pixelBuffer || !m_oglContext || !m_render || !m_cvTextureCacheRef) return;
  // Current here for good since creation; a frame then only frees names let go elsewhere.
  if (m_oglContext->isCurrent()) {
    m_oglContext->collectDeferredDeletions();
  } else if (!m_oglContext->makeCurrent()) {
    KLOG("m_oglContext failed.");
    return;
  }
  const std::shared_ptr<KCameraTexture> texture = m_cvTextureCacheRef->createTextureFromImage(*m_render, pixelBuffer);
  if (!texture) {
    // Nothing is drawn for this frame, so every view keeps its last picture rather than going
    // black, and a recorded buffer goes on as the camera gave it.
    KLOG("creat failed.");
    return;
  }
  KOGLRender& render = *m_render;
  KRenderParamControl& params = *m_KRenderParamControl;
  QDCameraController* const screen = m_QDCameraController_.load();
  const GLuint name = texture->name();
  const auto width = static_cast<float>(pixelBuffer->width());
  const auto height = static_cast<float>(pixelBuffer->height());
  // Before the first frame has sized the renderer it has no targets to draw through; only the
  // main picture, which sizes it, is drawn then.
  const bool hasTargets = render.m_fBackingWidth > 0.0f && render.m_fBackingHeight > 0.0f;

  render.m_bAndOffsetRender = false;
  render.m_bRecording = false;
  render.m_bAddSimpleBlock = true;
  render.m_bForPreview = false;

  if (m_bShouldProcessLast) {
    drawPreviousPicture(screen, name, width, height, hasTargets);
  } else {
    m_iLastFilterIndex = m_iCurFilterIndex.load();
    m_iLastModeIndex = m_iCurModeIndex.load();
  }

  // The picker strip's previews, from the same texture.
  const std::shared_ptr<KFiltersPreview> strip = screen ? screen->m_KFiltersPreview() : nullptr;
  render.m_bRecording = false;
  render.m_bForPreview = true;
  render.m_bAddSimpleBlock = !(strip && strip->m_bFilter);
  if (screen && screen->m_bShowFilters && m_bProcessPreview && strip && hasTargets) strip->processWithRawTex(name, 0);

  // The main picture. The indexes are read once, so the whole picture is of one filter and
  // mode; the strip may have left others in the parameter control.
  const int filterIndex = m_iCurFilterIndex;
  const int modeIndex = m_iCurModeIndex;
  params.setM_iCurModeIndex(modeIndex);
  render.m_bRecording = forRecord;
  render.m_bAddSimpleBlock = true;
  render.m_bForPreview = false;
  params.setM_iCurFilterIndex(filterIndex);
  params.setM_iCurModeIndex(modeIndex);
  refreshLiveCurve();

  const std::shared_ptr<KOGLView> mainView = screen ? screen->m_KOGLViewMain() : nullptr;
  const bool aspectRequested = m_bShouldChangeAspectFill.exchange(false);
  if (width != render.m_fBackingWidth || height != render.m_fBackingHeight || aspectRequested) {
    render.updateBackingSize(width, height);
    if (mainView) mainView->resetViewportWithSize(width, height, fillMode());
  }

  // Without a view the renderer takes the recording road, which only a recorded frame needs.
  if (mainView || forRecord) render.renderWithView(mainView, name, filterIndex);
  if (mainView) {
    mainView->presentRenderbuffer();
    // What the main view shows now: a stop's snapshot may be taken from it.
    mainViewShowsRecording_ = forRecord;
  }
  // A recorded frame's texture now holds the filtered picture: it goes back into the buffer
  // before the video processor hands the buffer to the writer.
  if (forRecord) texture->setDrawnInto();
  m_cvTextureCacheRef->flush(render);
  m_cvTextureCacheRef->releaseTexture(texture);
}

void KCameraRenderControl::drawPreviousPicture(QDCameraController* screen, GLuint texture, float width, float height,
                                               bool canDraw) {
  KRenderParamControl& params = *m_KRenderParamControl;
  const int filterIndex = m_iLastFilterIndex;
  params.setM_iCurFilterIndex(filterIndex);
  params.setM_iCurModeIndex(m_iLastModeIndex);
  refreshLiveCurve();
  const std::shared_ptr<KOGLView> view = screen ? screen->ui_KOGLViewMain2() : nullptr;
  if (!view || !canDraw) return;
  view->resetViewportWithSize(width, height, fillMode());
  m_render->renderWithView(view, texture, filterIndex);
  view->presentRenderbuffer();
}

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
