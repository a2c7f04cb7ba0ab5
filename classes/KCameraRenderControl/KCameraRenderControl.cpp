// The render control's creation and the road of one camera frame: the camera texture, the
// previous look during a switch, the picker strip's previews, the main picture and the sizing
// of renderer and main view.
#include "KCameraRenderControl.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "TemperatureData.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/Context.h"

namespace {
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
  // A stored filter that the list no longer reaches (its user filters were deleted) starts as
  // the last filter of the list.
  const int filters = m_KRenderParamControl ? m_KRenderParamControl->filterCount() : 0;
  if (filters > 0 && m_iCurFilterIndex >= filters) {
    m_iCurFilterIndex = filters - 1;
    m_iLastFilterIndex = filters - 1;
  }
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

void KCameraRenderControl::setM_QDCameraController(KRenderControlScreen* screen) {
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
  if (!makeCurrentForFrame()) return;
  const std::shared_ptr<KCameraTexture> texture = m_cvTextureCacheRef->createTextureFromImage(*m_render, pixelBuffer);
  if (!texture) {
    // Nothing is drawn for this frame, so every view keeps its last picture rather than going
    // black, and a recorded buffer goes on as the camera gave it.
    KLOG("creat failed.");
    return;
  }
  KRenderControlScreen* const screen = m_QDCameraController_.load();
  const GLuint name = texture->name();
  const auto width = static_cast<float>(pixelBuffer->width());
  const auto height = static_cast<float>(pixelBuffer->height());
  // Before the first frame has sized the renderer it has no targets to draw through; only the
  // main picture, which sizes it, is drawn then.
  const bool hasTargets = m_render->m_fBackingWidth > 0.0f && m_render->m_fBackingHeight > 0.0f;

  resetRendererFlags();
  if (m_bShouldProcessLast) {
    drawPreviousPicture(screen, name, width, height, hasTargets);
  } else {
    m_iLastFilterIndex = m_iCurFilterIndex.load();
    m_iLastModeIndex = m_iCurModeIndex.load();
  }
  drawStripPreviews(screen, name, hasTargets);
  // What the main view shows now: a stop's snapshot may be taken from it.
  if (drawMainPicture(screen, name, width, height, forRecord)) lastFrame_.mainViewPresented(forRecord);

  // A recorded frame's texture now holds the filtered picture: it goes back into the buffer
  // before the video processor hands the buffer to the writer.
  if (forRecord) texture->setDrawnInto();
  m_cvTextureCacheRef->flush(*m_render);
  m_cvTextureCacheRef->releaseTexture(texture);
}

bool KCameraRenderControl::makeCurrentForFrame() {
  // Current here for good since creation; a frame then only frees names let go elsewhere.
  if (m_oglContext->isCurrent()) {
    m_oglContext->collectDeferredDeletions();
    return true;
  }
  if (m_oglContext->makeCurrent()) return true;
  KLOG("m_oglContext failed.");
  return false;
}

void KCameraRenderControl::resetRendererFlags() {
  m_render->m_bAndOffsetRender = false;
  m_render->m_bRecording = false;
  m_render->m_bAddSimpleBlock = true;
  m_render->m_bForPreview = false;
}

void KCameraRenderControl::drawPreviousPicture(KRenderControlScreen* screen, GLuint texture, float width, float height,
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

void KCameraRenderControl::drawStripPreviews(KRenderControlScreen* screen, GLuint texture, bool canDraw) {
  const std::shared_ptr<KPreviewStrip> strip = screen ? screen->previewStrip() : nullptr;
  KOGLRender& render = *m_render;
  render.m_bRecording = false;
  render.m_bForPreview = true;
  // Filter cells draw without the lens grid, mode cells with it.
  render.m_bAddSimpleBlock = !(strip && strip->isFilterStrip());
  if (screen && screen->m_bShowFilters && m_bProcessPreview && strip && canDraw) strip->processWithRawTex(texture, 0);
}

bool KCameraRenderControl::drawMainPicture(KRenderControlScreen* screen, GLuint texture, float width, float height,
                                           bool forRecord) {
  // The indexes are read once, so the whole picture is of one filter and mode; the strip may
  // have left others in the parameter control.
  KRenderParamControl& params = *m_KRenderParamControl;
  const int filterIndex = m_iCurFilterIndex;
  const int modeIndex = m_iCurModeIndex;
  params.setM_iCurModeIndex(modeIndex);
  m_render->m_bRecording = forRecord;
  m_render->m_bAddSimpleBlock = true;
  m_render->m_bForPreview = false;
  params.setM_iCurFilterIndex(filterIndex);
  params.setM_iCurModeIndex(modeIndex);
  refreshLiveCurve();

  const std::shared_ptr<KOGLView> mainView = screen ? screen->m_KOGLViewMain() : nullptr;
  sizeForVideo(mainView.get(), width, height);
  // Without a view the renderer takes the recording road, which only a recorded frame needs.
  if (mainView || forRecord) m_render->renderWithView(mainView, texture, filterIndex);
  if (!mainView) return false;
  mainView->presentRenderbuffer();
  return true;
}

void KCameraRenderControl::sizeForVideo(KOGLView* mainView, float width, float height) {
  const bool aspectRequested = m_bShouldChangeAspectFill.exchange(false);
  if (width == m_render->m_fBackingWidth && height == m_render->m_fBackingHeight && !aspectRequested) return;
  m_render->updateBackingSize(width, height);
  if (mainView) mainView->resetViewportWithSize(width, height, fillMode());
}
