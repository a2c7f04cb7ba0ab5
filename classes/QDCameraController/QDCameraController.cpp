#include "QDCameraController.h"

#include "KFiltersPreview.h"
#include "TransitionView.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace {

constexpr double kActionDebounceSeconds = 0.5;
// How long the record button's morph into the pause button takes at a start, and the stop
// button's morph back at a stop; the record action waits for it.
constexpr double kStartMorphSeconds = 0.15;
constexpr double kStopMorphSeconds = 0.1 + 0.15;
constexpr const char* kMorphCall = "recordMorph";
constexpr float kMinimumFreeMegabytes = 1.0f;
constexpr const char* kLowStorageTitle = "Less than 1 MB storage available";

// The outlets' frames, tablet first, phone second.
struct Layout {
  ui::Size screen;
  ui::Rect record;
  ui::Rect camToggle;
  ui::Rect flashToggle;
  ui::Rect time;
  ui::Rect timeSecond;
  ui::Rect timeImage;
  ui::Rect transitionPanel;
  ui::Rect music;
  ui::Rect musicName;
  ui::Rect smart;
  ui::Rect advance;
  ui::Rect review;
  ui::Rect reviewInSmartMode;
  ui::Rect setting;
  ui::Rect songs;
  ui::Rect zoomDial;
};

const Layout& layoutForIdiom() {
  static const Layout tablet{.screen = {1024, 768},
                             .record = {944, 344, 80, 80},
                             .camToggle = {930, 20, 80, 60},
                             .flashToggle = {34, 20, 60, 60},
                             .time = {440, 20, 120, 30},
                             .timeSecond = {560, 20, 40, 30},
                             .timeImage = {430, 15, 180, 40},
                             .transitionPanel = {0, 688, 1024, 80},
                             .music = {120, 700, 60, 56},
                             .musicName = {190, 712, 240, 32},
                             .smart = {460, 700, 60, 56},
                             .advance = {530, 700, 60, 56},
                             .review = {600, 700, 60, 56},
                             .reviewInSmartMode = {670, 700, 60, 56},
                             .setting = {740, 700, 60, 56},
                             .songs = {810, 700, 60, 56},
                             .zoomDial = {780, 202, 206, 285}};
  static const Layout phone{.screen = {480, 320},
                            .record = {420, 130, 60, 60},
                            .camToggle = {420, 10, 60, 40},
                            .flashToggle = {0, 10, 40, 40},
                            .time = {200, 8, 60, 20},
                            .timeSecond = {260, 8, 24, 20},
                            .timeImage = {195, 5, 95, 26},
                            .transitionPanel = {0, 270, 480, 50},
                            .music = {60, 276, 40, 38},
                            .musicName = {104, 284, 110, 22},
                            .smart = {220, 276, 40, 38},
                            .advance = {262, 276, 40, 38},
                            .review = {304, 276, 40, 38},
                            .reviewInSmartMode = {346, 276, 40, 38},
                            .setting = {388, 276, 40, 38},
                            .songs = {430, 276, 40, 38},
                            .zoomDial = {340, 42, 140, 190}};
  return foundation::Device::isTablet() ? tablet : phone;
}

template <class T>
std::shared_ptr<T> addOutlet(const std::shared_ptr<ui::View>& container, const ui::Rect& frame) {
  auto view = std::make_shared<T>(frame);
  container->addSubview(view);
  return view;
}

}  // namespace

QDCameraController::QDCameraController() {
  const Layout& l = layoutForIdiom();
  ui_viewCommonCon = std::make_shared<ui::View>(ui::Rect({0, 0}, l.screen));
  const auto& con = ui_viewCommonCon;
  // The switch container lies folded at the right edge until a switch opens it.
  ui_viewSwitchContainer = addOutlet<ui::View>(con, {l.screen.width, 0, 0, l.screen.height});
  ui_imgviewBlock = addOutlet<ui::ImageView>(con, ui::Rect({0, 0}, l.screen));
  ui_imgviewBlock->setHidden(true);
  ui_viewTransitionPanel = addOutlet<TransitionView>(con, l.transitionPanel);
  ui_btRecord = addOutlet<ui::Button>(con, l.record);
  ui_btCamToggle = addOutlet<ui::Button>(con, l.camToggle);
  ui_btFlashToggle = addOutlet<ui::Button>(con, l.flashToggle);
  ui_timeImage = addOutlet<ui::ImageView>(con, l.timeImage);
  ui_labelTime = addOutlet<ui::Label>(con, l.time);
  ui_labelTimeSecond = addOutlet<ui::Label>(con, l.timeSecond);
  ui_timeImage->setHidden(true);
  ui_labelTime->setHidden(true);
  ui_labelTimeSecond->setHidden(true);
  ui_btMusic = addOutlet<ui::Button>(con, l.music);
  ui_labelMusicName = addOutlet<KUIScrollingLabel>(con, l.musicName);
  // Joining the controls started its ticker; the title rests until music plays with a recording.
  ui_labelMusicName->stopTextAnimation();
  ui_btSmart = addOutlet<ui::Button>(con, l.smart);
  ui_btAdvance = addOutlet<ui::Button>(con, l.advance);
  ui_btReview = addOutlet<ui::Button>(con, l.review);
  ui_btReviewInSmartMode = addOutlet<ui::Button>(con, l.reviewInSmartMode);
  ui_btSetting = addOutlet<ui::Button>(con, l.setting);
  ui_btSongs = addOutlet<ui::Button>(con, l.songs);
}

QDCameraController::~QDCameraController() {
  foundation::RunLoop::main().cancelAll(this);
  // The render control may outlive the screen by a frame that holds it; once this returns no
  // frame reads the screen any more.
  if (m_KCameraRenderControl) m_KCameraRenderControl->setM_QDCameraController(nullptr);
}

std::shared_ptr<KPreviewStrip> QDCameraController::previewStrip() const { return m_KFiltersPreview(); }

void QDCameraController::note(const char* name) {
  standInCalls_.push_back({name, foundation::RunLoop::isMainThread()});
}

int QDCameraController::standInCallCount(const std::string& name) const {
  int count = 0;
  for (const auto& call : standInCalls_) count += call.name == name;
  return count;
}

// ---- the record action ------------------------------------------------------------------------

void QDCameraController::onRecord() {
  note("onRecord");
  if (m_bAnimatingRecordorStop || ui_btSetting->isSelected()) return;
  const double now = foundation::Clock::current()->now();
  if (now - m_dateLastAction_ < kActionDebounceSeconds) return;
  m_dateLastAction_ = now;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;

  processor->setM_bCapturePicMode(false);
  ui_btRecord->setEnabled(false);
  if (processor->isRecording()) {
    m_bAnimatingRecordorStop = true;
    stopRecording();
    return;
  }
  if (KNSVideoProcessor::getFreeDiskSpaceInBytes() / 1000000.0f < kMinimumFreeMegabytes) {
    KNSAlertView::create(kLowStorageTitle, "", {kAlertButtonOK})->show();
    ui_btRecord->setEnabled(true);
    return;
  }
  m_bAnimatingRecordorStop = true;
  for (const auto& button : {ui_btSmart, ui_btAdvance, ui_btReview, ui_btReviewInSmartMode, ui_btSetting, ui_btSongs})
    button->setEnabled(false);
  startRecording();
  ui::Application::shared().setIdleTimerDisabled(true);
  foundation::RunLoop::main().after(
      kStartMorphSeconds, [this] { m_bAnimatingRecordorStop = false; }, this, kMorphCall);
}

void QDCameraController::startRecording() {
  KNSVideoProcessor& processor = *m_KCameraRenderControl->m_videoProcessor;
  processor.enableAudioConnection(true);
  processor.startRecording();
}

void QDCameraController::stopRecording() {
  KNSVideoProcessor& processor = *m_KCameraRenderControl->m_videoProcessor;
  if (!processor.isRecording()) {
    // The recording ended on its own meanwhile: nothing to stop, and nothing left to wait for.
    m_bAnimatingRecordorStop = false;
    ui_btRecord->setEnabled(true);
    return;
  }
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    music->stopPlaying();
    if (music->m_player()) music->m_player()->setCurrentTime(0);
  }
  processor.stopRecording();
  ui::Application::shared().setIdleTimerDisabled(false);
  foundation::RunLoop::main().after(
      kStopMorphSeconds, [this] { m_bAnimatingRecordorStop = false; }, this, kMorphCall);
}

// ---- the screen's own look ----------------------------------------------------------------------

void QDCameraController::showRecSign() {
  note("showRecSign");
  recSignShown_ = true;
}

void QDCameraController::hideRecSign() {
  note("hideRecSign");
  recSignShown_ = false;
  pauseGlowShown_ = false;
}

void QDCameraController::showPauseAnimation() {
  note("showPauseAnimation");
  pauseGlowShown_ = true;
}

void QDCameraController::showRecordingSavedAnimation(std::shared_ptr<const ui::Image> image) {
  note("showRecordingSavedAnimation");
  if (!image) return;
  ++m_iCapNum;
  lastSavedImage_ = std::move(image);
}

void QDCameraController::resetFuncBt() { note("resetFuncBt"); }

void QDCameraController::animateOrientationRotate() { note("animateOrientationRotate"); }

void QDCameraController::addZoomView() {
  note("addZoomView");
  if (m_ZTempAndZoom) return;
  m_ZTempAndZoom = ZTempAndZoom::create();
  const auto& dial = m_ZTempAndZoom->view();
  if (!dial->superview()) {
    dial->setFrame(layoutForIdiom().zoomDial);
    ui_viewCommonCon->insertSubviewBelow(dial, ui_btRecord.get());
  }
}

void QDCameraController::removeZoomView() {
  note("removeZoomView");
  if (!m_ZTempAndZoom) return;
  m_ZTempAndZoom->view()->removeFromSuperview();
  m_ZTempAndZoom.reset();
}

std::shared_ptr<ui::View> QDCameraController::zoomDialView() const {
  return m_ZTempAndZoom ? m_ZTempAndZoom->view() : nullptr;
}

void QDCameraController::showMusicTitleAnimation() { ui_labelMusicName->showTextAnimation(); }

void QDCameraController::stopMusicTitleAnimation() { ui_labelMusicName->stopTextAnimation(); }
