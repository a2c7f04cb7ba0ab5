/*
 * Holds the state, touches and actions that gesture recognisers share. Touches enter through
 * receiveBegan, which records them before the touchesBegan hook runs. State changes go through
 * setState, which hands them to the window's touch router, or applies them directly when there is
 * no window. The recorded touches stay until doReset, and the locations are computed from them.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action) {
  if (action) actions_.push_back(std::move(action));
}

std::shared_ptr<View> GestureRecognizer::view() const { return view_ ? view_->sharedView() : nullptr; }

// Changing the view drops a gesture in progress without running its actions.
void GestureRecognizer::attach(View* view) {
  view_ = view;
  doReset();
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ && !enabled) {
    if (state_ == GestureState::Began || state_ == GestureState::Changed)
      setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible && !touches_.empty())
      setState(GestureState::Failed);
  }
  // Set last, so isEnabled() still answers true during the state change above.
  enabled_ = enabled;
}

void GestureRecognizer::setState(GestureState state) {
  std::shared_ptr<Window> window = view_ ? view_->window() : nullptr;
  if (window) {
    window->touchRouter().transition(*this, state);
    return;
  }
  state_ = state;
  if (state != GestureState::Failed) runActions();
}

void GestureRecognizer::runActions() {
  // Keeps the recogniser alive if an action drops its last owner; the lock gives null, without
  // throwing, when no shared_ptr owns it.
  const std::shared_ptr<GestureRecognizer> keep = weak_from_this().lock();
  const std::vector<Action> actions = actions_;  // an action may add or remove targets
  for (const Action& action : actions) action(*this);
}

void GestureRecognizer::doReset() {
  // Assigned directly, since setState would run the actions.
  state_ = GestureState::Possible;
  touches_.clear();
  reset();
}

// A touch already recorded is not added twice, but the hook still gets the whole set.
void GestureRecognizer::receiveBegan(const TouchSet& touches, const Event& event) {
  for (const auto& touch : touches)
    if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) touches_.push_back(touch);
  touchesBegan(touches, event);
}

void GestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
}

void GestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
}

void GestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
  if (state_ == GestureState::Began || state_ == GestureState::Changed)
    setState(GestureState::Cancelled);
  else if (state_ == GestureState::Possible)
    setState(GestureState::Failed);
}

TouchSet GestureRecognizer::activeTouches() const {
  TouchSet active;
  for (const auto& touch : touches_)
    if (touch->isActive()) active.push_back(touch);
  return active;
}

TouchSet GestureRecognizer::reportedTouches() const {
  // A finished tap's touches may have lifted, so counting only active ones could give 0.
  if (isDiscrete() && state_ == GestureState::Ended) return touches_;
  return activeTouches();
}

Point GestureRecognizer::centroid() const {
  const TouchSet touches = reportedTouches();
  if (touches.empty()) return lastCentroid_;
  Point sum;
  for (const auto& touch : touches) sum = sum + touch->locationInView(nullptr);
  // Touches at (10, 20) and (30, 40) sum to (40, 60), giving (20, 30), kept for when none remain.
  lastCentroid_ = sum * (1.0f / static_cast<float>(touches.size()));
  return lastCentroid_;
}

Point GestureRecognizer::locationInView(const View* view) const {
  const Point inWindow = centroid();
  return view ? view->convertPointFromView(inWindow, nullptr) : inWindow;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
  const TouchSet touches = reportedTouches();
  // An index past the end falls back to the centroid.
  if (index >= touches.size()) return locationInView(view);
  return touches[index]->locationInView(view);
}

}  // namespace ui
