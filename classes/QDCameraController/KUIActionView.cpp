/*
 * Turns taps, drags and long presses over the camera picture into focus and exposure requests, and
 * shows markers at the chosen points. A gesture callback restarts the hide countdown, reads the
 * markers' frames and branches on the number of touches. The handler then moves either the
 * combined marker or the separate focus and exposure ones, stores the point and schedules a named
 * call on the main run loop. When that call fires, it hands the stored point to the GL view's
 * delegate. Frames are read before markers move, because they decide which marker a finger holds.
 */
#include "KUIActionView.h"

#include <cmath>
#include <utility>
#include <vector>

#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/ZToolLib.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Transform3D.h"

namespace {

// These names are the run loop keys of the delayed calls. Scheduling cancels just the pending call
// of the same name, so a plain and a locking request do not replace each other.
constexpr const char* kFocusCall = "focusAtCurrentPoint";
constexpr const char* kExposureCall = "exposureAtCurrentPoint";
constexpr const char* kFocusLockCall = "focusAtCurrentPointAndLock";
constexpr const char* kExposureLockCall = "exposureAtCurrentPointAndLock";
constexpr const char* kHideCall = "hideAll";

const auto kInterface = ui::InterfaceClass<KUIActionView>("KUIActionView")
                            .outlet("ui_viewFocusExpo", &KUIActionView::ui_viewFocusExpo)
                            .outlet("ui_imageViewFocusIcon", &KUIActionView::ui_imageViewFocusIcon)
                            .outlet("ui_imageViewExposureIcon", &KUIActionView::ui_imageViewExposureIcon)
                            .outlet("ui_imgviewBothIcon", &KUIActionView::ui_imgviewBothIcon)
                            .action("onSplit", &KUIActionView::onSplit);

// Where this is false, no two-touch recognizers are added, two-touch callbacks are ignored and
// onSplit does nothing, so the separate markers are not brought up by a gesture.
bool twoFingerGestures() { return ZToolLib::currentDeviceMode() != ZDeviceModeiPad2; }

bool samePoint(KOGLPoint a, KOGLPoint b) { return a.x == b.x && a.y == b.y; }

// Runs view animations one after the other, each from the previous one's completion.
using Step = std::pair<double, std::function<void()>>;
// Each completion holds its own reference to the step list, which keeps the steps alive until the
// last one has run. An empty list ends at once.
void chain(std::shared_ptr<const std::vector<Step>> steps, size_t index = 0) {
  if (index >= steps->size()) return;
  ui::View::animateWithDuration((*steps)[index].first, (*steps)[index].second,
                                [steps, index](bool) { chain(steps, index + 1); });
}

}  // namespace

// The markers' frames in the overlay, read once at the start of a callback.
struct KUIActionView::Frames {
  ui::Rect focus;
  ui::Rect exposure;
  bool onFocus(ui::Point p) const { return focus.contains(p); }
  bool onExposure(ui::Point p) const { return exposure.contains(p); }
};

// The delayed calls capture a bare this, so those still pending must be cancelled before the
// object goes.
KUIActionView::~KUIActionView() { foundation::RunLoop::main().cancelAll(this); }

std::string KUIActionView::interfaceName() { return ui::interfaceNameForIdiom("KUIActionView"); }

// ---- attach ------------------------------------------------------------------------------------

void KUIActionView::willMoveToSuperview(ui::View* newSuperview) {
  // A null superview means the view is being detached, so the recognizers go and none are added.
  if (!newSuperview) {
    removeGestures();
    return;
  }
  // After an attach, a touch where the two markers overlap goes to focus until a touch on one
  // marker alone changes that.
  m_bUseForFocusNow = true;
  m_bOutputGLParam = true;
  // Moved from one superview to another: the recognizers of the last attach go first.
  removeGestures();
  addGesture();
}

void KUIActionView::removeGestures() {
  // The loop runs over a copy, as removal changes the view's own list.
  const auto own = gestureRecognizers();
  for (const auto& recognizer : own) removeGestureRecognizer(recognizer.get());
  if (const auto surface = ui_viewFocusExpo.lock())
    for (const auto& recognizer : focusExpoRecognizers_) surface->removeGestureRecognizer(recognizer.get());
  // Cleared even when the surface is already gone; otherwise the next attach would add the old
  // recognizers again along with the new ones.
  focusExpoRecognizers_.clear();
}

void KUIActionView::addGesture() {
  const bool two = twoFingerGestures();
  // Wraps a member function as a recognizer callback. It captures a bare this, so a recognizer
  // must not fire after the view is destroyed.
  const auto action = [this](void (KUIActionView::*method)(ui::GestureRecognizer&)) {
    return [this, method](ui::GestureRecognizer& recognizer) { (this->*method)(recognizer); };
  };
  // Drags and taps are recognized on the inner surface and long presses on this view itself, which
  // is why removeGestures has two lists to empty.
  if (const auto surface = ui_viewFocusExpo.lock()) {
    focusExpoRecognizers_.push_back(
        std::make_shared<ui::PanGestureRecognizer>(action(&KUIActionView::actionForPanGesture)));
    if (two) {
      auto tap2 = std::make_shared<ui::TapGestureRecognizer>(action(&KUIActionView::actionForTap));
      tap2->setNumberOfTouchesRequired(2);
      focusExpoRecognizers_.push_back(std::move(tap2));
    }
    auto tap1 = std::make_shared<ui::TapGestureRecognizer>(action(&KUIActionView::actionForTap));
    tap1->setNumberOfTouchesRequired(1);
    focusExpoRecognizers_.push_back(std::move(tap1));
    for (const auto& recognizer : focusExpoRecognizers_) surface->addGestureRecognizer(recognizer);
  }
  auto press1 = std::make_shared<ui::LongPressGestureRecognizer>(action(&KUIActionView::handleLongPress));
  press1->setNumberOfTouchesRequired(1);
  addGestureRecognizer(std::move(press1));
  if (two) {
    auto press2 = std::make_shared<ui::LongPressGestureRecognizer>(action(&KUIActionView::handleLongPress));
    press2->setNumberOfTouchesRequired(2);
    addGestureRecognizer(std::move(press2));
  } else if (const auto both = ui_imgviewBothIcon.lock()) {
    // Without two-finger gestures the combined marker gets a different image.
    both->setImage(ui::Image::imageNamed(kCombinedIconForCode21));
  }
}

// ---- points and markers ---------------------------------------------------------------------------

KOGLPoint KUIActionView::normalizedPoint(ui::Point p) const {
  const auto view = m_KOGLView();
  // NaN marks a point that cannot be mapped. It is unequal even to itself, so samePoint never
  // matches it.
  if (!view) return {std::nanf(""), std::nanf("")};
  // The GL view's own coordinates hold the picture as drawn; seen upright its rows run the
  // other way (its layer is flipped to show it so).
  const ui::Point local = convertPointToView(p, view.get());
  // The row is mirrored within the view's height: in a view 400 high, a touch at y 100 is passed
  // on as 300.
  return view->convertPointFromViewPoint(local.x, view->bounds().size.height - local.y);
}

KUIActionView::Frames KUIActionView::readFrames() const {
  Frames f;
  // Converts an icon's bounds to this view's coordinates, the space in which touches are read,
  // whatever the icon's parent is. A missing icon gives a default rectangle.
  const auto frameOf = [this](const std::shared_ptr<ui::ImageView>& icon) {
    return icon ? icon->convertRectToView(icon->bounds(), this) : ui::Rect{};
  };
  f.focus = frameOf(ui_imageViewFocusIcon.lock());
  f.exposure = frameOf(ui_imageViewExposureIcon.lock());
  return f;
}

std::shared_ptr<ui::View> KUIActionView::container() const {
  // The combined marker is hidden, faded and moved through its parent view, so its visibility must
  // be read from the parent and not from the icon.
  const auto both = ui_imgviewBothIcon.lock();
  return both ? both->superview() : nullptr;
}

bool KUIActionView::showMarkers() const { return KOGLRenderModel::sharedObject()->m_bShowFocusIcon(); }

void KUIActionView::showSplitIcons() {
  // With markers turned off in the render settings all three stay hidden, while gestures still
  // send their requests.
  const bool show = showMarkers();
  if (const auto icon = ui_imageViewFocusIcon.lock()) icon->setHidden(!show);
  if (const auto icon = ui_imageViewExposureIcon.lock()) icon->setHidden(!show);
  if (const auto box = container()) box->setHidden(true);
}

void KUIActionView::showCombinedIconAt(ui::Point p) {
  const auto focus = ui_imageViewFocusIcon.lock();
  const auto exposure = ui_imageViewExposureIcon.lock();
  if (focus) focus->setHidden(true);
  if (exposure) exposure->setHidden(true);
  if (const auto box = container()) {
    // hideAll leaves the container at alpha 0, so it has to be made opaque again here.
    box->setAlpha(1);
    box->setHidden(!showMarkers());
    box->setCenter(box->superview() ? convertPointToView(p, box->superview().get()) : p);
  }
  // The hidden separate markers follow along, so that a later split shows both at the point last
  // chosen.
  moveFocusIcon(p);
  moveExposureIcon(p);
}

void KUIActionView::moveFocusIcon(ui::Point p) {
  // A center is set in the coordinates of the icon's parent, so the point is converted from this
  // view first.
  if (const auto icon = ui_imageViewFocusIcon.lock())
    icon->setCenter(icon->superview() ? convertPointToView(p, icon->superview().get()) : p);
}

void KUIActionView::moveExposureIcon(ui::Point p) {
  if (const auto icon = ui_imageViewExposureIcon.lock())
    icon->setCenter(icon->superview() ? convertPointToView(p, icon->superview().get()) : p);
}

// ---- requests ------------------------------------------------------------------------------------------

void KUIActionView::requestFocus(KOGLPoint n, bool lock) {
  // The delayed call reads this field when it fires, so it uses the latest point stored by then.
  m_pointToFocus = n;
  foundation::RunLoop& loop = foundation::RunLoop::main();
  const char* name = lock ? kFocusLockCall : kFocusCall;
  // Replacing the pending call makes a drag send one request after the finger rests: with moves
  // closer together than the delay, the timer starts over at each move and fires once after the
  // last.
  loop.cancelPrevious(this, name);
  loop.after(
      kFocusDelaySeconds, [this, lock] { lock ? focusAtCurrentPointAndLock() : focusAtCurrentPoint(); }, this, name);
}

void KUIActionView::requestExposure(KOGLPoint n, bool lock, double delay) {
  // Works as requestFocus does, but with its own point and names, so that focus and exposure stay
  // independent of each other; the caller can choose the delay.
  m_pointToExposure = n;
  foundation::RunLoop& loop = foundation::RunLoop::main();
  const char* name = lock ? kExposureLockCall : kExposureCall;
  loop.cancelPrevious(this, name);
  loop.after(
      delay, [this, lock] { lock ? exposureAtCurrentPointAndLock() : exposureAtCurrentPoint(); }, this, name);
}

void KUIActionView::writeTouchCenter(KOGLPoint n) {
  if (m_bOutputGLParam) KOGLRenderModel::sharedObject()->setM_touchCenter(n.x, n.y);
}

void KUIActionView::rescheduleHide() {
  foundation::RunLoop& loop = foundation::RunLoop::main();
  // Starting the countdown over keeps the markers visible as long as gestures keep arriving.
  loop.cancelPrevious(this, kHideCall);
  loop.after(
      kHideDelaySeconds, [this] { hideAll(); }, this, kHideCall);
}

void KUIActionView::pulse(const std::shared_ptr<ui::View>& view, const std::vector<double>& durations) {
  if (!view) return;
  auto steps = std::make_shared<std::vector<Step>>();
  // Each duration adds two steps: a zero-length jump to invisible at double size, then a timed
  // return to full alpha and normal size. The durations 0.5, 0.4 and 0.3 make six steps lasting
  // 1.2 seconds.
  for (const double seconds : durations) {
    steps->push_back({0.0, [view] {
                        view->setAlpha(0);
                        view->layer()->setTransform(ui::Transform3D::makeScale(2, 2, 1));
                      }});
    steps->push_back({seconds, [view] {
                        view->setAlpha(1);
                        view->layer()->setTransform(ui::Transform3D::identity());
                      }});
  }
  chain(std::move(steps));
}

void KUIActionView::focusAtCurrentPoint() {
  foundation::RunLoop::main().cancelPrevious(this, kFocusCall);
  const auto view = m_KOGLView();
  // The view, its delegate and the delegate's support for the call are all optional; the marker is
  // animated even when nobody receives the point.
  if (const auto receiver = view ? view->m_delegate() : nullptr; receiver && receiver->respondsToTapToFocus())
    receiver->tapToFocus(m_pointToFocus);
  const auto box = container();
  // A visible container means that the combined marker is in use, so that one blinks and the
  // separate focus icon is left alone.
  if (box && !box->isHidden()) {
    const auto both = ui_imgviewBothIcon.lock();
    if (!both) return;
    both->setAlpha(0);
    auto steps = std::make_shared<std::vector<Step>>();
    float alpha = 1;
    // Alpha alternates 1, 0, 1, 0, 1 over these five steps. The count must stay odd, or the marker
    // would end up invisible.
    for (const double seconds : {0.1, 0.3, 0.25, 0.15, 0.1}) {
      steps->push_back({seconds, [both, alpha] { both->setAlpha(alpha); }});
      alpha = 1 - alpha;
    }
    chain(std::move(steps));
    return;
  }
  const auto icon = ui_imageViewFocusIcon.lock();
  if (!icon) return;
  // A fade or a pulse may have set the alpha to 0, and the bounce changes the scale alone.
  icon->setAlpha(1);
  auto steps = std::make_shared<std::vector<Step>>();
  // Pairs of seconds and scale. The last scale must be 1.0, because the icon keeps the transform
  // it ends with.
  const std::pair<double, float> bounce[] = {{0.1, 1.2f}, {0.3, 0.8f}, {0.25, 1.0f}, {0.15, 0.5f}, {0.1, 1.0f}};
  for (const auto& [seconds, s] : bounce)
    steps->push_back({seconds, [icon, s] { icon->layer()->setTransform(ui::Transform3D::makeScale(s, s, 1)); }});
  chain(std::move(steps));
}

void KUIActionView::exposureAtCurrentPoint() {
  foundation::RunLoop::main().cancelPrevious(this, kExposureCall);
  const auto view = m_KOGLView();
  // Exposure gets no animation here; in the combined case the focus call already blinks the shared
  // marker.
  if (const auto receiver = view ? view->m_delegate() : nullptr; receiver && receiver->respondsToTapToExpose())
    receiver->tapToExpose(m_pointToExposure);
}

void KUIActionView::focusAtCurrentPointAndLock() {
  foundation::RunLoop::main().cancelPrevious(this, kFocusLockCall);
  const auto view = m_KOGLView();
  if (const auto receiver = view ? view->m_delegate() : nullptr; receiver && receiver->respondsToTapToFocusAndLock())
    receiver->tapToFocusAndLock(m_pointToFocus);
  const auto box = container();
  // Pulses the marker on display: the combined one while its container is visible, otherwise the
  // focus icon.
  if (box && !box->isHidden()) {
    pulse(ui_imgviewBothIcon.lock(), {0.5, 0.4, 0.3});
  } else {
    pulse(ui_imageViewFocusIcon.lock(), {0.5, 0.4, 0.3});
  }
}

void KUIActionView::exposureAtCurrentPointAndLock() {
  foundation::RunLoop::main().cancelPrevious(this, kExposureLockCall);
  const auto view = m_KOGLView();
  if (const auto receiver = view ? view->m_delegate() : nullptr; receiver && receiver->respondsToTapToExposeAndLock())
    receiver->tapToExposeAndLock(m_pointToExposure);
  const auto icon = ui_imageViewExposureIcon.lock();
  // With the combined marker shown this icon is hidden, and the pulse started by the focus call
  // serves for both.
  if (icon && !icon->isHidden()) pulse(icon, {0.5, 0.5, 0.5});
}

void KUIActionView::hideAll() {
  foundation::RunLoop::main().cancelPrevious(this, kHideCall);
  const auto box = container();
  const auto focus = ui_imageViewFocusIcon.lock();
  const auto exposure = ui_imageViewExposureIcon.lock();
  ui::View::animateWithDuration(
      kHideSeconds,
      [box, focus, exposure] {
        // The list type is spelled out because the container is a plain view and the other two are
        // image views, so no common type could be deduced.
        for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{box, focus, exposure})
          if (view) view->setAlpha(0);
      },
      [box, focus, exposure](bool) {
        // A marker shown again while it faded (a touch right at the fade's start) stays.
        if (box && box->alpha() == 0) box->setHidden(true);
        for (const auto& icon : {focus, exposure}) {
          if (!icon || icon->alpha() != 0) continue;
          icon->setHidden(true);
          // Back to opaque while hidden, because showSplitIcons changes just the hidden flag and
          // would otherwise show an invisible icon.
          icon->setAlpha(1);
        }
      });
}

void KUIActionView::onSplit(ui::Responder*) {
  if (twoFingerGestures()) showSplitIcons();
}

// ---- taps ------------------------------------------------------------------------------------------------

void KUIActionView::actionForTap(ui::GestureRecognizer& recognizer) {
  rescheduleHide();
  // Taken before the handlers run, since they move the icons and would otherwise test the touches
  // against the new places.
  const Frames f = readFrames();
  switch (recognizer.numberOfTouches()) {
    case 1:
      oneFingerTap(recognizer.locationOfTouch(0, this), f);
      break;
    case 2:
      if (twoFingerGestures())
        twoFingerTap(recognizer.locationOfTouch(0, this), recognizer.locationOfTouch(1, this), f);
      break;
    default:
      break;
  }
}

void KUIActionView::oneFingerTap(ui::Point p, const Frames& f) {
  const KOGLPoint n = normalizedPoint(p);
  writeTouchCenter(n);
  const auto box = container();
  const auto focus = ui_imageViewFocusIcon.lock();
  // The touch counts as holding a separate marker when the combined one is not shown, the focus
  // icon is visible and the point lies on either icon. Otherwise the markers join at the point,
  // and both focus and exposure are requested there.
  const bool split = (!box || box->isHidden()) && focus && !focus->isHidden() && (f.onFocus(p) || f.onExposure(p));
  if (!split) {
    showCombinedIconAt(p);
    requestFocus(n, false);
    requestExposure(n, false);
    return;
  }
  showSplitIcons();
  if (f.onFocus(p) && f.onExposure(p)) {
    // On overlapping markers the touch goes to the one used last.
    if (m_bUseForFocusNow) {
      moveFocusIcon(p);
      requestFocus(n, false);
    } else {
      moveExposureIcon(p);
      requestExposure(n, false);
    }
  } else if (f.onFocus(p)) {
    m_bUseForFocusNow = true;
    moveFocusIcon(p);
    requestFocus(n, false);
  } else {
    m_bUseForFocusNow = false;
    moveExposureIcon(p);
    requestExposure(n, false);
  }
}

void KUIActionView::twoFingerTap(ui::Point a, ui::Point b, const Frames& f) {
  showSplitIcons();
  const KOGLPoint na = normalizedPoint(a);
  const KOGLPoint nb = normalizedPoint(b);
  m_pointToFocus = na;
  m_pointToExposure = nb;
  bool focusTaken = false;
  const auto focusTo = [&](ui::Point p, KOGLPoint n) {
    moveFocusIcon(p);
    requestFocus(n, false);
    focusTaken = true;
  };
  const auto exposureTo = [&](ui::Point p, KOGLPoint n) {
    moveExposureIcon(p);
    requestExposure(n, false);
  };
  // Fingers that lie on a marker are served first, so that the free ones can take what is left.
  // With finger a on empty picture and finger b on the focus marker, b takes focus first and a
  // then gets exposure.
  if (f.onFocus(a)) focusTo(a, na);
  if (f.onExposure(a)) exposureTo(a, na);
  if (f.onExposure(b)) exposureTo(b, nb);
  if (f.onFocus(b)) focusTo(b, nb);
  // With both fingers on empty picture, a takes focus, which sets focusTaken, and b then gets
  // exposure.
  if (!f.onFocus(a) && !f.onExposure(a)) focusTaken ? exposureTo(a, na) : focusTo(a, na);
  if (!f.onFocus(b) && !f.onExposure(b)) focusTaken ? exposureTo(b, nb) : focusTo(b, nb);
}

// ---- drags ------------------------------------------------------------------------------------------------

void KUIActionView::actionForPanGesture(ui::GestureRecognizer& recognizer) {
  // A callback with a touch count other than one or two does nothing beyond restarting the hide
  // countdown.
  rescheduleHide();
  const Frames f = readFrames();
  switch (recognizer.numberOfTouches()) {
    case 1:
      oneFingerPan(recognizer, f);
      break;
    case 2:
      if (twoFingerGestures()) twoFingerPan(recognizer, f);
      break;
    default:
      break;
  }
}

void KUIActionView::oneFingerPan(ui::GestureRecognizer& recognizer, const Frames& f) {
  const ui::Point p = recognizer.locationInView(this);
  const KOGLPoint n = normalizedPoint(p);
  writeTouchCenter(n);
  // Tells twoFingerPan to work out again which finger holds which marker when a second finger
  // joins.
  m_bOneFingerChangeOnce = true;
  // Off both markers the earlier choice stands; on both, the second test wins and exposure is
  // chosen.
  const auto pickIcon = [&] {
    if (f.onFocus(p)) m_bUseForFocusNow = true;
    if (f.onExposure(p)) m_bUseForFocusNow = false;
  };
  // The mode is settled when the drag begins and then kept, so a finger passing over a marker
  // midway does not pick it up. Starting off the markers, or with the exposure icon hidden, drags
  // the combined marker.
  if (recognizer.state() == ui::GestureState::Began) {
    const auto exposure = ui_imageViewExposureIcon.lock();
    if ((!f.onFocus(p) && !f.onExposure(p)) || !exposure || exposure->isHidden()) {
      m_bUseForBothNow = true;
    } else {
      m_bUseForBothNow = false;
      pickIcon();
    }
    m_bBeginTwoFinger = false;
  }
  // One finger is left from a two-finger drag. It picks the marker beneath it once, on the first
  // such callback, and keeps it for the rest of the drag.
  if (m_bBeginTwoFinger) {
    if (m_bBeginTwoFingerChangeOnce) {
      pickIcon();
      m_bBeginTwoFingerChangeOnce = false;
    }
  } else if (m_bUseForBothNow) {
    showCombinedIconAt(p);
    requestFocus(n, false);
    requestExposure(n, false);
    return;
  } else {
    showSplitIcons();
  }
  if (m_bUseForFocusNow) {
    moveFocusIcon(p);
    requestFocus(n, false);
  } else {
    moveExposureIcon(p);
    requestExposure(n, false);
  }
}

void KUIActionView::twoFingerPan(ui::GestureRecognizer& recognizer, const Frames& f) {
  showSplitIcons();
  const ui::Point a = recognizer.locationOfTouch(0, this);
  const ui::Point b = recognizer.locationOfTouch(1, this);
  const KOGLPoint na = normalizedPoint(a);
  const KOGLPoint nb = normalizedPoint(b);
  m_bBeginTwoFinger = true;
  m_bBeginTwoFingerChangeOnce = true;
  // Fingers are matched to markers at the start or after a one-finger stretch, not at every move,
  // so crossing fingers do not swap markers. If the first finger is on neither marker, the
  // previous matching stays.
  if (recognizer.state() == ui::GestureState::Began || m_bOneFingerChangeOnce) {
    if (f.onFocus(a)) {
      m_bPoint1ForFocus = true;
    } else if (f.onExposure(a)) {
      m_bPoint1ForFocus = false;
    }
    m_bOneFingerChangeOnce = false;
  }
  // When both touches report the same point, just the focus marker moves, so that the two are not
  // stacked on one spot.
  const bool apart = a.x != b.x || a.y != b.y;
  if (m_bPoint1ForFocus) {
    moveFocusIcon(a);
    requestFocus(na, false);
    if (apart) {
      moveExposureIcon(b);
      requestExposure(nb, false);
    }
  } else {
    moveFocusIcon(b);
    requestFocus(nb, false);
    if (apart) {
      moveExposureIcon(a);
      requestExposure(na, false, kFocusDelaySeconds);
    }
  }
}

// ---- long presses ------------------------------------------------------------------------------------------

void KUIActionView::handleLongPress(ui::GestureRecognizer& recognizer) {
  rescheduleHide();
  const Frames f = readFrames();
  switch (recognizer.numberOfTouches()) {
    case 1:
      oneFingerPress(recognizer, f);
      break;
    case 2:
      if (twoFingerGestures()) twoFingerPress(recognizer, f);
      break;
    default:
      break;
  }
}

void KUIActionView::oneFingerPress(ui::GestureRecognizer& recognizer, const Frames& f) {
  const ui::Point p = recognizer.locationOfTouch(0, this);
  const KOGLPoint n = normalizedPoint(p);
  writeTouchCenter(n);
  const bool began = recognizer.state() == ui::GestureState::Began;
  const auto box = container();
  const auto focus = ui_imageViewFocusIcon.lock();
  // The same test as in oneFingerTap decides between the joined and the separate markers.
  const bool split = (!box || box->isHidden()) && focus && !focus->isHidden() && (f.onFocus(p) || f.onExposure(p));
  if (!split) {
    showCombinedIconAt(p);
    // The marker follows the finger at each callback, but a lock is requested once, as the press
    // begins, and not for a point already stored.
    if (began && !samePoint(n, m_pointToFocus)) requestFocus(n, true);
    if (began && !samePoint(n, m_pointToExposure)) requestExposure(n, true);
    return;
  }
  showSplitIcons();
  bool forFocus = m_bUseForFocusNow;
  // True when the finger is on exactly one marker, which then becomes the current one; on both,
  // the marker used last is kept.
  if (f.onFocus(p) != f.onExposure(p)) {
    forFocus = f.onFocus(p);
    m_bUseForFocusNow = forFocus;
  }
  if (forFocus) {
    moveFocusIcon(p);
    if (began && !samePoint(n, m_pointToFocus)) requestFocus(n, true);
  } else {
    moveExposureIcon(p);
    if (began && !samePoint(n, m_pointToExposure)) requestExposure(n, true);
  }
}

void KUIActionView::twoFingerPress(ui::GestureRecognizer& recognizer, const Frames& f) {
  showSplitIcons();
  const ui::Point a = recognizer.locationOfTouch(0, this);
  const ui::Point b = recognizer.locationOfTouch(1, this);
  const KOGLPoint na = normalizedPoint(a);
  const KOGLPoint nb = normalizedPoint(b);
  const bool began = recognizer.state() == ui::GestureState::Began;
  // These compare with the points stored at the moment they are called, and a request changes
  // those points, so the order of the steps below matters.
  const auto newFocus = [&](KOGLPoint n) { return began && !samePoint(n, m_pointToFocus); };
  const auto newExposure = [&](KOGLPoint n) { return began && !samePoint(n, m_pointToExposure); };
  bool focusTaken = false;
  // As in twoFingerTap, fingers on a marker come first and focusTaken records whether focus is
  // assigned. If a holds the exposure marker and b is on empty picture, focusTaken stays false and
  // b moves the focus marker.
  if (f.onFocus(a)) {
    moveFocusIcon(a);
    if (newFocus(na)) requestFocus(na, true);
    focusTaken = true;
  }
  if (f.onExposure(a)) {
    moveExposureIcon(a);
    if (newExposure(na)) requestExposure(na, true);
  }
  if (f.onExposure(b)) {
    moveExposureIcon(b);
    if (newExposure(nb)) requestExposure(nb, true);
  }
  if (f.onFocus(b)) {
    moveFocusIcon(b);
    requestFocus(nb, true);
    focusTaken = true;
  }
  if (!f.onFocus(a) && !f.onExposure(a)) {
    if (focusTaken) {
      moveExposureIcon(a);
      if (!samePoint(na, m_pointToExposure)) requestExposure(na, true);
    } else {
      moveFocusIcon(a);
      if (newFocus(na)) requestFocus(na, true);
      focusTaken = true;
    }
  }
  // This must come after finger a's turn: when neither finger is on a marker, a has just taken
  // focus and b therefore moves exposure.
  if (!f.onFocus(b) && !f.onExposure(b)) {
    if (focusTaken) {
      moveExposureIcon(b);
      if (newExposure(nb)) requestExposure(nb, true);
    } else {
      moveFocusIcon(b);
      if (newFocus(nb)) requestFocus(nb, true);
    }
  }
}
