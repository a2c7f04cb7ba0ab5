/*
 * Moves the camera screen's controls into and out of their recording state, partly at once and
 * partly through chained animations. A start runs foldSwitchAway(), bringBlockIn() and
 * slideDialIn(); a stop runs takeDialAndBlockAway(), givePanelBack() and putControlsAtRest(). The
 * completion of one stage starts the next, carrying a weak reference to the owner and asking it
 * for the screen again. If either has gone, the chain ends there and its later steps do not run.
 */
#include "KRecordingLook.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "KRenderControlScreen.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Transform3D.h"

namespace recordinglook {
namespace {

// The look's animation, stage by stage: durations, then the sizes of the tablet and of the
// phone.
constexpr double kStartSlideSeconds = 0.35;
constexpr double kStartBlockSeconds = 0.15;
constexpr double kStartDialSeconds = 0.15;
constexpr double kStopSlideSeconds = 0.15;
constexpr double kStopPanelSeconds = 0.3;
// The block starts enlarged and transparent, so it shrinks into place as it appears and grows
// again as it fades.
constexpr float kBlockStartScale = 1.2f;

struct LookSizes {
  ui::Point panelPosition;  // the toolbar panel's bottom centre
  ui::Rect foldedSwitch;    // the switch container folded away at a start
  float flashShift;         // the flash button moves right by this while recording
  float dialStartShift;     // the zoom dial slides in from this far right
  float dialStopShift;      // and out to this far
  float flashRestX;         // the flash button's place when not recording
};

// Both sets are static, so the returned reference stays valid across animation stages.
const LookSizes& lookSizes() {
  static const LookSizes tablet{{512, 768}, {1024, 0, 0, 768}, 60, 200, 100, 34};
  static const LookSizes phone{{240, 320}, {480, 0, 0, 320}, 40, 50, 50, 0};
  return foundation::Device::isTablet() ? tablet : phone;
}
// At a stop the switch container folds to this frame on both idioms.
constexpr ui::Rect kStopFoldedSwitch{480, 0, 0, 320};

using Completion = std::function<void(bool)>;

// A stage's end: `fn` with the owner, while there is one.
Completion whenOwned(std::weak_ptr<Owner> owner, std::function<void(Owner&)> fn) {
  // The weak reference keeps a pending animation from prolonging the owner's life; the lock holds
  // the owner just while fn runs. The finished flag is ignored, so an interrupted stage still
  // leads to the next.
  return [owner = std::move(owner), fn = std::move(fn)](bool) {
    if (auto held = owner.lock()) fn(*held);
  };
}

// A stage's end that needs the screen: found afresh, so a screen gone meanwhile ends the chain.
Completion whenShown(std::weak_ptr<Owner> owner, std::function<void(Owner&, KRenderControlScreen&)> fn) {
  return whenOwned(std::move(owner), [fn = std::move(fn)](Owner& held) {
    if (KRenderControlScreen* screen = held.recordingLookScreen()) fn(held, *screen);
  });
}

// Called outside an animation this sets the state to start from; called inside one it is the state
// to move towards. setShown() is its counterpart.
void setFaded(ui::View& view, const ui::Transform3D& transform) {
  view.layer()->setTransform(transform);
  view.layer()->setOpacity(0.0f);
}

void setShown(ui::View& view) {
  view.layer()->setTransform(ui::Transform3D::identity());
  view.layer()->setOpacity(1.0f);
}

ui::Transform3D blockScale() {
  return ui::Transform3D::makeScale(kBlockStartScale, kBlockStartScale, kBlockStartScale);
}

// ---- the start: three stages ----

void slideDialIn(const std::weak_ptr<Owner>& owner, KRenderControlScreen& screen) {
  // The dial must already be faded and shifted, which bringBlockIn() does in its completion. This
  // completion needs no screen, so the owner is told even when the screen or dial has gone.
  ui::View::animateWithDuration(
      kStartDialSeconds,
      [s = &screen] {
        if (const auto dial = s->zoomDialView()) setShown(*dial);
      },
      whenOwned(owner, [](Owner& held) { held.recordingLookShowedDial(); }));
}

void bringBlockIn(const std::weak_ptr<Owner>& owner, KRenderControlScreen& screen) {
  ui::View::animateWithDuration(
      kStartBlockSeconds,
      [s = &screen] {
        setShown(*s->ui_imgviewBlock);
        ui::Rect flash = s->ui_btFlashToggle->frame();
        // The shift is relative to the present place: from rest, 34 becomes 94 on the tablet and 0
        // becomes 40 on the phone.
        flash.origin.x += lookSizes().flashShift;
        s->ui_btFlashToggle->setFrame(flash);
      },
      whenShown(owner, [owner](Owner&, KRenderControlScreen& s) {
        s.addZoomView();
        // Looked up after addZoomView(), then placed transparent to the right without animation,
        // so that slideDialIn() has a distance to cover.
        if (const auto dial = s.zoomDialView())
          setFaded(*dial, ui::Transform3D::makeTranslation(lookSizes().dialStartShift, 0, 0));
        slideDialIn(owner, s);
      }));
}

void foldSwitchAway(const std::weak_ptr<Owner>& owner, KRenderControlScreen& screen) {
  const LookSizes& sizes = lookSizes();
  const auto& panel = screen.ui_viewTransitionPanel->layer();
  // The anchor and the position change together: the position says where the anchor point lies, so
  // changing one alone would displace the panel.
  panel->setAnchorPoint({0.5f, 1.0f});
  panel->setPosition(sizes.panelPosition);
  ui::View::animateWithDuration(
      kStartSlideSeconds, [s = &screen, folded = sizes.foldedSwitch] { s->ui_viewSwitchContainer->setFrame(folded); },
      whenShown(owner, [owner](Owner& held, KRenderControlScreen& s) {
        held.recordingLookFoldedSwitch();
        // Faded before it is unhidden, so the block never shows at full opacity ahead of its
        // animation.
        setFaded(*s.ui_imgviewBlock, blockScale());
        s.ui_imgviewBlock->setHidden(false);
        bringBlockIn(owner, s);
      }));
}

// ---- the stop: two stages ----

void givePanelBack(const std::weak_ptr<Owner>& owner, KRenderControlScreen& screen) {
  ui::View::animateWithDuration(
      kStopPanelSeconds, [s = &screen] { setShown(*s->ui_viewTransitionPanel); },
      whenShown(owner, [](Owner&, KRenderControlScreen& s) { putControlsAtRest(s); }));
}

// The dial, block, flash button and switch container all move in one animation. Removing the zoom
// view and hiding the block wait for its end, since doing so earlier would cut the fade short.
void takeDialAndBlockAway(const std::weak_ptr<Owner>& owner, KRenderControlScreen& screen) {
  ui::View::animateWithDuration(
      kStopSlideSeconds,
      [s = &screen] {
        const LookSizes& sizes = lookSizes();
        if (const auto dial = s->zoomDialView())
          setFaded(*dial, ui::Transform3D::makeTranslation(sizes.dialStopShift, 0, 0));
        setFaded(*s->ui_imgviewBlock, blockScale());
        ui::Rect flash = s->ui_btFlashToggle->frame();
        // An absolute place, unlike the start's relative shift, so shifts do not add up over
        // several recordings.
        flash.origin.x = sizes.flashRestX;
        s->ui_btFlashToggle->setFrame(flash);
        s->ui_viewSwitchContainer->setFrame(kStopFoldedSwitch);
      },
      whenShown(owner, [owner](Owner& held, KRenderControlScreen& s) {
        s.removeZoomView();
        s.ui_imgviewBlock->setHidden(true);
        held.recordingLookHidDial();
        givePanelBack(owner, s);
      }));
}

// Expects a value of 0 or more: 7 gives "07", 12 gives "12" and 100 gives "100".
std::string timePart(long long value) { return foundation::stringWithFormat(value < 10 ? "0%lld" : "%lld", value); }

}  // namespace

std::string elapsedTimeText(float seconds) {
  // Whole seconds; anything that is no time at all reads as none, and the largest counts stay
  // well inside the integer.
  constexpr double kMaxSeconds = 9e15;
  // Finiteness is tested first because std::clamp passes not-a-number through, and converting that
  // to an integer is undefined. Infinity therefore reads as 0, while a huge finite count stops at
  // the limit.
  const double clamped = std::isfinite(seconds) ? std::clamp(static_cast<double>(seconds), 0.0, kMaxSeconds) : 0.0;
  const auto n = static_cast<long long>(clamped);
  long long hours = 0;
  long long minutes = 0;
  long long secs = n % 60;
  // For example, 3725 gives 1 hour with 125 seconds left, hence "01:02:05". Below an hour the
  // seconds computed above already fit: 75 gives "00:01:15".
  if (n >= 3600) {
    hours = n / 3600;
    minutes = (n % 3600) / 60;
    secs = (n % 3600) % 60;
  } else if (n >= 60) {
    minutes = n / 60;
  }
  return timePart(hours) + ":" + timePart(minutes) + ":" + timePart(secs);
}

// showRecording() or putControlsAtRest() enables the button again.
void showBusy(KRenderControlScreen& screen) { screen.ui_btRecord->setEnabled(false); }

void showRecording(KRenderControlScreen& screen) {
  screen.ui_btRecord->setEnabled(true);
  screen.ui_btRecord->setSelected(true);
  screen.ui_labelTime->setHidden(false);
  screen.ui_labelTimeSecond->setHidden(false);
  screen.ui_timeImage->setHidden(false);
  screen.ui_btCamToggle->setHidden(true);
  screen.showRecSign();
  screen.showPauseAnimation();
}

// Without an owner or a screen no stage starts, so none of the owner's start callbacks arrive.
void runStartAnimation(const std::weak_ptr<Owner>& owner) {
  const auto held = owner.lock();
  if (KRenderControlScreen* screen = held ? held->recordingLookScreen() : nullptr) foldSwitchAway(owner, *screen);
}

void showElapsedTime(KRenderControlScreen& screen, const std::string& text) { screen.ui_labelTime->setText(text); }

// The record button is left as it is; putControlsAtRest() resets it when the stop animation ends.
void hideRecording(KRenderControlScreen& screen) {
  screen.ui_labelTime->setHidden(true);
  screen.ui_labelTimeSecond->setHidden(true);
  screen.ui_timeImage->setHidden(true);
  screen.hideRecSign();
}

// The strong reference lasts for this call alone; the animation gets the weak one and may outlive
// the owner.
void takeDown(const std::weak_ptr<Owner>& owner) {
  const auto held = owner.lock();
  KRenderControlScreen* screen = held ? held->recordingLookScreen() : nullptr;
  if (!screen) return;
  screen->resetFuncBt();
  screen->animateOrientationRotate();
  takeDialAndBlockAway(owner, *screen);
}

// Sets final states without reading the present ones, so calling it again does no harm. The
// toolbar buttons are tested for null, but the record button must exist.
void putControlsAtRest(KRenderControlScreen& screen) {
  screen.ui_btRecord->setSelected(false);
  screen.ui_btRecord->setEnabled(true);
  for (const auto& button : {screen.ui_btSmart, screen.ui_btAdvance, screen.ui_btReview, screen.ui_btSetting,
                             screen.songsButton(), screen.ui_btReviewInSmartMode})
    if (button) button->setEnabled(true);
}

}  // namespace recordinglook
