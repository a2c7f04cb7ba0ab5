#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KUIScrollingLabel.h"
#include "ZTempAndZoom.h"
#include "classes/KCameraRenderControl/KRenderControlScreen.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class KCameraRenderControl;
class KFiltersPreview;

// The camera screen: the application's one working screen, which owns the render control and
// the two preview GL views. What is here so far is what the render control reads of it and
// calls on it (KRenderControlScreen, which holds the views, the outlets and the flags it shares
// with the render control), and the record action. The outlets are made in code at the idiom's
// screen size, without their pictures and titles (the screen's interface file brings those
// later); the operations that belong to the screen's own look (the REC sign, the pause glow,
// the saved-movie flight, the tool buttons' reset, the tablet's turn) only note their state so
// far, and each call is noted in standInCalls() in order.
class QDCameraController final : public KRenderControlScreen {
 public:
  // One noted call of a stand-in operation.
  struct StandInCall {
    std::string name;  // the operation's name, e.g. "showRecSign"
    bool onMainThread = false;
  };

  // Builds the outlets at the idiom's screen size (tablet 1024x768, phone 480x320 points).
  QDCameraController();
  ~QDCameraController() override;

  // Made when the screen builds its views, kept for the screen's life.
  std::shared_ptr<KCameraRenderControl> m_KCameraRenderControl;

  // ---- what the frame road reads (any thread) ----

  // The picker strip while it exists (null otherwise).
  std::shared_ptr<KFiltersPreview> m_KFiltersPreview() const { return m_KFiltersPreview_.load(); }
  void setM_KFiltersPreview(std::shared_ptr<KFiltersPreview> strip) { m_KFiltersPreview_.store(std::move(strip)); }
  std::shared_ptr<KPreviewStrip> previewStrip() const override;

  // ---- outlets and state of the screen's own (main thread) ----

  // Holds every control.
  std::shared_ptr<ui::View> ui_viewCommonCon;
  std::shared_ptr<KUIScrollingLabel> ui_labelMusicName;
  // The zoom dial while a recording shows it (made by addZoomView, dropped by removeZoomView).
  std::shared_ptr<ZTempAndZoom> m_ZTempAndZoom;
  // True while a recording start or stop is under way; the record action is ignored then.
  bool m_bAnimatingRecordorStop = false;
  // Movies saved since the library was last closed.
  int m_iCapNum = 0;

  // ---- operations the render control calls (main thread) ----

  // The record action: starts a recording, or stops the running one. Ignored while a start or
  // stop is under way, while the settings button is selected, and within 0.5 s of the last
  // accepted action. A start is refused with the alert "Less than 1 MB storage available" when
  // less than 1,000,000 bytes are free.
  void onRecord() override;
  void showRecSign() override;
  void hideRecSign() override;
  bool isRecSignShown() const { return recSignShown_; }
  void showPauseAnimation() override;
  bool isPauseGlowShown() const { return pauseGlowShown_; }
  // Counts the movie and keeps the picture as the library button's thumbnail.
  void showRecordingSavedAnimation(std::shared_ptr<const ui::Image> image) override;
  const std::shared_ptr<const ui::Image>& lastSavedImage() const { return lastSavedImage_; }
  void resetFuncBt() override;
  void animateOrientationRotate() override;
  void addZoomView() override;
  void removeZoomView() override;
  std::shared_ptr<ui::View> zoomDialView() const override;
  void showMusicTitleAnimation() override;
  void stopMusicTitleAnimation() override;

  // The stand-in operations called so far, oldest first.
  const std::vector<StandInCall>& standInCalls() const { return standInCalls_; }
  // How often the named operation was called.
  int standInCallCount(const std::string& name) const;

 private:
  void note(const char* name);
  void startRecording();
  void stopRecording();

  std::atomic<std::shared_ptr<KFiltersPreview>> m_KFiltersPreview_;

  // Main thread.
  double m_dateLastAction_ = -std::numeric_limits<double>::infinity();  // clock seconds
  bool recSignShown_ = false;
  bool pauseGlowShown_ = false;
  std::shared_ptr<const ui::Image> lastSavedImage_;
  std::vector<StandInCall> standInCalls_;
};
