#pragma once

#include <memory>
#include <string>

class KRenderControlScreen;

// The recording look: what the camera screen shows of a recording as the movie writer's
// callbacks arrive (record button, time display, REC sign, pause glow) and the animations that
// bring the framing block and the zoom dial in at a start and take them away at a stop. The
// render control calls these from its recording callbacks, on the main thread.
namespace recordinglook {

// The render control's side of the look: where the animations find the screen at each stage,
// and what changes on the render side as stages end.
class Owner {
 public:
  // The camera screen now; null once it has gone, which ends an animation under way.
  virtual KRenderControlScreen* recordingLookScreen() const = 0;
  // The start has folded the switch container away: the previous picture is drawn no more.
  virtual void recordingLookFoldedSwitch() = 0;
  // The start has brought the zoom dial in: the application is in front again.
  virtual void recordingLookShowedDial() = 0;
  // The stop has taken the zoom dial away, and the zoom goes with it.
  virtual void recordingLookHidDial() = 0;

 protected:
  ~Owner() = default;
};

// The elapsed-time text "HH:MM:SS" of whole seconds: each part with a leading 0 below 10, so
// the hours take as many digits as they need (360000 s gives "100:00:00"). Not-a-number and
// negative seconds read as 0.
std::string elapsedTimeText(float seconds);

// A start or a stop is on its way: the record button is disabled until it is over.
void showBusy(KRenderControlScreen& screen);
// The recording has started: the record button enabled and selected, the time display shown,
// the camera toggle hidden, the REC sign and the pause glow on.
void showRecording(KRenderControlScreen& screen);
// The start animation, each stage started from the end of the one before: the switch container
// folds away (0.35 s), the framing block comes in and the flash button moves aside (0.15 s),
// the zoom dial slides in (0.15 s).
void runStartAnimation(const std::weak_ptr<Owner>& owner);
void showElapsedTime(KRenderControlScreen& screen, const std::string& text);
// The recording has stopped: the time display hidden, the REC sign off.
void hideRecording(KRenderControlScreen& screen);
// Then the tool buttons are reset, the controls turned, and the stop animation runs: the zoom
// dial and the framing block go and the flash button comes back (0.15 s), the toolbar panel
// comes back (0.3 s) and the controls are put at rest.
void takeDown(const std::weak_ptr<Owner>& owner);
// The controls as a recording leaves them: the record button enabled and not selected, the
// toolbar enabled.
void putControlsAtRest(KRenderControlScreen& screen);

}  // namespace recordinglook
