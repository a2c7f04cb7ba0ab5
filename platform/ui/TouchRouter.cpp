/*
 * Runs each batch of finger changes through a fixed sequence: update the touches, find targets for
 * the new ones, let the recognisers act, deliver to the views, then forget lifted fingers and
 * reset finished recognisers. A recogniser changes state through transition, which can claim its
 * touches from their views. While inEvent_ is set, the resulting cancels and any held ends wait in
 * toCancel_ and held_ for the views' turn; otherwise they go out at once. currentEvent_ lets all
 * deliveries within one send share the same event.
 */
#include "platform/ui/TouchRouter.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

bool isFinal(GestureState s) {
  return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

bool contains(const TouchSet& set, const std::shared_ptr<Touch>& touch) {
  return std::find(set.begin(), set.end(), touch) != set.end();
}

// Hands each view its own touches, in the order the views first appear.
void deliver(const TouchSet& touches, TouchPhase phase, const Event& event) {
  // The views are held strongly until every group is delivered, so a handler that drops another
  // view cannot destroy it halfway through the loop.
  std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
  for (const auto& touch : touches) {
    std::shared_ptr<View> view = touch->view();
    if (!view) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == view; });
    if (it == groups.end()) {
      groups.emplace_back(std::move(view), TouchSet{});
      it = groups.end() - 1;
    }
    it->second.push_back(touch);
  }
  for (const auto& [view, set] : groups) {
    switch (phase) {
      case TouchPhase::Began:
        view->touchesBegan(set, event);
        break;
      case TouchPhase::Moved:
        view->touchesMoved(set, event);
        break;
      case TouchPhase::Ended:
        view->touchesEnded(set, event);
        break;
      case TouchPhase::Cancelled:
        view->touchesCancelled(set, event);
        break;
      case TouchPhase::Stationary:
        break;
    }
  }
}

}  // namespace

// Whether a recogniser that holds back the end of its touches is still undecided about this one.
bool TouchRouter::awaitsDecision(const Touch& touch) {
  // Watching the touch is not enough to hold its end: the recogniser must still be Possible and
  // have the touch among those it tracks.
  for (const auto& r : touch.gestureRecognizers())
    if (r->view_ && r->delaysTouchesEnded() && r->state() == GestureState::Possible) {
      const TouchSet& tracked = r->trackedTouches();
      if (std::any_of(tracked.begin(), tracked.end(), [&](const auto& t) { return t.get() == &touch; })) return true;
    }
  return false;
}

std::shared_ptr<Touch> TouchRouter::touchOf(int finger) const {
  auto it = fingers_.find(finger);
  return it == fingers_.end() ? nullptr : it->second;
}

// During send the ended touches are still in fingers_, so it passes an empty set. Later deliveries
// pass touches already erased from the map, and the check keeps one that is in both from being
// listed twice.
std::shared_ptr<Event> TouchRouter::makeEvent(const TouchSet& alsoEnded) const {
  auto event = std::make_shared<Event>(Event::Type::Touches, currentMediaTime());
  for (const auto& [finger, touch] : fingers_) event->touches_.push_back(touch);
  for (const auto& touch : alsoEnded)
    if (!contains(event->touches_, touch)) event->touches_.push_back(touch);
  return event;
}

TouchSet TouchRouter::applyChanges(const std::vector<TouchChange>& changes) {
  const double now = currentMediaTime();
  TouchSet changed;
  for (const TouchChange& change : changes) {
    auto it = fingers_.find(change.finger);
    if (change.phase == TouchPhase::Began) {
      if (it != fingers_.end()) continue;
      auto touch = std::make_shared<Touch>();
      // All three points start equal, so a new touch shows no movement until its first later
      // change.
      touch->location_ = touch->previousLocation_ = touch->startLocation_ = change.location;
      touch->window_ = std::static_pointer_cast<Window>(window_.sharedView());
      it = fingers_.emplace(change.finger, std::move(touch)).first;
    } else if (it == fingers_.end() || change.phase == TouchPhase::Stationary || contains(changed, it->second)) {
      // Only the first change of a finger counts in a batch: with Began and Ended for finger 3
      // together, the Began is applied, the Ended is dropped and the finger stays down.
      continue;
    }
    Touch& touch = *it->second;
    touch.phase_ = change.phase;
    touch.timestamp_ = now;
    if (change.phase != TouchPhase::Began) {
      // The old location must be saved before it is overwritten.
      touch.previousLocation_ = touch.location_;
      touch.location_ = change.location;
    }
    changed.push_back(it->second);
  }
  // Fingers without a change are still listed in the event, so the phase left from their last
  // change has to be replaced.
  for (auto& [finger, touch] : fingers_)
    if (!contains(changed, touch)) touch->phase_ = TouchPhase::Stationary;
  return changed;
}

void TouchRouter::findTargets(const TouchSet& changed, const Event& event) {
  for (const auto& touch : changed) {
    if (touch->phase_ != TouchPhase::Began) continue;
    const std::shared_ptr<View> hit = window_.hitTest(touch->location_, &event);
    touch->view_ = hit;
    // Climbing from the hit view to the root puts the recognisers of deeper views first. A miss
    // leaves the touch with no view and no recognisers.
    for (std::shared_ptr<View> v = hit; v; v = v->superview())
      for (const auto& r : v->gestureRecognizers()) {
        // A recogniser that has already decided takes no new fingers until it is reset.
        if (!r->isEnabled() || isFinal(r->state())) continue;
        if (auto delegate = r->delegate(); delegate && !delegate->shouldReceiveTouch(*r, *touch)) continue;
        touch->recognizers_.push_back(r);
      }
  }
}

std::vector<std::shared_ptr<GestureRecognizer>> TouchRouter::runRecognizers(const TouchSet& changed,
                                                                            const Event& event) {
  // Strong references keep these recognisers alive through the actions they run and up to
  // resetFinished in send.
  std::vector<std::shared_ptr<GestureRecognizer>> involved;
  for (const auto& touch : changed)
    for (const auto& r : touch->gestureRecognizers())
      if (std::find(involved.begin(), involved.end(), r) == involved.end()) involved.push_back(r);
  inEvent_ = true;
  for (const auto& r : involved) {
    // Checked on each turn because an earlier recogniser's action may have detached or disabled
    // this one.
    if (!r->view_ || !r->isEnabled()) continue;
    TouchSet byPhase[4];  // began, moved, ended, cancelled
    for (const auto& touch : changed) {
      if (!touch->isWatchedBy(r.get())) continue;
      const int slot = touch->phase_ == TouchPhase::Began   ? 0
                       : touch->phase_ == TouchPhase::Moved ? 1
                       : touch->phase_ == TouchPhase::Ended ? 2
                                                            : 3;
      byPhase[slot].push_back(touch);
    }
    // The state is read again before each phase, since handling one phase may settle the
    // recogniser and the rest must then be withheld.
    if (!byPhase[0].empty() && !isFinal(r->state())) r->receiveBegan(byPhase[0], event);
    if (!byPhase[1].empty() && !isFinal(r->state())) r->touchesMoved(byPhase[1], event);
    if (!byPhase[2].empty() && !isFinal(r->state())) r->touchesEnded(byPhase[2], event);
    if (!byPhase[3].empty() && !isFinal(r->state())) r->touchesCancelled(byPhase[3], event);
  }
  // With the flag cleared, claimTouches below delivers its cancels immediately, along with those
  // queued during the loop above. That later pass is needed because transition claims only at the
  // moment of recognition, so a finger that joins afterwards would otherwise stay with its view.
  inEvent_ = false;
  // A recogniser that has begun owns its touches, new fingers included.
  for (const auto& r : involved)
    if ((r->state() == GestureState::Began || r->state() == GestureState::Changed) && r->cancelsTouchesInView())
      claimTouches(*r);
  return involved;
}

void TouchRouter::deliverToViews(const TouchSet& changed, const Event& event) {
  // Cancels and ends left from earlier touches reach the views before anything new from this
  // event.
  deliverCancels();
  releaseHeldEnds();
  TouchSet byPhase[4];  // began, moved, ended, cancelled
  for (const auto& touch : changed) {
    // A claimed touch is finished for its view. If it was claimed in the event in which it began,
    // the view hears neither a begin nor a cancel.
    if (touch->view_.expired() || touch->cancelledForView_) continue;
    switch (touch->phase_) {
      case TouchPhase::Began:
        // claimTouches reads this flag to decide whether the view is owed a cancel.
        touch->viewSawBegin_ = true;
        byPhase[0].push_back(touch);
        break;
      case TouchPhase::Moved:
        byPhase[1].push_back(touch);
        break;
      case TouchPhase::Ended:
        // held_ keeps the touch alive after send erases its finger, until the recognisers decide
        // or one of them claims it.
        if (awaitsDecision(*touch))
          held_.push_back(touch);
        else
          byPhase[2].push_back(touch);
        break;
      default:
        byPhase[3].push_back(touch);
        break;
    }
  }
  deliver(byPhase[0], TouchPhase::Began, event);
  deliver(byPhase[1], TouchPhase::Moved, event);
  deliver(byPhase[2], TouchPhase::Ended, event);
  deliver(byPhase[3], TouchPhase::Cancelled, event);
}

void TouchRouter::send(const std::vector<TouchChange>& changes) {
  const TouchSet changed = applyChanges(changes);
  if (changed.empty()) return;
  currentEvent_ = makeEvent({});
  // This second reference keeps the event valid for the whole call even if a handler causes
  // currentEvent_ to be replaced or reset.
  const std::shared_ptr<Event> event = currentEvent_;
  findTargets(changed, *event);
  // The recognisers decide first; then the views get what the recognisers left them.
  const auto involved = runRecognizers(changed, *event);
  // Fingers are erased only after this, so handlers still find the ended touches in the event.
  // Resets come after the erasing, while currentEvent_ is still set for any ends they release.
  deliverToViews(changed, *event);
  for (const auto& touch : changed)
    if (!touch->isActive())
      for (auto it = fingers_.begin(); it != fingers_.end(); ++it)
        if (it->second == touch) {
          fingers_.erase(it);
          break;
        }
  resetFinished(involved);
  currentEvent_.reset();
}

void TouchRouter::cancelAll() {
  std::vector<TouchChange> changes;
  // The changes are collected first because send erases from fingers_.
  for (const auto& [finger, touch] : fingers_) changes.push_back({finger, TouchPhase::Cancelled, touch->location_});
  send(changes);
}

// Beyond its own delegate's consent, a recogniser needs every other one that has begun or ended on
// its touches to tolerate it, and a yes from either delegate is enough. Without delegates, a tap
// that ends while a pan on the same touch is Changed is refused.
bool TouchRouter::canRecognize(GestureRecognizer& r) {
  if (auto delegate = r.delegate(); delegate && !delegate->gestureRecognizerShouldBegin(r)) return false;
  for (const auto& touch : r.trackedTouches())
    for (const auto& q : touch->gestureRecognizers()) {
      if (q.get() == &r) continue;
      const GestureState s = q->state();
      if (s != GestureState::Began && s != GestureState::Changed && s != GestureState::Ended) continue;
      auto rd = r.delegate();
      auto qd = q->delegate();
      const bool together =
          (rd && rd->shouldRecognizeSimultaneously(r, *q)) || (qd && qd->shouldRecognizeSimultaneously(*q, r));
      if (!together) return false;
    }
  return true;
}

void TouchRouter::claimTouches(GestureRecognizer& r) {
  for (const auto& touch : r.trackedTouches()) {
    // Skipping touches already claimed keeps a view from being cancelled twice when two
    // recognisers share a touch.
    if (touch->cancelledForView_) continue;
    touch->cancelledForView_ = true;
    if (touch->viewSawBegin_) toCancel_.push_back(touch);
    // A view whose end was held back gets the cancel in its place, not both.
    held_.erase(std::remove(held_.begin(), held_.end(), touch), held_.end());
  }
  if (!inEvent_) deliverCancels();
}

void TouchRouter::deliverCancels() {
  if (toCancel_.empty()) return;
  // The list is emptied before delivery, so claims made by a handler start a new list and are not
  // lost or repeated.
  const TouchSet touches = std::move(toCancel_);
  toCancel_.clear();
  // No event is current when a timer made the decision, so one is built around these touches.
  const std::shared_ptr<Event> event = currentEvent_ ? currentEvent_ : makeEvent(touches);
  deliver(touches, TouchPhase::Cancelled, *event);
}

void TouchRouter::releaseHeldEnds() {
  if (inEvent_ || held_.empty()) return;  // inside an event the views' turn comes later
  TouchSet ready;
  for (auto it = held_.begin(); it != held_.end();) {
    const std::shared_ptr<Touch> touch = *it;
    const bool undecided = awaitsDecision(*touch);
    if (undecided) {
      ++it;
      continue;
    }
    // Ready touches leave held_ before any handler runs, so a nested call cannot deliver the same
    // end again.
    ready.push_back(touch);
    it = held_.erase(it);
  }
  if (ready.empty()) return;
  const std::shared_ptr<Event> event = currentEvent_ ? currentEvent_ : makeEvent(ready);
  deliver(ready, TouchPhase::Ended, *event);
}

// A recogniser that is decided while one of its fingers is still down keeps its final state until
// a later event finds it without active touches.
void TouchRouter::resetFinished(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
  bool any = false;
  for (const auto& r : recognizers)
    if (isFinal(r->state()) && r->activeTouches().empty()) {
      r->doReset();
      any = true;
    }
  if (any) releaseHeldEnds();
}

void TouchRouter::transition(GestureRecognizer& r, GestureState state) {
  const GestureState old = r.state_;
  if (isFinal(old) && state != GestureState::Possible) return;  // decided: waits for its reset
  // Nothing has been recognised yet, so there is nothing to change or cancel.
  if (old == GestureState::Possible && (state == GestureState::Changed || state == GestureState::Cancelled)) return;
  // Possible to Began starts a continuous gesture, and Possible to Ended recognises a discrete one
  // in a single step. Both need permission, and a refusal turns into Failed, which runs no
  // actions.
  const bool recognizing =
      old == GestureState::Possible && (state == GestureState::Began || state == GestureState::Ended);
  if (recognizing && !canRecognize(r)) state = GestureState::Failed;
  r.state_ = state;
  if (state == GestureState::Failed) {
    // This failure may have been the last decision a held end was waiting for.
    releaseHeldEnds();
  } else {
    // The views lose the touches after the action has run.
    r.runActions();
    if (recognizing && r.cancelsTouchesInView()) claimTouches(r);
  }
  // Outside the recognisers' turn there may be no send to reset it afterwards, so it happens here,
  // provided no finger is still down.
  if (!inEvent_ && isFinal(r.state_) && r.activeTouches().empty()) {
    r.doReset();
    releaseHeldEnds();
  }
}

}  // namespace ui
