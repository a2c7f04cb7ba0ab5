#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <string>

#include "HorizonMainView.h"
#include "KUIScrollingLabel.h"
#include "KVideoManager/classes/KVideoManager/KVideoManagerController.h"
#include "ZTempAndZoom.h"
#include "classes/KCameraRenderControl/KRenderControlScreen.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessorDelegate.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaPickerController.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class BeizerShowController;
class KCameraRenderControl;
class KFiltersPreview;
class KHDSelectView;
class KUserPreferenceView;
class QDCameraController;
class TransitionView;

// Told when the camera screen asks to be closed (its done action).
class QDCameraControllerDelegate {
 public:
  virtual ~QDCameraControllerDelegate() = default;
  virtual void flipsideViewControllerDidFinish(QDCameraController& screen) = 0;
};

// The camera screen: the application's one working screen, a full-screen landscape view
// controller from the interface file "QDCameraController_iPad" (tablet) or "QDCameraController"
// (phone). Loading its view builds the rest (initSubviews): the render control with capture,
// the renderer and the music player, the two preview GL views on the render control's context,
// the first song, the advanced settings bar in the toolbar panel and the observers of the
// application's and the capture session's lifecycle. Each showing restarts capture; the first
// running session of the run plays the intro.
//
// The screen is the render control's back-pointer (KRenderControlScreen); it lets go of it when
// it goes. Its observers are tokens and its delayed calls are cancelled when it goes, so a
// screen that was dismissed and destroyed hears nothing more. Main thread, except what
// KRenderControlScreen says the frame road reads.
class QDCameraController final : public ui::ViewController,
                                 public KRenderControlScreen,
                                 public KNSVideoProcessorAudioDelegate,
                                 public KOGLViewDelegate,
                                 public ZTempAndZoomDelegate,
                                 public KVideoManagerControllerDelegate,
                                 public media::MediaPickerControllerDelegate {
 public:
  // How long after a user action (and after a forced stop) the next one is ignored.
  static constexpr double kActionDebounceSeconds = 0.5;
  // Set-up starts capture and puts the tool buttons back this long after the view loaded.
  static constexpr double kSetUpDelaySeconds = 0.5;
  // After the tablet's interface rotation, the preview orientation follows this much later.
  static constexpr double kRotationSettleSeconds = 0.1;
  static constexpr double kOrientationTurnSeconds = 0.5;
  static constexpr double kIntroCoverSeconds = 0.5;
  static constexpr double kIntroControlsSeconds = 1.0;

  // Made with make_shared by create(); the view loads from the interface file when first asked.
  QDCameraController();
  ~QDCameraController() override;

  // The screen from its interface file: "QDCameraController_iPad" on the tablet,
  // "QDCameraController" otherwise.
  static std::shared_ptr<QDCameraController> create();
  // The interface file of the idiom.
  static std::string interfaceName();

  std::weak_ptr<QDCameraControllerDelegate> delegate;

  // ---- members ----

  // Made by set-up (or handed in before the view loads, by whoever assembles the graph).
  std::shared_ptr<KCameraRenderControl> m_KCameraRenderControl;

  // The picker strip while it exists (null otherwise); read by the frame road.
  std::shared_ptr<KFiltersPreview> m_KFiltersPreview() const { return m_KFiltersPreview_.load(); }
  void setM_KFiltersPreview(std::shared_ptr<KFiltersPreview> strip) { m_KFiltersPreview_.store(std::move(strip)); }
  std::shared_ptr<KPreviewStrip> previewStrip() const override;

  // The zoom dial while a recording shows it (made by addZoomView, dropped by removeZoomView).
  std::shared_ptr<ZTempAndZoom> m_ZTempAndZoom;
  std::shared_ptr<HorizonMainView> m_HorizonMainView;
  std::shared_ptr<KUserPreferenceView> m_KUserPreferenceView;
  std::shared_ptr<KHDSelectView> m_KHDSelectView;
  // The curve editor while it exists.
  std::shared_ptr<BeizerShowController> m_BeizerShowController;
  std::shared_ptr<ui::ViewController> m_MPMoviePlayerViewController;
  std::shared_ptr<ui::View> m_tempAlert;

  // Clock seconds of the last accepted user action.
  double m_dateLastAction = -std::numeric_limits<double>::infinity();
  float fZoomSpeedFac = 0;
  // Movies saved since the library was last closed.
  int m_iCapNum = 0;
  bool m_bAdvancedMode = false;
  bool m_bToggleCams = false;
  bool m_bToggleFilters = false;
  bool m_bSwitchingFilters = false;
  // True while a recording start or stop is under way; the record action is ignored then.
  bool m_bAnimatingRecordorStop = false;
  bool m_bAFLock = false;
  bool m_bIsGridOn = false;
  // The tablet is held the other way up: controls and previews turned by 180 degrees.
  bool m_bReversedOrientation = false;
  bool m_bStartingSession = false;
  bool m_bStoppingSession = false;
  int m_iCurrentModeIndexForCurveEditing = 0;
  int m_iCurrentFilterIndexForCurveEditing = 0;

  // ---- outlets of the interface file (those of the recording look are KRenderControlScreen's) ----

  // Containers.
  std::weak_ptr<ui::View> ui_viewCommonCon;
  std::shared_ptr<ui::View> ui_viewSettingBar;
  std::shared_ptr<ui::View> ui_viewSettingBarSmart;
  std::shared_ptr<ui::View> ui_viewIntro;
  std::shared_ptr<ui::View> ui_viewRecordEnd;
  // Intro: the logo on the intro cover (its superview).
  std::weak_ptr<ui::ImageView> ui_imgviewLogo1;
  // Recording.
  std::weak_ptr<ui::Button> ui_btRecordingPause;
  std::weak_ptr<ui::Button> ui_btRecordingStop;
  std::shared_ptr<ui::ImageView> ui_imgviewRecSign;
  std::weak_ptr<ui::ImageView> ui_imgviewPauseIcon;
  std::weak_ptr<ui::ImageView> ui_imgviewPauseGloom;
  std::shared_ptr<ui::ImageView> ui_imgviewMic;
  std::shared_ptr<ui::ImageView> ui_imgviewVolume;
  std::shared_ptr<ui::ImageView> ui_imgviewVolumeSpeaker;
  // Saved movies.
  std::weak_ptr<ui::ImageView> ui_imgviewLastFrame;
  std::weak_ptr<ui::ImageView> ui_imgviewLastFrameThumb;
  std::weak_ptr<ui::ImageView> ui_imgviewCapNum;
  std::shared_ptr<ui::Label> ui_labelCapNum;
  std::weak_ptr<ui::Label> ui_labelCapNum2;
  // Toolbar.
  std::shared_ptr<ui::Button> ui_btDIY;
  std::shared_ptr<ui::Button> ui_btHD;
  std::shared_ptr<ui::Button> ui_btInfo;
  std::shared_ptr<ui::Button> ui_btSwitchSound;
  std::shared_ptr<ui::Button> ui_btToggleFilters;
  std::shared_ptr<ui::Button> ui_btCancelCurve;
  std::shared_ptr<ui::Button> ui_btSaveCurve;
  std::shared_ptr<ui::Button> ui_btLowPitch;
  std::shared_ptr<ui::Button> ui_btMediumPitch;
  std::shared_ptr<ui::Button> ui_btHighPitch;
  std::weak_ptr<ui::Button> ui_btMusic;
  std::weak_ptr<ui::Button> ui_btSongs;
  // Music.
  std::shared_ptr<KUIScrollingLabel> ui_labelMusicName;
  std::shared_ptr<KUIScrollingLabel> ui_labelMusicNameInSmartMode;
  std::shared_ptr<ui::ImageView> ui_imgviewMusicCover;
  std::shared_ptr<ui::ImageView> ui_imgviewMusicCoverInSmartMode;
  // Overlays.
  std::shared_ptr<ui::ImageView> ui_imgviewGrid;
  std::weak_ptr<ui::Label> ui_labelAEAF;

  // ---- lifecycle (platform) ----

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;
  void didRotateFromInterfaceOrientation(int fromOrientation) override;

  // ---- set-up and capture ----

  void initSubviews();
  // Starts capture unless it runs, then resetPreviewlayer.
  void restartSession();
  // The mirror flag and, on the tablet, the previews' orientation.
  void resetPreviewlayer();
  // The intro, once per run, on a capture session's start.
  void animateViewIn();

  // ---- forced pause and stop ----

  void forcePausingRecording();
  void forceStoppingRecording();

  // ---- what the render control calls (main thread) ----

  // The record action: starts a recording, or stops the running one. Ignored while a start or
  // stop is under way, while the settings button is selected, and within 0.5 s of the last
  // accepted action. A start is refused with the alert "Less than 1 MB storage available" when
  // less than 1,000,000 bytes are free.
  void onRecord() override;
  void showRecSign() override;
  void hideRecSign() override;
  void showPauseAnimation() override;
  // Counts the movie and keeps the picture as the library button's thumbnail.
  void showRecordingSavedAnimation(std::shared_ptr<const ui::Image> image) override;
  void resetFuncBt() override;
  void animateOrientationRotate() override;
  void addZoomView() override;
  void removeZoomView() override;
  std::shared_ptr<ui::View> zoomDialView() const override;
  std::shared_ptr<ui::Button> musicButton() const override { return ui_btMusic.lock(); }
  std::shared_ptr<ui::Button> songsButton() const override { return ui_btSongs.lock(); }
  void showMusicTitleAnimation() override;
  void stopMusicTitleAnimation() override;

  // ---- recording and toolbar actions (QDCameraControllerRecording.cpp, ...Toolbar.cpp) ----

  // The main actions are debounced: each is ignored within kActionDebounceSeconds of the last
  // accepted one, and the stamp is written before the guards that follow the debounce, so an
  // action that such a guard refuses still counts as the last one.
  // Pauses or resumes the running recording.
  void onPauseRecording(ui::Responder* sender);
  // The zoom ramp while a zoom button is held: a step every kZoomStepSeconds between 1 and 5.
  void onZoomIn();
  void onZoomOut();
  void onStopZooming();
  // Open or close the render-mode strip and the filter strip.
  void onToggleFilters();
  void onDIY(ui::Responder* sender);
  void onSetting(ui::Responder* sender);
  void onHD(ui::Responder* sender);
  // Smart mode (the random block mosaic with the smart bar) and advanced mode (the full bar).
  void onSmart(ui::Responder* sender);
  void onAdvance(ui::Responder* sender);
  // Opens the video library; capture stops until it has gone.
  void onPreview();
  void onInfoBackground(ui::Responder* sender);
  void onRecordEndContinue(ui::Responder* sender);
  // Plays the last movie; nothing before the first one.
  void onPlayback(ui::Responder* sender);
  void onLowPitch(ui::Responder* sender);
  void onMediumPitch(ui::Responder* sender);
  void onHighPitch(ui::Responder* sender);
  void disablePitchButtons();
  void onChangeServerEnviro(ui::Responder* sender);
  void deselectAllToolBarButtons();
  // Starts the background music again once a song being prepared is ready.
  void audioSessionStartPlaying();

  // ---- music and sound (QDCameraControllerMusic.cpp) ----

  // The title the advanced label shows when no library song is chosen: the default song's.
  static constexpr const char* kDefaultSongTitle = "Quib Tune";
  // The busy spinner's style on the songs button while a song is prepared (grey).
  static constexpr int kSongsSpinnerStyle = 2;
  // Opens the music picker over the library. Refused while a recording runs unpaused, while the
  // settings button is selected and while the songs button is disabled; then debounced; then
  // refused while a picked song is still being prepared.
  void onSongs(ui::Responder* sender);
  // The picked song goes to the music player, which prepares it; the screen shows it at once. A
  // song without an asset URL (or no song) is a failed preparation: the default song, no item.
  void mediaPicker(media::MediaPickerController& picker, const std::vector<media::MediaItemRef>& items) override;
  void mediaPickerDidCancel(media::MediaPickerController& picker) override;
  // The picked song's preparation has reported; always on the main queue, after the pick.
  void songPrepared(bool ready);
  // Music with the recording on or off; refused while a picked song is being prepared.
  void onMusic(ui::Responder* sender);
  // Sound recorded into the movie or not. Sound off shows the microphone-off image, as the
  // preference panel's switch does, and puts the level bar at zero width.
  void onSwitchSound(ui::Responder* sender);
  // Whether sound goes into the movie (the capture object's m_bRecordSound), with the
  // microphone-off image shown exactly while it does not: the preference panel reads its switch
  // back from that image.
  void setSoundRecorded(bool recorded);

  // ---- the library screen's delegate ----

  bool respondsTo(Callback callback) const override;
  // Back from the library: the counter starts again and capture restarts.
  void didDismissVideoManager() override;
  void saveToCameraRollWithFile(const std::string& path) override;
  // Saves a decodable image file into the photo album.
  void saveToCameraRollWithPhoto(const std::string& path) override;

  // ---- mode and filter switching (QDCameraControllerSwitching.cpp) ----

  // Wipe from the previous look to the new Mode index (-1 to 7) or Filter index (a position in
  // the filter list); the index is stored when the wipe starts. An index out of range is
  // refused with a log line.
  void switchMode(int mode);
  void switchFilter(int filter);
  void animateButtonsIn();

  // ---- torch and camera toggle (QDCameraControllerToolbar.cpp) ----

  void onToggleFlash(ui::Responder* sender);
  // Back and front camera, with a flip of the live preview.
  void onToggleCam(ui::Responder* sender);
  void reenableToggleCam();

  // ---- focus and exposure (QDCameraControllerFocus.cpp) ----

  void tapToFocus(KOGLPoint point) override;
  void tapToExpose(KOGLPoint point) override;
  void tapToFocusAndLock(KOGLPoint point) override;
  void tapToExposeAndLock(KOGLPoint point) override;
  bool respondsToTapToFocus() const override { return true; }
  bool respondsToTapToExpose() const override { return true; }
  bool respondsToTapToFocusAndLock() const override { return true; }
  bool respondsToTapToExposeAndLock() const override { return true; }
  void resetFocusModeToContinuousMode();

  // The REC sign blinks on and off for this long each.
  static constexpr double kRecSignBlinkSeconds = 0.5;
  static constexpr double kPauseGlowSeconds = 1.0;
  static constexpr double kZoomStepSeconds = 0.02;
  static constexpr float kMaxZoom = 5.0f;
  // The camera toggle's own debounce.
  static constexpr double kCameraToggleDebounceSeconds = 1.0;

  // ---- operations that set-up and the lifecycle call, filled by the toolbar and panels ----

  void checkTorchBt();
  void showAEAFModeStatus();
  void stopRecSign();
  void stopPauseAnimation();
  void popQuickSavedMovieNum();
  void showMusicInfoWithItem(const media::MediaItemRef& item);
  // The picker strip's table follows the previews' orientation.
  void reloadPickerStrip();
  void addX(double level) override;
  void done(ui::Responder* sender);

  // ---- panels (QDCameraControllerPanels.cpp) ----

  // At most one of the picker strip, the preference panel and the capture-quality panel is
  // open: opening one closes the other two.
  // Opens the filter strip (true) or the render-mode strip (false).
  void addFilterPreviewOfDiy(bool filters);
  // Closes the strip when it is open (the main thread's state decides, not the frame road's).
  void removeFilterPreview();
  // True from the strip's opening until its closing starts.
  bool isFilterPreviewOpen() const { return stripOpen_; }
  void addPreferenceMenu();
  void removePreferenceMenu();
  void addHDSelection();
  void removeHDSelection();
  // Closes the capture-quality panel, the strip and the preference panel, in that order.
  void removeAllSettingMenu();
  // Opens the tutorial pager.
  void onInfo(ui::Responder* sender);
  // The zoom dial's knob: zoom = value x 3 + 1.
  void tempAndZoomTempValueChange(float value) override;
  void addGradienter();
  void removeGradienter();

  // The REC sign's container is visible.
  bool isRecSignShown() const;
  // The pause glow is visible.
  bool isPauseGlowShown() const;
  // The last frame of the last saved movie as it was handed in; the library button's thumbnail
  // shows it once the flight has landed.
  std::shared_ptr<const ui::Image> lastSavedImage() const { return lastSavedImage_; }

  // ---- the curve editor and saving a filter (QDCameraControllerEditor.cpp) ----

  static constexpr int kCurveNamingAlertTag = 321189;
  static constexpr int kCurveNameFieldTag = 12;
  static constexpr const char* kCurveNamingAlertTitle = "Save filter name as";
  // Posted on the default centre when a filter of the user's was saved, with its name and its
  // Filter index in the user info.
  static constexpr const char* kDidSaveCurveFilterNotification = "QDCameraControllerDidSaveCurveFilterNotification";
  static constexpr const char* kSavedFilterNameKey = "name";
  static constexpr const char* kSavedFilterIndexKey = "index";
  // Opens the editor over the full-screen preview (the new-filter cell asks for it); the render
  // control hears the editor's values from then on.
  void addCurveView();
  // Closes the editor: the filter and render mode remembered at its opening are current again,
  // with their own look. Nothing happens while no editor is open.
  void removeCurveView();
  void onCancelCurve(ui::Responder* sender);
  // Asks for the new filter's name.
  void onSaveCurve(ui::Responder* sender);
  // The naming alert: OK (index 1) saves; Cancel only closes the alert.
  void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex);
  bool alertViewShouldEnableFirstOtherButton(ui::AlertView& alert);
  // The name field's return key: saves, then takes the alert down without clicking a button.
  bool textFieldShouldReturn(ui::TextField& field);
  void animateCurveViewIn();
  void animateCurveViewOut();
  // The naming alert while it is up.
  std::shared_ptr<ui::AlertView> namingAlert() const { return std::dynamic_pointer_cast<ui::AlertView>(m_tempAlert); }

 private:
  class CurveNaming;
  // Saves the editor's look under `name` as a new filter of the user's, made current.
  void saveCurveFilter(const std::string& name);
  // What every close does; `filterIndex` becomes current (the remembered one, or a saved one).
  void closeCurveView(int filterIndex);
  // The naming alert's and name field's delegate, forwarding to the screen.
  std::shared_ptr<CurveNaming> curveNaming_;
  // From addCurveView until a close begins (the editor stays until its exit look is over).
  bool curveViewOpen_ = false;

 private:
  void startRecording();
  // False when nothing records (an automatic stop came first).
  bool stopRecording();
  // The debounce of the main actions: false (ignored) within `seconds` of the last accepted
  // action; otherwise the action is stamped as the last one.
  bool acceptAction(double seconds = kActionDebounceSeconds);
  void counterPop();
  void zoomStep(float direction);
  // `resent`: the second send of a press that closed the other strip first (not debounced).
  void openStrip(bool filters, bool resent = false);
  void turnToolbar(bool smart);
  void startWipe(bool mode, int index);
  // The pitch panel: the superview of ui_btHighPitch.
  std::shared_ptr<ui::View> pitchPanel() const;
  void observeLifecycle();
  void makePreviewViews();
  void openTutorialIfFirstLaunch();
  // The tablet held in landscape right or face down.
  static bool isReversedDeviceOrientation();
  static bool isNormalDeviceOrientation();
  // Runs `fn` on the main queue with the screen if it still exists (at once on the main thread).
  void onMainQueue(std::function<void(QDCameraController&)> fn);
  std::weak_ptr<QDCameraController> weakSelf();

  std::atomic<std::shared_ptr<KFiltersPreview>> m_KFiltersPreview_;
  // Main thread: the strip is open (m_bShowFilters follows it on the processing queue).
  bool stripOpen_ = false;
  // The strip's closing look, after which it leaves the tree.
  void animateFilterPreviewOut(const std::shared_ptr<KFiltersPreview>& strip);
  // Observers of set-up, and the two foreground ones while the screen is visible.
  std::vector<foundation::ObserverToken> lifecycleObservers_;
  std::vector<foundation::ObserverToken> foregroundObservers_;
  // The last forced stop that ran, in clock seconds: repeats of one burst are dropped.
  double lastForcedStop_ = -std::numeric_limits<double>::infinity();
  bool generatesOrientation_ = false;
  std::shared_ptr<const ui::Image> lastSavedImage_;
  // Each wipe's number: only the latest wipe's end clears the switch flags.
  unsigned wipeGeneration_ = 0;
};
