/*
 * Connects the camera screen's interface file to the class and carries out its set-up and
 * teardown. A table built during static initialisation maps outlet and action names to members; an
 * outlet that was not filled stays null, which is why most uses of one are checked first. From
 * viewDidLoad control goes to initSubviews, which makes the render control before the previews and
 * the music title that depend on it, and then to the first-launch tutorial. Delayed and
 * asynchronous work holds the screen only weakly and comes back to it on the main thread. The
 * destructor undoes the links in turn: delayed calls, observers, orientation notifications, then
 * the render control's raw back-pointer.
 */
#include "QDCameraController.h"

#include <cmath>

#include "KFiltersPreview.h"
#include "KUITutorialView.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "TransitionView.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"

namespace {

constexpr const char* kGridStatuesKey = "GridStatues";
constexpr const char* kNotFirstLaunchKey = "user_defaults_not_first_launch";
constexpr const char* kMusicFontName = "Trebuchet MS";

// The live preview's frame under the toolbar panel: tablet, phone.
ui::Rect previewFrame() {
  return foundation::Device::isTablet() ? ui::Rect{0, 0, 1024, 688} : ui::Rect{0, 0, 480, 270};
}

// Turns a pointer to a KRenderControlScreen member into one of QDCameraController, so that
// inherited outlets fit the same table as the screen's own. The type U is deduced from the
// argument, and a member that is not a shared_ptr does not compile here.
template <class U>
auto screenMember(std::shared_ptr<U> KRenderControlScreen::*member) {
  return static_cast<std::shared_ptr<U> QDCameraController::*>(member);
}

// A preview's outlet: the file's view, unless a view was handed in before the view loaded.
using PreviewGetter = std::shared_ptr<KOGLView> (KRenderControlScreen::*)() const;
using PreviewSetter = void (KRenderControlScreen::*)(std::shared_ptr<KOGLView>);
std::function<void(QDCameraController&, const std::shared_ptr<ui::Responder>&)> previewOutlet(PreviewGetter get,
                                                                                              PreviewSetter set) {
  // The two member pointers are captured by value because the returned function outlives this
  // call.
  return [get, set](QDCameraController& screen, const std::shared_ptr<ui::Responder>& value) {
    // A view of another class casts to null, so the setter then receives null and makePreviewViews
    // still finds the preview missing and creates one.
    if (!(screen.*get)()) (screen.*set)(std::dynamic_pointer_cast<KOGLView>(value));
  };
}

// Outlets and actions by the names the interface files use. Actions of the toolbar, the panels
// and the music controls join as their operations are built; until then the loader skips them.
const auto kInterface =
    ui::InterfaceClass<QDCameraController>()
        // The recording look the render control reads.
        .outlet("ui_btRecord", screenMember(&KRenderControlScreen::ui_btRecord))
        .outlet("ui_labelTime", screenMember(&KRenderControlScreen::ui_labelTime))
        .outlet("ui_labelTimeSecond", screenMember(&KRenderControlScreen::ui_labelTimeSecond))
        .outlet("ui_timeImage", screenMember(&KRenderControlScreen::ui_timeImage))
        .outlet("ui_btCamToggle", screenMember(&KRenderControlScreen::ui_btCamToggle))
        .outlet("ui_btFlashToggle", screenMember(&KRenderControlScreen::ui_btFlashToggle))
        .outlet("ui_viewTransitionPanel", screenMember(&KRenderControlScreen::ui_viewTransitionPanel))
        .outlet("ui_viewSwitchContainer", screenMember(&KRenderControlScreen::ui_viewSwitchContainer))
        .outlet("ui_imgviewBlock", screenMember(&KRenderControlScreen::ui_imgviewBlock))
        .outlet("ui_btSmart", screenMember(&KRenderControlScreen::ui_btSmart))
        .outlet("ui_btAdvance", screenMember(&KRenderControlScreen::ui_btAdvance))
        .outlet("ui_btReview", screenMember(&KRenderControlScreen::ui_btReview))
        .outlet("ui_btReviewInSmartMode", screenMember(&KRenderControlScreen::ui_btReviewInSmartMode))
        .outlet("ui_btSetting", screenMember(&KRenderControlScreen::ui_btSetting))
        // The previews, when a file names them; views handed in before the view loaded stay.
        .outlet("m_KOGLViewMain",
                previewOutlet(&KRenderControlScreen::m_KOGLViewMain, &KRenderControlScreen::setM_KOGLViewMain))
        .outlet("ui_KOGLViewMain2",
                previewOutlet(&KRenderControlScreen::ui_KOGLViewMain2, &KRenderControlScreen::setUi_KOGLViewMain2))
        // The screen's own.
        .outlet("ui_viewCommonCon", &QDCameraController::ui_viewCommonCon)
        .outlet("ui_viewSettingBar", &QDCameraController::ui_viewSettingBar)
        .outlet("ui_viewSettingBarSmart", &QDCameraController::ui_viewSettingBarSmart)
        .outlet("ui_viewIntro", &QDCameraController::ui_viewIntro)
        .outlet("ui_viewRecordEnd", &QDCameraController::ui_viewRecordEnd)
        .outlet("ui_imgviewLogo1", &QDCameraController::ui_imgviewLogo1)
        .outlet("ui_btRecordingPause", &QDCameraController::ui_btRecordingPause)
        .outlet("ui_btRecordingStop", &QDCameraController::ui_btRecordingStop)
        .outlet("ui_imgviewRecSign", &QDCameraController::ui_imgviewRecSign)
        .outlet("ui_imgviewPauseIcon", &QDCameraController::ui_imgviewPauseIcon)
        .outlet("ui_imgviewPauseGloom", &QDCameraController::ui_imgviewPauseGloom)
        .outlet("ui_imgviewMic", &QDCameraController::ui_imgviewMic)
        .outlet("ui_imgviewVolume", &QDCameraController::ui_imgviewVolume)
        .outlet("ui_imgviewVolumeSpeaker", &QDCameraController::ui_imgviewVolumeSpeaker)
        .outlet("ui_imgviewLastFrame", &QDCameraController::ui_imgviewLastFrame)
        .outlet("ui_imgviewLastFrameThumb", &QDCameraController::ui_imgviewLastFrameThumb)
        .outlet("ui_imgviewCapNum", &QDCameraController::ui_imgviewCapNum)
        .outlet("ui_labelCapNum", &QDCameraController::ui_labelCapNum)
        .outlet("ui_labelCapNum2", &QDCameraController::ui_labelCapNum2)
        .outlet("ui_btDIY", &QDCameraController::ui_btDIY)
        .outlet("ui_btHD", &QDCameraController::ui_btHD)
        .outlet("ui_btInfo", &QDCameraController::ui_btInfo)
        .outlet("ui_btSwitchSound", &QDCameraController::ui_btSwitchSound)
        .outlet("ui_btToggleFilters", &QDCameraController::ui_btToggleFilters)
        .outlet("ui_btCancelCurve", &QDCameraController::ui_btCancelCurve)
        .outlet("ui_btSaveCurve", &QDCameraController::ui_btSaveCurve)
        .outlet("ui_btLowPitch", &QDCameraController::ui_btLowPitch)
        .outlet("ui_btMediumPitch", &QDCameraController::ui_btMediumPitch)
        .outlet("ui_btHighPitch", &QDCameraController::ui_btHighPitch)
        .outlet("ui_btMusic", &QDCameraController::ui_btMusic)
        .outlet("ui_btSongs", &QDCameraController::ui_btSongs)
        .outlet("ui_labelMusicName", &QDCameraController::ui_labelMusicName)
        .outlet("ui_labelMusicNameInSmartMode", &QDCameraController::ui_labelMusicNameInSmartMode)
        .outlet("ui_imgviewMusicCover", &QDCameraController::ui_imgviewMusicCover)
        .outlet("ui_imgviewMusicCoverInSmartMode", &QDCameraController::ui_imgviewMusicCoverInSmartMode)
        .outlet("ui_imgviewGrid", &QDCameraController::ui_imgviewGrid)
        .outlet("ui_labelAEAF", &QDCameraController::ui_labelAEAF)
        .action("onRecord", &QDCameraController::onRecord)
        .action("done", &QDCameraController::done);

}  // namespace

std::string QDCameraController::interfaceName() { return ui::interfaceNameForIdiom("QDCameraController"); }

// Shared ownership from the start matters: weakSelf() and the delegate registrations in set-up
// obtain their pointers through sharedController().
std::shared_ptr<QDCameraController> QDCameraController::create() { return std::make_shared<QDCameraController>(); }

QDCameraController::QDCameraController() : ui::ViewController(interfaceName()) {}

QDCameraController::~QDCameraController() {
  // Nothing aimed at this screen runs after it: its delayed calls go now, its observers with
  // their tokens.
  foundation::RunLoop::main().cancelAll(this);
  lifecycleObservers_.clear();
  foregroundObservers_.clear();
  // The flag keeps the end call paired with a begin: a screen that is not generating notifications
  // must not end them for somebody else.
  if (generatesOrientation_) media::DeviceOrientation::endGeneratingNotifications();
  // The render control may outlive the screen by a frame that holds it; once this returns no
  // frame reads the screen any more.
  if (m_KCameraRenderControl) m_KCameraRenderControl->setM_QDCameraController(nullptr);
}

// Defined here rather than in the header because turning a KFiltersPreview pointer into its base
// KPreviewStrip needs the complete type, which the header only forward declares. The returned
// pointer owns a share, so the strip stays alive for the reader even if the member is cleared
// meanwhile.
std::shared_ptr<KPreviewStrip> QDCameraController::previewStrip() const { return m_KFiltersPreview(); }

// For closures that may run late: holding the screen strongly would keep a dismissed screen alive
// until they ran. The downcast is unchecked and relies on sharedController() returning this very
// object.
std::weak_ptr<QDCameraController> QDCameraController::weakSelf() {
  return std::static_pointer_cast<QDCameraController>(sharedController());
}

// On the main thread `fn` has finished when this returns; from any other thread it is only queued
// and the caller does not wait. Code after a call must therefore not depend on either order.
void QDCameraController::onMainQueue(std::function<void(QDCameraController&)> fn) {
  if (foundation::RunLoop::isMainThread()) {
    fn(*this);
    return;
  }
  // Posted without `this` as owner, unlike the delayed calls of set-up, so the weak lock is what
  // drops the work once the screen is gone.
  foundation::RunLoop::main().post([weak = weakSelf(), fn = std::move(fn)] {
    if (const auto screen = weak.lock()) fn(*screen);
  });
}

// Not the negation of isNormalDeviceOrientation(): in portrait, for example, both are false, and
// callers then leave the transform as it is.
bool QDCameraController::isReversedDeviceOrientation() {
  const int o = media::DeviceOrientation::current();
  return o == media::kDeviceOrientationLandscapeRight || o == media::kDeviceOrientationFaceDown;
}

bool QDCameraController::isNormalDeviceOrientation() {
  const int o = media::DeviceOrientation::current();
  return o == media::kDeviceOrientationLandscapeLeft || o == media::kDeviceOrientationFaceUp;
}

// Only one interface orientation is accepted here. On the tablet, views such as the tutorial and
// the intro cover are turned by their layer transforms instead when the device is held the other
// way up.
bool QDCameraController::shouldAutorotateToInterfaceOrientation(int orientation) {
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

// ---- view load ------------------------------------------------------------------------------

void QDCameraController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  const auto defaults = foundation::UserDefaults::standard();
  // Seeds the setting only when it is absent, so a choice stored earlier survives. With the seeded
  // false the next line calls setHidden(true) and the grid starts out invisible.
  if (!defaults->hasObject(kGridStatuesKey)) defaults->setObject(kGridStatuesKey, foundation::Value(false));
  if (ui_imgviewGrid) ui_imgviewGrid->setHidden(!defaults->boolForKey(kGridStatuesKey));
  initSubviews();
  openTutorialIfFirstLaunch();
}

void QDCameraController::openTutorialIfFirstLaunch() {
  const auto defaults = foundation::UserDefaults::standard();
  // A key that was never stored reads as false, which is what marks the first launch.
  if (defaults->boolForKey(kNotFirstLaunchKey)) return;
  const auto container = ui_viewCommonCon.lock();
  // Both the pager and the container are needed: the container supplies only the size, while the
  // pager itself is added to the screen's own view.
  if (auto pager = ui::loadFirstObject<KUITutorialView>(KUITutorialView::interfaceName(), sharedController());
      pager && container) {
    pager->setFrame(container->bounds());
    pager->m_QDCameraController = this;
    pager->m_fHeight = 0;
    view()->addSubview(pager);
    // The pager is turned once, by how the tablet is held at this moment: not at all for the
    // normal way, by pi radians (180 degrees) about the z axis for the reversed one.
    if (foundation::Device::isTablet()) {
      if (isNormalDeviceOrientation())
        pager->layer()->setTransform(ui::Transform3D::identity());
      else if (isReversedDeviceOrientation())
        pager->layer()->setTransform(ui::Transform3D::makeRotation(static_cast<float>(M_PI), 0, 0, 1));
    }
  }
  // Stored whether or not the pager could be shown, so the tutorial is attempted on one launch
  // only.
  defaults->setObject(kNotFirstLaunchKey, foundation::Value(true));
}

// Order matters here: the render control is created or accepted first, because the later steps,
// makePreviewViews among them, dereference it without a check.
void QDCameraController::initSubviews() {
  // Counts as a user action for the debounce: if set-up runs at clock second 100.0, a main action
  // at 100.3 is ignored and one at 100.6 is accepted, as kActionDebounceSeconds is 0.5.
  m_dateLastAction = foundation::Clock::current()->now();
  fZoomSpeedFac = 1.0f;
  // A render control handed in beforehand is kept, and so is the existing one if set-up runs
  // again.
  if (!m_KCameraRenderControl) m_KCameraRenderControl = KCameraRenderControl::create();
  m_KCameraRenderControl->setM_QDCameraController(this);
  const std::shared_ptr<KNSVideoProcessor>& processor = m_KCameraRenderControl->m_videoProcessor;
  const std::shared_ptr<QDCameraController> self = std::static_pointer_cast<QDCameraController>(sharedController());
  if (processor) processor->setM_audioDisplayDelegate(self);
  // Passing `this` as the owner lets the destructor's cancelAll(this) remove the call before it is
  // due.
  foundation::RunLoop::main().after(
      kSetUpDelaySeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->restartSession();
      },
      this, "restartSession");

  const float musicFontSize = foundation::Device::isTablet() ? 20 : 12;
  for (const auto& label : {ui_labelMusicName, ui_labelMusicNameInSmartMode}) {
    if (!label) continue;
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::fontWithName(kMusicFontName, musicFontSize));
    label->setTextColor(ui::Color::rgb255(79, 79, 79));
    // The title rests until music plays with a recording.
    label->stopTextAnimation();
  }

  // Has to follow the creation of the render control, since both previews are attached to it.
  makePreviewViews();

  // The list type is spelled out so that each outlet converts to a plain ui::View pointer; a bare
  // braced list would need identical element types.
  for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{ui_labelTime, ui_labelTimeSecond, ui_timeImage})
    if (v) v->setHidden(true);
  foundation::RunLoop::main().after(
      kSetUpDelaySeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->resetFuncBt();
      },
      this, "resetFuncBt");

  // Without a music player no spinner is started, since no completion would come to take it away.
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    if (const auto songs = ui_btSongs.lock()) showIndicator(songs, kSongsSpinnerStyle);
    music->playFirstiPodWithCompletion([weak = weakSelf()](bool ok) {
      const auto screen = weak.lock();
      if (!screen) return;
      // The completion may arrive on any thread, so the labels and the spinner are touched only
      // through onMainQueue.
      screen->onMainQueue([ok](QDCameraController& s) {
        const auto& player = s.m_KCameraRenderControl->m_AudioSession;
        // A failed load, or a player that has gone in the meantime, passes a null item, which
        // stands for no library song.
        s.showMusicInfoWithItem(ok && player ? player->m_MPMediaItem() : nullptr);
        // Runs for success and failure alike, so the songs button does not keep spinning after a
        // failed load.
        if (const auto songs = s.ui_btSongs.lock()) hideIndicator(songs);
      });
    });
  }

  // The flag and the bar go together: the screen starts in advanced mode, so the full settings
  // bar, not the smart one, is put into the toolbar panel.
  m_bAdvancedMode = true;
  if (ui_viewTransitionPanel && ui_viewSettingBar) {
    // Adding the bar to the panel takes it out of any view that held it before.
    ui_viewTransitionPanel->addSubview(ui_viewSettingBar);
    ui_viewTransitionPanel->bringSubviewToFront(ui_viewSettingBar.get());
  }
  if (ui_btSwitchSound) {
    // The quarter turn is applied to the button's superview, so everything in that holder turns
    // together.
    if (const auto holder = ui_btSwitchSound->superview())
      holder->setTransform(ui::AffineTransform::makeRotation(static_cast<float>(-M_PI / 2)));
  }
  observeLifecycle();

  // The intro cover has no outlet of its own and is reached as the logo's superview; without the
  // logo both steps below are skipped.
  const auto logo = ui_imgviewLogo1.lock();
  const auto cover = logo ? logo->superview() : nullptr;
  // The launch flag lives in the shared render model, not in the screen, so a screen created later
  // in the same run starts with the cover already hidden.
  if (cover && KOGLRenderModel::sharedObject()->m_bDidLaunch()) cover->setHidden(true);
  // Scaling x and y by -1 is the same as a half turn: a point at (10, 20) from the centre lands at
  // (-10, -20). It matches the rotation used for the tutorial pager.
  if (cover && foundation::Device::isTablet()) {
    if (isNormalDeviceOrientation())
      cover->layer()->setTransform(ui::Transform3D::identity());
    else if (isReversedDeviceOrientation())
      cover->layer()->setTransform(ui::Transform3D::makeScale(-1, -1, 1));
  }
}

void QDCameraController::makePreviewViews() {
  // Views handed in before the view loaded keep their frames.
  if (!m_KOGLViewMain()) setM_KOGLViewMain(KOGLView::create(previewFrame()));
  // Each preview is checked separately, so one may be handed in while the other is made here.
  if (!ui_KOGLViewMain2()) setUi_KOGLViewMain2(KOGLView::create(previewFrame()));
  const std::shared_ptr<KOGLView> main = m_KOGLViewMain();
  const std::shared_ptr<KOGLView> second = ui_KOGLViewMain2();
  // Both show the GL picture upright; the live one lies under everything, the previous one in
  // the switch container.
  m_KCameraRenderControl->attachView(main);
  // Only the live view gets an action view and the screen as its delegate; the second one, used
  // for the switch wipe, is given neither and so reports no focus or exposure taps here.
  main->addActionView();
  // Mirrors the picture top to bottom, because OpenGL counts rows from the bottom and the view
  // from the top: a point 100 above the centre moves to 100 below it.
  main->layer()->setTransform(ui::Transform3D::makeScale(1, -1, 1));
  main->setM_delegate(std::static_pointer_cast<QDCameraController>(sharedController()));
  m_KCameraRenderControl->attachView(second);
  second->layer()->setTransform(ui::Transform3D::makeScale(1, -1, 1));
  // A view that already has a parent stays where it was placed. Index 0 puts a new one beneath its
  // siblings, so the controls remain visible and touchable above it.
  if (!main->superview()) view()->insertSubview(main, 0);
  // Without a switch container the second view stays out of the view tree, but it is still
  // attached to the render control and held by its outlet.
  if (!second->superview() && ui_viewSwitchContainer) ui_viewSwitchContainer->addSubview(second);
}

// The screen does not close itself; it only tells its delegate, and nothing happens when the
// delegate is unset or already gone.
void QDCameraController::done(ui::Responder*) {
  if (const auto receiver = delegate.lock()) receiver->flipsideViewControllerDidFinish(*this);
}

// Null whenever no recording shows the dial, so callers have to check the result.
std::shared_ptr<ui::View> QDCameraController::zoomDialView() const {
  return m_ZTempAndZoom ? m_ZTempAndZoom->view() : nullptr;
}

// Moves only the advanced bar's title; the smart mode label, which set-up brought to rest as well,
// is not started here.
void QDCameraController::showMusicTitleAnimation() {
  if (ui_labelMusicName) ui_labelMusicName->showTextAnimation();
}

void QDCameraController::stopMusicTitleAnimation() {
  if (ui_labelMusicName) ui_labelMusicName->stopTextAnimation();
}
