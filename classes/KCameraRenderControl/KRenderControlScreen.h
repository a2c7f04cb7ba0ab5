#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KOGLView;

// The picker strip as the frame road meets it: which strip it is, and the per-frame call that
// draws its cells' previews from the camera texture. The camera screen's strip implements it.
class KPreviewStrip {
 public:
  virtual ~KPreviewStrip() = default;

  // True for the filter strip, false for the mode strip. Read by every frame on "Video
  // Processing Queue".
  virtual bool isFilterStrip() const = 0;

  // Draws one preview per visible cell from `rawTexture`, the camera frame's texture, on
  // "Video Processing Queue" with the main context current. The render control has set the
  // renderer up for previews; the strip may change the parameter control's Filter and Mode
  // indexes while it draws (the render control applies its own again afterwards).
  // `outputTexture` is not used; callers pass 0.
  virtual void processWithRawTex(GLuint rawTexture, GLuint outputTexture) = 0;
};

// The camera screen as the render control meets it: the views and the strip the frame road
// draws into, and the outlets and operations of the recording look and the last-frame
// snapshot. The camera screen implements it and sets itself as the render control's
// back-pointer; the render control knows the screen only through this.
//
// Threads. The views, the strip and m_bShowFilters are read by the frame road on "Video
// Processing Queue": each is swapped and read as a whole (a frame sees the old or the new one,
// never half). Everything else belongs to the main thread.
class KRenderControlScreen {
 public:
  virtual ~KRenderControlScreen() = default;
  KRenderControlScreen(const KRenderControlScreen&) = delete;
  KRenderControlScreen& operator=(const KRenderControlScreen&) = delete;

  // ---- what the frame road reads (any thread) ----

  // The live preview.
  std::shared_ptr<KOGLView> m_KOGLViewMain() const { return m_KOGLViewMain_.load(); }
  void setM_KOGLViewMain(std::shared_ptr<KOGLView> view) { m_KOGLViewMain_.store(std::move(view)); }
  // The second preview, which holds the previous filter's or mode's picture during a switch.
  std::shared_ptr<KOGLView> ui_KOGLViewMain2() const { return ui_KOGLViewMain2_.load(); }
  void setUi_KOGLViewMain2(std::shared_ptr<KOGLView> view) { ui_KOGLViewMain2_.store(std::move(view)); }
  // The picker strip while it exists (null otherwise).
  virtual std::shared_ptr<KPreviewStrip> previewStrip() const = 0;
  // True while the picker strip is on screen; every frame then also draws the strip's cells.
  std::atomic<bool> m_bShowFilters{false};

  // ---- outlets of the recording look (main thread) ----

  // The record button: selected while recording.
  std::shared_ptr<ui::Button> ui_btRecord;
  // The time display: the elapsed time, the seconds label and their background.
  std::shared_ptr<ui::Label> ui_labelTime;
  std::shared_ptr<ui::Label> ui_labelTimeSecond;
  std::shared_ptr<ui::ImageView> ui_timeImage;
  std::shared_ptr<ui::Button> ui_btCamToggle;
  std::shared_ptr<ui::Button> ui_btFlashToggle;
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
  // True while a song picked by the user is being prepared.
  bool m_bChangingSongs = false;

  // ---- outlets the screen holds weakly (main thread; null once the button has gone) ----

  // The music button: selected while background music is on.
  virtual std::shared_ptr<ui::Button> musicButton() const = 0;
  // The songs button, which the recording disables.
  virtual std::shared_ptr<ui::Button> songsButton() const = 0;

  // ---- what the screen does for the render control (main thread) ----

  // The record action: starts a recording, or stops the running one.
  virtual void onRecord() = 0;
  // The REC sign, shown while a recording runs.
  virtual void showRecSign() = 0;
  virtual void hideRecSign() = 0;
  // The pause glow of a running recording.
  virtual void showPauseAnimation() = 0;
  // The last frame of a saved movie, flying into the library button.
  virtual void showRecordingSavedAnimation(std::shared_ptr<const ui::Image> image) = 0;
  // Puts the tool buttons back after a recording.
  virtual void resetFuncBt() = 0;
  // The tablet's turn of the controls to the device's orientation.
  virtual void animateOrientationRotate() = 0;
  // Makes the zoom dial and puts its view into the controls, and takes it away again.
  virtual void addZoomView() = 0;
  virtual void removeZoomView() = 0;
  // The zoom dial's view while the dial is shown (null otherwise).
  virtual std::shared_ptr<ui::View> zoomDialView() const = 0;
  // The scroll of the song title (ui_labelMusicName) while the music plays with a recording.
  virtual void showMusicTitleAnimation() = 0;
  virtual void stopMusicTitleAnimation() = 0;

 protected:
  KRenderControlScreen() = default;

 private:
  std::atomic<std::shared_ptr<KOGLView>> m_KOGLViewMain_;
  std::atomic<std::shared_ptr<KOGLView>> ui_KOGLViewMain2_;
};
