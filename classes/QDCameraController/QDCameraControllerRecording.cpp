// The camera screen's side of a recording: the record and pause actions with the buttons'
// morphs, the REC sign, the pause glow, the music resume, the saved-movie feedback (the last
// frame flying into the library button and the counter on it), and the pause and stop it forces
// when the application leaves the foreground or the capture session stops.

#include <cmath>

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transform3D.h"

namespace {

using ui::Transform3D;

// Turns presses and forced events into recording calls and keeps the buttons, signs, music and
// movie counter in line with them. onRecord goes through startRecording and stopRecording,
// onPauseRecording pauses and resumes, and the two force methods act without a press.
// m_bAnimatingRecordorStop turns record and pause presses away while the buttons change places,
// and a selected pause button means paused. The REC sign, the glow and the music retry book their
// own next call on the main run loop, so ending one means cancelling that call too. Animation ends
// reach the screen through a weak pointer, and several check its state again, since a pause or
// stop may have come meanwhile.
constexpr double kMorphSeconds = 0.15;
constexpr double kStopButtonShrinkSeconds = 0.1;
constexpr double kPitchPanelSeconds = 0.5;
constexpr double kRecSignTurnSeconds = 0.15;
constexpr double kMusicRetrySeconds = 0.1;
constexpr double kBadgeGrowSeconds = 0.2;
constexpr double kBadgeSettleSeconds = 0.02;
constexpr double kLabelSwapSeconds = 0.25;
constexpr double kFlightDelaySeconds = 0.2;
constexpr double kFlightLiftSeconds = 0.1;
constexpr double kFlightShrinkSeconds = 0.25;
constexpr float kMinimumFreeMegabytes = 1.0f;
constexpr int kSecondBadgeFrom = 10;
constexpr const char* kLowStorageTitle = "Less than 1 MB storage available";
// Each name, together with the screen's pointer, is the key of a pending run-loop call. Scheduling
// and cancelling must use the same constant, or cancelPrevious finds nothing and the effect keeps
// repeating.
constexpr const char* kShowRecSignCall = "showRecSign";
constexpr const char* kShowPauseAnimationCall = "showPauseAnimation";
constexpr const char* kMusicRetryCall = "audioSessionStartPlaying";

// Phases kept for the whole run, whatever recording or screen: the REC sign's blink starts
// shown, the glow's first step fades in.
bool g_recSignHidesNext = false;
bool g_glowFadesInNext = true;

double now() { return foundation::Clock::current()->now(); }

// The saved-movie feedback shows over the toolbar it lands on.
void bringToFront(const std::shared_ptr<ui::View>& view) {
  if (const auto parent = view ? view->superview() : nullptr) parent->bringSubviewToFront(view.get());
}

float quarterTurn() { return static_cast<float>(M_PI / 2); }

// A tenth of the button's size, moved towards the pause button: where the stop button hides.
Transform3D stopButtonTucked() {
  return Transform3D::scale(Transform3D::makeTranslation(-20, 20, 0), 0.1f, 0.1f, 0.1f);
}

Transform3D uniformScale(float s) { return Transform3D::makeScale(s, s, s); }

void setImages(ui::Button& button, const char* background, const char* image) {
  button.setBackgroundImage(ui::Image::imageNamed(background), ui::ControlState::Normal);
  button.setImage(ui::Image::imageNamed(image), ui::ControlState::Normal);
}

// The picture that flies in and the library button it lands on: tablet, phone.
ui::Rect flightStart() { return foundation::Device::isTablet() ? ui::Rect{0, 0, 1024, 690} : ui::Rect{0, 0, 480, 270}; }
// These are fixed numbers, not the thumbnail's own frame, so a layout that moves the library
// button needs new ones here.
ui::Rect flightEnd() {
  return foundation::Device::isTablet() ? ui::Rect{900, 680, 45, 35} : ui::Rect{415, 285, 45, 35};
}

}  // namespace

bool QDCameraController::acceptAction(double seconds) {
  const double time = now();
  // Only an accepted press moves the stamp, so rapid tapping does not lock a button for good: with
  // seconds at 0.5, presses at 10.0, 10.3 and 10.6 are accepted, refused and accepted. The stamp
  // is shared, so a record press also holds off a pause press.
  if (time - m_dateLastAction < seconds) return false;
  m_dateLastAction = time;
  return true;
}

std::shared_ptr<ui::View> QDCameraController::pitchPanel() const {
  return ui_btHighPitch ? ui_btHighPitch->superview() : nullptr;
}

// ---- record ---------------------------------------------------------------------------------

void QDCameraController::onRecord() {
  if (m_bAnimatingRecordorStop || (ui_btSetting && ui_btSetting->isSelected())) return;
  if (!acceptAction()) return;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor) return;

  processor->setM_bCapturePicMode(false);
  // The ways out below that neither start nor stop a recording, the refused stop and the storage
  // alert, have to enable the button again themselves.
  ui_btRecord->setEnabled(false);
  if (processor->isRecording()) {
    m_bAnimatingRecordorStop = true;
    if (!stopRecording()) {
      // The recording ended by itself between the two looks (the writer failed, the disk ran
      // full): there is no stop to wait for, so the screen is left as before the press.
      m_bAnimatingRecordorStop = false;
      ui_btRecord->setEnabled(true);
    }
    // A focus locked by the user in a mode other than single auto focus stays.
    if (processor->focusMode() == 1 || !m_bAFLock) {
      processor->setFocusMode(2);
      m_bAFLock = false;
      showAEAFModeStatus();
    }
    return;
  }

  // Free space is counted in units of 1,000,000 bytes: 900,000 bytes give 0.9 and bring up the
  // alert, 1,000,000 give 1.0 and the recording starts. The animating flag stays set until the
  // alert is answered, so presses are turned away behind it.
  if (KNSVideoProcessor::getFreeDiskSpaceInBytes() / 1000000.0f < kMinimumFreeMegabytes) {
    m_bAnimatingRecordorStop = true;
    ui::AlertView::showAlert(kLowStorageTitle, "", std::string(kAlertButtonOK), {}, [weak = weakSelf()](int) {
      const auto screen = weak.lock();
      if (!screen) return;
      screen->ui_btRecord->setEnabled(true);
      screen->m_bAnimatingRecordorStop = false;
    });
    return;
  }

  m_bAnimatingRecordorStop = true;
  for (const auto& button :
       {ui_btSmart, ui_btAdvance, ui_btReview, ui_btReviewInSmartMode, ui_btSetting, ui_btSongs.lock(), ui_btRecord})
    if (button) button->setEnabled(false);
  const auto pause = ui_btRecordingPause.lock();
  if (pause) setImages(*pause, "bt_camera_record_circle1.png", "bt_camera_pause1.png");
  // stopRecSign leaves the sign's container transparent and enlarged. A resume undoes that in
  // showRecSign, but only while the pause icon is visible; after a recording that was stopped in a
  // pause, the next one relies on this reset.
  if (ui_imgviewRecSign && ui_imgviewRecSign->superview()) {
    const auto& signLayer = ui_imgviewRecSign->superview()->layer();
    signLayer->setOpacity(1);
    signLayer->setTransform(Transform3D::identity());
  }
  startRecording();
  // Mode 1 is set unless a lock is held in a mode other than 2. With m_bAFLock true and mode 0 the
  // mode stays; with it true and mode 2, or with it false, it becomes 1. If it is still 1 at the
  // stop press, the branch above sets 2 and drops the lock.
  if (!(processor->focusMode() != 2 && m_bAFLock)) processor->setFocusMode(1);
  ui::Application::shared().setIdleTimerDisabled(true);

  // The two buttons turn as one: pause goes from -90 degrees to 0 while record goes from 0 to 90,
  // each fading the opposite way. stopRecording plays the same turn with the roles exchanged.
  if (pause) {
    pause->setHidden(false);
    pause->setAlpha(0);
    pause->layer()->setTransform(Transform3D::makeRotation(-quarterTurn(), 0, 0, 1));
  }
  ui::View::animateWithDuration(
      kMorphSeconds,
      [this, pause] {
        ui_btRecord->setAlpha(0);
        ui_btRecord->layer()->setTransform(Transform3D::makeRotation(quarterTurn(), 0, 0, 1));
        if (pause) {
          pause->setAlpha(1);
          pause->layer()->setTransform(Transform3D::identity());
        }
      },
      [weak = weakSelf()](bool) {
        const auto screen = weak.lock();
        // A forced stop during the morph has put the buttons back already.
        if (!screen || !screen->m_bAnimatingRecordorStop) return;
        screen->ui_btRecord->setHidden(true);
        screen->m_bAnimatingRecordorStop = false;
      });
}

void QDCameraController::startRecording() {
  KNSVideoProcessor& processor = *m_KCameraRenderControl->m_videoProcessor;
  processor.enableAudioConnection(true);
  processor.startRecording();
  if (const auto panel = pitchPanel()) {
    panel->setAlpha(0);
    ui::View::animateWithDuration(kPitchPanelSeconds, [panel] { panel->setAlpha(1); });
  }
}

// Returns false and changes nothing when no recording is running, which onRecord uses to undo its
// own preparations. Otherwise the buttons return in two steps, 0.1 s for the stop button to shrink
// and 0.15 s for pause and record to swap. m_bAnimatingRecordorStop is cleared after the second,
// so record and pause presses are ignored for about 0.25 s.
bool QDCameraController::stopRecording() {
  KNSVideoProcessor& processor = *m_KCameraRenderControl->m_videoProcessor;
  if (!processor.isRecording()) return false;
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    music->stopPlaying();
    // The song goes back to its beginning for the next recording. The pause paths call
    // stopPlaying() alone and leave the position to the player.
    if (music->m_player()) music->m_player()->setCurrentTime(0);
  }
  processor.stopRecording();
  stopPauseAnimation();
  if (const auto panel = pitchPanel()) {
    ui::View::animateWithDuration(
        kPitchPanelSeconds, [panel] { panel->setAlpha(0); }, [panel](bool) { panel->setHidden(true); });
  }
  const auto pause = ui_btRecordingPause.lock();
  // A stop made during a pause finds the button selected. Left so, its first press in the next
  // recording would ask for a resume instead of a pause.
  if (pause) pause->setSelected(false);
  ui::Application::shared().setIdleTimerDisabled(false);

  const auto stop = ui_btRecordingStop.lock();
  ui::View::animateWithDuration(
      kStopButtonShrinkSeconds,
      [stop] {
        if (!stop) return;
        stop->layer()->setTransform(stopButtonTucked());
        stop->setAlpha(0.5f);
      },
      [weak = weakSelf(), stop, pause](bool) {
        const auto screen = weak.lock();
        if (!screen) return;
        if (stop) {
          // The shrink left the button half transparent, so the alpha is restored while it goes
          // out of sight. Its tucked transform can stay, because both pause paths set the
          // transform when they show the button.
          stop->setAlpha(1);
          stop->setHidden(true);
        }
        const auto& record = screen->ui_btRecord;
        record->setHidden(false);
        record->setAlpha(0);
        record->layer()->setTransform(Transform3D::makeRotation(-quarterTurn(), 0, 0, 1));
        ui::View::animateWithDuration(
            kMorphSeconds,
            [record, pause] {
              if (pause) {
                pause->setAlpha(0);
                pause->layer()->setTransform(Transform3D::makeRotation(quarterTurn(), 0, 0, 1));
              }
              record->setAlpha(1);
              record->layer()->setTransform(Transform3D::identity());
            },
            [weak, pause](bool) {
              const auto s = weak.lock();
              if (!s) return;
              s->m_bAnimatingRecordorStop = false;
              if (pause) pause->setHidden(true);
            });
      });
  return true;
}

// ---- pause and resume -------------------------------------------------------------------------

void QDCameraController::onPauseRecording(ui::Responder*) {
  if (!acceptAction()) return;
  if (m_bToggleFilters) return;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (!processor || !processor->isRecording() || m_bAnimatingRecordorStop) return;
  const auto pause = ui_btRecordingPause.lock();
  if (!pause) return;
  const bool pausing = !pause->isSelected();
  // A request the recording does not take (no frame written yet) leaves the look as it is.
  if (!processor->pauseRecording(pausing)) return;
  // The animation ends below and in showRecSign read this state to learn whether a new pause has
  // come in the meantime, so it is set before they start.
  pause->setSelected(pausing);

  const auto stop = ui_btRecordingStop.lock();
  if (pausing) {
    setImages(*pause, "bt_camera_record_circle2.png", "bt_camera_pause2.png");
    // The songs button follows the rule in onSongs: a song may be changed during a pause, and a
    // resume locks the button again.
    if (const auto songs = ui_btSongs.lock()) songs->setEnabled(true);
    stopPauseAnimation();
    stopRecSign();
    if (stop) {
      stop->setHidden(false);
      stop->setAlpha(1);
      stop->layer()->setTransform(stopButtonTucked());
      ui::View::animateWithDuration(kMorphSeconds, [stop] { stop->layer()->setTransform(Transform3D::identity()); });
    }
  } else {
    setImages(*pause, "bt_camera_record_circle1.png", "bt_camera_pause1.png");
    if (const auto songs = ui_btSongs.lock()) songs->setEnabled(false);
    showPauseAnimation();
    showRecSign();
    if (stop) {
      ui::View::animateWithDuration(
          kMorphSeconds,
          [stop] {
            stop->layer()->setTransform(stopButtonTucked());
            stop->setAlpha(0.5f);
          },
          [stop, weak = weakSelf()](bool) {
            const auto screen = weak.lock();
            const auto pauseNow = screen ? screen->ui_btRecordingPause.lock() : nullptr;
            // Paused again meanwhile: the stop button stays.
            if (pauseNow && pauseNow->isSelected()) return;
            stop->setHidden(true);
            stop->setAlpha(1);
          });
    }
  }

  if (const auto button = ui_btMusic.lock(); button && button->isSelected()) {
    if (pausing) {
      if (const auto& music = m_KCameraRenderControl->m_AudioSession) music->stopPlaying();
      if (ui_labelMusicName) ui_labelMusicName->stopTextAnimation();
    } else {
      audioSessionStartPlaying();
    }
  }
}

// Starts the song and its scrolling title, or, while a picked song is still being prepared, tries
// again every 0.1 s until songPrepared clears m_bChangingSongs. Cancelling before each booking
// keeps a single retry pending, however often this is called.
void QDCameraController::audioSessionStartPlaying() {
  foundation::RunLoop& loop = foundation::RunLoop::main();
  if (m_bChangingSongs) {
    loop.cancelPrevious(this, kMusicRetryCall);
    loop.after(
        kMusicRetrySeconds,
        [weak = weakSelf()] {
          if (const auto screen = weak.lock()) screen->audioSessionStartPlaying();
        },
        this, kMusicRetryCall);
    return;
  }
  loop.cancelPrevious(this, kMusicRetryCall);
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) music->startPlaying();
  if (ui_labelMusicName) ui_labelMusicName->showTextAnimation();
}

// ---- the REC sign -----------------------------------------------------------------------------

void QDCameraController::showRecSign() {
  if (!ui_imgviewRecSign) return;
  const auto container = ui_imgviewRecSign->superview();
  if (!container) return;
  container->setHidden(false);
  const auto icon = ui_imgviewPauseIcon.lock();
  if (icon && !icon->isHidden()) {
    // Back from a pause: the sign grows in where the pause icon fades away.
    container->layer()->setTransform(uniformScale(0.7f));
    container->layer()->setOpacity(0);
    ui::View::animateWithDuration(
        kRecSignTurnSeconds,
        [container, icon] {
          container->layer()->setOpacity(1);
          container->layer()->setTransform(Transform3D::identity());
          icon->layer()->setTransform(uniformScale(1.2f));
          icon->layer()->setOpacity(0);
        },
        [icon, weak = weakSelf()](bool) {
          // Paused again meanwhile: the icon stays.
          const auto screen = weak.lock();
          const auto pause = screen ? screen->ui_btRecordingPause.lock() : nullptr;
          if (pause && pause->isSelected()) return;
          icon->setHidden(true);
        });
  }
  // Each call draws one phase of the blink and books the next, so the image is shown, hidden,
  // shown and so on. Only the image blinks; its container stays visible, and isRecSignShown() asks
  // the container, so its answer holds through the dark phases. Cancelling first keeps a direct
  // call from starting a second chain beside the running one.
  ui_imgviewRecSign->setHidden(g_recSignHidesNext);
  g_recSignHidesNext = !g_recSignHidesNext;
  foundation::RunLoop& loop = foundation::RunLoop::main();
  loop.cancelPrevious(this, kShowRecSignCall);
  loop.after(
      kRecSignBlinkSeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->showRecSign();
      },
      this, kShowRecSignCall);
}

void QDCameraController::stopRecSign() {
  foundation::RunLoop::main().cancelPrevious(this, kShowRecSignCall);
  if (!ui_imgviewRecSign) return;
  const auto container = ui_imgviewRecSign->superview();
  // The container is hidden at once, so isRecSignShown() turns false before the animation runs.
  // What the animation does to it is only the state it is left in, opacity 0 and scale 1.2; the
  // visible part is the pause icon growing in.
  if (container) container->setHidden(true);
  const auto icon = ui_imgviewPauseIcon.lock();
  if (icon) {
    icon->setHidden(false);
    icon->layer()->setTransform(uniformScale(0.9f));
    icon->layer()->setOpacity(0);
  }
  ui::View::animateWithDuration(kRecSignTurnSeconds, [container, icon] {
    if (container) {
      container->layer()->setOpacity(0);
      container->layer()->setTransform(uniformScale(1.2f));
    }
    if (icon) {
      icon->layer()->setTransform(Transform3D::identity());
      icon->layer()->setOpacity(1);
    }
  });
}

// Takes away the REC sign and the pause icon together, without animation, for a recording that is
// over. stopRecSign instead exchanges the first for the second.
void QDCameraController::hideRecSign() {
  foundation::RunLoop::main().cancelPrevious(this, kShowRecSignCall);
  if (ui_imgviewRecSign && ui_imgviewRecSign->superview()) ui_imgviewRecSign->superview()->setHidden(true);
  if (const auto icon = ui_imgviewPauseIcon.lock()) icon->setHidden(true);
  // A recording that ended by itself (a writer failure) had no stop press to end the glow.
  stopPauseAnimation();
}

bool QDCameraController::isRecSignShown() const {
  return ui_imgviewRecSign && ui_imgviewRecSign->superview() && !ui_imgviewRecSign->superview()->isHidden();
}

// ---- the pause glow ---------------------------------------------------------------------------

void QDCameraController::showPauseAnimation() {
  const auto glow = ui_imgviewPauseGloom.lock();
  if (!glow) return;
  glow->setHidden(false);
  // One call is half a pulse: alpha runs from 0 to 1, on the next call from 1 to 0.
  // stopPauseAnimation does not reset the phase, so a restarted glow may open with the fade-out;
  // that is why the starting alpha is set on every call.
  const bool fadeIn = g_glowFadesInNext;
  glow->setAlpha(fadeIn ? 0 : 1);
  ui::View::animateWithDuration(kPauseGlowSeconds, [glow, fadeIn] { glow->setAlpha(fadeIn ? 1 : 0); });
  g_glowFadesInNext = !g_glowFadesInNext;
  foundation::RunLoop& loop = foundation::RunLoop::main();
  loop.cancelPrevious(this, kShowPauseAnimationCall);
  loop.after(
      kPauseGlowSeconds,
      [weak = weakSelf()] {
        if (const auto screen = weak.lock()) screen->showPauseAnimation();
      },
      this, kShowPauseAnimationCall);
}

void QDCameraController::stopPauseAnimation() {
  // Cancelled before hiding, since a pending call would bring the glow back.
  foundation::RunLoop::main().cancelPrevious(this, kShowPauseAnimationCall);
  if (const auto glow = ui_imgviewPauseGloom.lock()) {
    glow->setAlpha(0);
    glow->setHidden(true);
  }
}

bool QDCameraController::isPauseGlowShown() const {
  const auto glow = ui_imgviewPauseGloom.lock();
  return glow && !glow->isHidden();
}

// ---- saved-movie feedback ---------------------------------------------------------------------

void QDCameraController::popQuickSavedMovieNum() {
  // Counts a movie that gets no flying picture. showRecordingSavedAnimation counts its own, so a
  // movie sent through both would be counted twice.
  ++m_iCapNum;
  counterPop();
}

void QDCameraController::counterPop() {
  const auto badge = ui_imgviewCapNum.lock();
  const auto badgeContainer = badge ? badge->superview() : nullptr;
  const auto second = ui_labelCapNum2.lock();
  if (!badge || !badgeContainer || !ui_labelCapNum || !second) return;
  const int n = m_iCapNum;
  bringToFront(badgeContainer);
  badgeContainer->setHidden(false);
  badge->setImage(ui::Image::imageNamed(n < kSecondBadgeFrom ? "icon_camera_cap_num.png" : "icon_camera_cap_num2.png"));
  // The first movie has no earlier number to replace, so the badge itself moves: it grows from a
  // tenth of its size to 1.2 in 0.2 s and settles at full size in 0.02 s.
  if (n <= 1) {
    ui_labelCapNum->setText(foundation::stringWithFormat("%d", n));
    ui_labelCapNum->setHidden(false);
    second->setHidden(true);
    badgeContainer->layer()->setTransform(Transform3D::translate(uniformScale(0.1f), -10, 10, 0));
    ui::View::animateWithDuration(
        kBadgeGrowSeconds, [badgeContainer] { badgeContainer->layer()->setTransform(uniformScale(1.2f)); },
        [badgeContainer](bool) {
          ui::View::animateWithDuration(kBadgeSettleSeconds, [badgeContainer] {
            badgeContainer->layer()->setTransform(Transform3D::identity());
          });
        });
    return;
  }
  // The two labels take turns: the odd counts come in on the first one.
  const std::shared_ptr<ui::Label> incoming = n % 2 == 1 ? ui_labelCapNum : second;
  // The count 2 comes in on the second label while the first leaves showing 1; 3 comes in on the
  // first while the second leaves showing 2. The outgoing text is written again because the count
  // can rise without its number having been drawn.
  const std::shared_ptr<ui::Label> outgoing = n % 2 == 1 ? second : ui_labelCapNum;
  incoming->setText(foundation::stringWithFormat("%d", n));
  outgoing->setText(foundation::stringWithFormat("%d", n - 1));
  incoming->layer()->setTransform(uniformScale(0.2f));
  incoming->layer()->setOpacity(0);
  incoming->setHidden(false);
  ui::View::animateWithDuration(
      kLabelSwapSeconds,
      [incoming, outgoing] {
        outgoing->layer()->setTransform(uniformScale(1.4f));
        outgoing->layer()->setOpacity(0);
        incoming->layer()->setTransform(Transform3D::identity());
        incoming->layer()->setOpacity(1);
      },
      [outgoing](bool) {
        // Opacity and scale are restored once the label is hidden, because the branch for the
        // first movie shows ui_labelCapNum without setting either.
        outgoing->setHidden(true);
        outgoing->layer()->setOpacity(1);
        outgoing->layer()->setTransform(Transform3D::identity());
      });
}

void QDCameraController::showRecordingSavedAnimation(std::shared_ptr<const ui::Image> image) {
  const auto thumb = ui_imgviewLastFrameThumb.lock();
  // A null image is neither counted nor flown, and if no last frame can be read either, the
  // button's picture is cleared.
  if (!image) {
    // No flight: the library button shows the last movie's last frame as the file keeps it.
    if (!thumb) return;
    const auto lastFrame = KNSVideoProcessor::getTheLastFrameOfLastCapturedVideo();
    thumb->setImage(lastFrame ? ui::Image::fromGL(*lastFrame) : nullptr);
    thumb->layer()->setCornerRadius(4);
    thumb->layer()->setMasksToBounds(true);
    return;
  }
  // The movie is counted at take-off, but the badge changes on landing, 0.2 + 0.1 + 0.25 = 0.55 s
  // later. counterPop reads the count at that moment, so a movie counted during the flight is
  // already included.
  ++m_iCapNum;
  lastSavedImage_ = image;
  const auto picture = ui_imgviewLastFrame.lock();
  if (!picture) {
    if (thumb) thumb->setImage(std::move(image));
    counterPop();
    return;
  }
  const bool reversed = m_bReversedOrientation;
  if (thumb) bringToFront(thumb);
  bringToFront(picture);
  picture->setHidden(false);
  picture->setImage(image);
  // The previous flight left its lifted transform and its small end frame on the picture, so both
  // are set anew. Scaling by -1 on both axes is a half turn, which the lift below repeats to keep
  // the picture upright for a reversed screen.
  picture->layer()->setTransform(reversed ? Transform3D::makeScale(-1, -1, 1) : Transform3D::identity());
  picture->setFrame(flightStart());
  ui::View::animateWithDuration(
      kFlightLiftSeconds, kFlightDelaySeconds, 0,
      [picture, reversed] {
        Transform3D lifted = Transform3D::translate(uniformScale(0.7f), 0, -50, 0);
        if (reversed) lifted = Transform3D::scale(lifted, -1, -1, 1);
        picture->layer()->setTransform(lifted);
      },
      [picture, image, weak = weakSelf()](bool) {
        ui::View::animateWithDuration(
            kFlightShrinkSeconds, [picture] { picture->layer()->setFrame(flightEnd()); },
            [picture, image, weak](bool) {
              const auto screen = weak.lock();
              if (!screen) return;
              picture->setHidden(true);
              if (const auto t = screen->ui_imgviewLastFrameThumb.lock()) t->setImage(image);
              screen->counterPop();
            });
      });
}

// ---- forced pause and stop ----------------------------------------------------------------

void QDCameraController::forcePausingRecording() {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  const auto pause = ui_btRecordingPause.lock();
  // A missing pause button counts as not paused. The music button keeps its selection although the
  // song stops, so the next resume through onPauseRecording starts the music again.
  if (processor && processor->isRecording() && !(pause && pause->isSelected())) {
    processor->pauseRecording();
    if (pause) pause->setSelected(true);
    if (const auto& music = m_KCameraRenderControl->m_AudioSession) music->stopPlaying();
    if (ui_labelMusicName) ui_labelMusicName->stopTextAnimation();
    stopRecSign();
    stopPauseAnimation();
    if (const auto songs = ui_btSongs.lock()) songs->setEnabled(true);
    if (const auto stop = ui_btRecordingStop.lock()) {
      stop->setHidden(false);
      stop->layer()->setTransform(ui::Transform3D::identity());
    }
  }
  checkTorchBt();
}

void QDCameraController::forceStoppingRecording() {
  if (!m_KCameraRenderControl) return;
  // No GL work while the application leaves the foreground, whatever follows.
  m_KCameraRenderControl->m_bStopGPUProcess = true;
  // Several of the observed notifications come together: only the first of a burst acts. The
  // burst is told by the forced stops' own stamp, not the user's, so a stop right after a
  // record or pause press still finishes the movie.
  const double time = now();
  if (time - lastForcedStop_ < kActionDebounceSeconds) return;
  lastForcedStop_ = time;
  // The forced stop counts as an action too, so acceptAction turns away a record or pause press
  // that follows within its interval.
  m_dateLastAction = time;
  if (m_bStoppingSession) return;
  // Turns away a second entry until this one is done. A new early return between here and the
  // reset at the end would block later forced stops.
  m_bStoppingSession = true;

  stopPauseAnimation();
  if (const auto& music = m_KCameraRenderControl->m_AudioSession) {
    music->stopPlaying();
    if (music->m_player()) music->m_player()->setCurrentTime(0);
  }
  KNSVideoProcessor* processor = m_KCameraRenderControl->m_videoProcessor.get();
  const std::shared_ptr<KOGLRender>& render = m_KCameraRenderControl->m_render;
  if (processor && processor->isRecording() && render && !render->m_backForWindow) {
    // No last-frame snapshot for this stop: the counter pops at once instead.
    render->m_backForWindow = true;
    popQuickSavedMovieNum();
  }
  if (processor) processor->stopRecording();

  if (const auto panel = pitchPanel()) {
    panel->setAlpha(0);
    panel->setHidden(true);
  }
  const auto pause = ui_btRecordingPause.lock();
  if (pause) pause->setSelected(false);
  ui::Application::shared().setIdleTimerDisabled(false);
  if (const auto stop = ui_btRecordingStop.lock()) stop->setHidden(true);
  if (ui_btRecord) {
    ui_btRecord->setHidden(false);
    ui_btRecord->setAlpha(1);
    const bool stripOpen =
        (ui_btDIY && ui_btDIY->isSelected()) || (ui_btToggleFilters && ui_btToggleFilters->isSelected());
    if (!stripOpen && processor && processor->isRecording())
      ui_btRecord->layer()->setTransform(ui::Transform3D::identity());
  }
  if (pause) pause->setHidden(true);
  // Also tells the end of onRecord's morph that the buttons are already back; with the flag still
  // set it would hide the record button that was just shown.
  m_bAnimatingRecordorStop = false;

  // The flag is cleared on the processing queue, in turn with the work already waiting there, and
  // sync() holds this method until that is done. The queue is serial, so this method must not run
  // on it: it would wait for itself.
  if (processor && render) processor->m_videoProcessingQueue().sync([&render] { render->m_bGetScreenSnap = false; });
  checkTorchBt();
  m_bStoppingSession = false;
}
