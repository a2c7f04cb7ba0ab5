#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <string>

#include "HorizonMainView.h"
#include "KUIScrollingLabel.h"
#include "ZTempAndZoom.h"
#include "classes/KCameraRenderControl/KRenderControlScreen.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessorDelegate.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/GLSurfaceLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class KCameraRenderControl;
class KFiltersPreview;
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
                                 public KOGLViewDelegate {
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
  std::shared_ptr<ui::View> m_KUserPreferenceView;
  std::shared_ptr<ui::View> m_KHDSelectView;
  std::shared_ptr<ui::ViewController> m_BeizerShowController;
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
  // Music.
  std::shared_ptr<KUIScrollingLabel> ui_labelMusicName;
  std::shared_ptr<KUIScrollingLabel> ui_labelMusicNameInSmartMode;
  std::shared_ptr<ui::ImageView> ui_imgviewMusicCover;
  std::shared_ptr<ui::ImageView> ui_imgviewMusicCoverInSmartMode;
  // Overlays.
  std::shared_ptr<ui::ImageView> ui_imgviewGrid;
  std::weak_ptr<ui::Label> ui_labelAEAF;

  // The views in the tree that show the two GL views' pictures; their layers carry the
  // previews' transforms.
  const std::shared_ptr<ui::GLSurfaceView>& mainPreviewLayerView() const { return mainPreviewHost_; }
  const std::shared_ptr<ui::GLSurfaceView>& secondPreviewLayerView() const { return secondPreviewHost_; }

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
  void showMusicTitleAnimation() override;
  void stopMusicTitleAnimation() override;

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

  // The REC sign's container is visible.
  bool isRecSignShown() const;
  // The pause glow is visible.
  bool isPauseGlowShown() const;
  // The library button's thumbnail.
  std::shared_ptr<const ui::Image> lastSavedImage() const;

 private:
  void startRecording();
  void stopRecording();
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
  std::shared_ptr<ui::GLSurfaceView> mainPreviewHost_;
  std::shared_ptr<ui::GLSurfaceView> secondPreviewHost_;
  // Observers of set-up, and the two foreground ones while the screen is visible.
  std::vector<foundation::ObserverToken> lifecycleObservers_;
  std::vector<foundation::ObserverToken> foregroundObservers_;
  // The last forced stop that ran, in clock seconds: repeats of one burst are dropped.
  double lastForcedStop_ = -std::numeric_limits<double>::infinity();
  bool generatesOrientation_ = false;
};
