#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KUIScrollingLabel.h"
#include "ZTempAndZoom.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KCameraRenderControl;
class KFiltersPreview;
class KOGLView;

// The camera screen: the application's one working screen, which owns the render control and
// the two preview GL views. What is here so far is what the render control reads of it and
// calls on it: the views of the frame road, and the outlets and operations of the recording
// look. The outlets are made in code at the idiom's screen size, without their pictures and
// titles (the screen's interface file brings those later); the operations that belong
// to the screen's own look (the REC sign, the pause glow, the saved-movie flight, the tool
// buttons' reset, the tablet's turn) only note their state so far, and each call is noted in
// standInCalls() in order.
//
// Threads. The outlets and operations belong to the main thread. The frame road reads the two
// views, the picker strip and m_bShowFilters on "Video Processing Queue"; each of those is
// therefore swapped and read as a whole (a frame sees the old or the new one, never half).
class QDCameraController {
 public:
  // One noted call of a stand-in operation.
  struct StandInCall {
    std::string name;  // the operation's name, e.g. "showRecSign"
    bool onMainThread = false;
  };

  // Builds the outlets at the idiom's screen size (tablet 1024x768, phone 480x320 points).
  QDCameraController();
  ~QDCameraController();
  QDCameraController(const QDCameraController&) = delete;
  QDCameraController& operator=(const QDCameraController&) = delete;

  // Made when the screen builds its views, kept for the screen's life.
  std::shared_ptr<KCameraRenderControl> m_KCameraRenderControl;

  // ---- what the frame road reads (any thread) ----

  // The live preview.
  std::shared_ptr<KOGLView> m_KOGLViewMain() const { return m_KOGLViewMain_.load(); }
  void setM_KOGLViewMain(std::shared_ptr<KOGLView> view) { m_KOGLViewMain_.store(std::move(view)); }
  // The second preview, which holds the previous filter's or mode's picture during a switch.
  std::shared_ptr<KOGLView> ui_KOGLViewMain2() const { return ui_KOGLViewMain2_.load(); }
  void setUi_KOGLViewMain2(std::shared_ptr<KOGLView> view) { ui_KOGLViewMain2_.store(std::move(view)); }

  // The picker strip while it exists (null otherwise).
  std::shared_ptr<KFiltersPreview> m_KFiltersPreview() const { return m_KFiltersPreview_.load(); }
  void setM_KFiltersPreview(std::shared_ptr<KFiltersPreview> strip) { m_KFiltersPreview_.store(std::move(strip)); }
  // True while the picker strip is on screen; every frame then also draws the strip's cells.
  std::atomic<bool> m_bShowFilters{false};

  // ---- outlets of the recording look (main thread) ----

  // Holds every control below.
  std::shared_ptr<ui::View> ui_viewCommonCon;
  // The record button: selected while recording.
  std::shared_ptr<ui::Button> ui_btRecord;
  // The time display: the elapsed time, the seconds label and their background.
  std::shared_ptr<ui::Label> ui_labelTime;
  std::shared_ptr<ui::Label> ui_labelTimeSecond;
  std::shared_ptr<ui::ImageView> ui_timeImage;
  std::shared_ptr<ui::Button> ui_btCamToggle;
  std::shared_ptr<ui::Button> ui_btFlashToggle;
  // Selected while background music is on.
  std::shared_ptr<ui::Button> ui_btMusic;
  std::shared_ptr<KUIScrollingLabel> ui_labelMusicName;
  // The toolbar panel.
  std::shared_ptr<ui::View> ui_viewTransitionPanel;
  // The switch container: the view that holds ui_KOGLViewMain2 on screen.
  std::shared_ptr<ui::View> ui_viewSwitchContainer;
  // The framing block shown while recording.
  std::shared_ptr<ui::ImageView> ui_imgviewBlock;
  // The toolbar buttons the recording disables.
  std::shared_ptr<ui::Button> ui_btSmart;
  std::shared_ptr<ui::Button> ui_btAdvance;
  std::shared_ptr<ui::Button> ui_btReview;
  std::shared_ptr<ui::Button> ui_btReviewInSmartMode;
  std::shared_ptr<ui::Button> ui_btSetting;
  std::shared_ptr<ui::Button> ui_btSongs;

  // The zoom dial while a recording shows it (made by addZoomView, dropped by removeZoomView).
  std::shared_ptr<ZTempAndZoom> m_ZTempAndZoom;
  // True while a song picked by the user is being prepared.
  bool m_bChangingSongs = false;
  // True while a recording start or stop is under way; the record action is ignored then.
  bool m_bAnimatingRecordorStop = false;
  // Movies saved since the library was last closed.
  int m_iCapNum = 0;

  // ---- operations the render control calls (main thread) ----

  // The record action: starts a recording, or stops the running one. Ignored while a start or
  // stop is under way, while the settings button is selected, and within 0.5 s of the last
  // accepted action. A start is refused with the alert "Less than 1 MB storage available" when
  // less than 1,000,000 bytes are free.
  void onRecord();
  // The REC sign, shown while a recording runs.
  void showRecSign();
  void hideRecSign();
  bool isRecSignShown() const { return recSignShown_; }
  // The pause glow of a running recording.
  void showPauseAnimation();
  bool isPauseGlowShown() const { return pauseGlowShown_; }
  // The last frame of a saved movie, flying into the library button: counts the movie and keeps
  // the picture as the button's thumbnail.
  void showRecordingSavedAnimation(std::shared_ptr<const ui::Image> image);
  const std::shared_ptr<const ui::Image>& lastSavedImage() const { return lastSavedImage_; }
  // Puts the tool buttons back after a recording.
  void resetFuncBt();
  // The tablet's turn of the controls to the device's orientation.
  void animateOrientationRotate();
  // Makes the zoom dial and puts its view into the controls, and takes it away again.
  void addZoomView();
  void removeZoomView();

  // The stand-in operations called so far, oldest first.
  const std::vector<StandInCall>& standInCalls() const { return standInCalls_; }
  // How often the named operation was called.
  int standInCallCount(const std::string& name) const;

 private:
  void note(const char* name);
  void startRecording();
  void stopRecording();

  std::atomic<std::shared_ptr<KOGLView>> m_KOGLViewMain_;
  std::atomic<std::shared_ptr<KOGLView>> ui_KOGLViewMain2_;
  std::atomic<std::shared_ptr<KFiltersPreview>> m_KFiltersPreview_;

  // Main thread.
  double m_dateLastAction_ = -std::numeric_limits<double>::infinity();  // clock seconds
  bool recSignShown_ = false;
  bool pauseGlowShown_ = false;
  std::shared_ptr<const ui::Image> lastSavedImage_;
  std::vector<StandInCall> standInCalls_;
};
