#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

// Gesture recognisers watch the touches that land on their view (or inside it) and decide
// whether they make a gesture. A discrete recogniser (tap) goes from Possible to Ended
// ("recognised") or Failed; a continuous one (pan, long press) goes Possible, Began, Changed...,
// then Ended or Cancelled, or Failed before it began. The actions run at every state change
// except to Failed, on the main thread, with the recogniser as argument.
//
// Among the recognisers that watch the same touches, one that has begun (or recognised) keeps
// the others from beginning or recognising until its gesture is over: they fail when they try,
// unless a delegate lets the two recognise together. There is no "require to fail". When one
// recognises and cancelsTouchesInView is on (the default), its touches are taken from the
// views: they get touchesCancelled and nothing more of those touches. With delaysTouchesEnded
// (the default) a view hears of a touch's end only once every recogniser still undecided about
// it has decided, and hears a cancel instead if one of them recognised.
//
// Recognisers are made with std::make_shared and attached with View::addGestureRecognizer.

namespace ui {

class View;
class TouchRouter;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer;

// All optional; the defaults are the platform's behaviour without a delegate.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
  }
  virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) {
    (void)recognizer;
    (void)other;
    return false;
  }
  virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
    (void)recognizer;
    (void)touch;
    return true;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  void addTarget(Action action);
  void removeAllTargets() { actions_.clear(); }

  GestureState state() const { return state_; }
  std::shared_ptr<View> view() const;
  bool isEnabled() const { return enabled_; }
  // Turning a recogniser off ends its gesture: Cancelled if it had begun, else Failed.
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouches_ = cancels; }
  bool delaysTouchesEnded() const { return delaysEnded_; }
  void setDelaysTouchesEnded(bool delays) { delaysEnded_ = delays; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The touches of the gesture: for a discrete recogniser all that took part (so a two-finger
  // tap reports 2 when it is recognised); for a continuous one those still down (0 once the
  // gesture has ended).
  size_t numberOfTouches() const { return reportedTouches().size(); }
  // The centre of those touches; after they have gone, where they were last.
  Point locationInView(const View* view) const;
  Point locationOfTouch(size_t index, const View* view) const;

 protected:
  virtual bool isDiscrete() const { return false; }
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  // The default ends a begun gesture as Cancelled and fails an undecided one.
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  // Back to Possible with no touches, after a gesture; subclasses drop their own state here.
  virtual void reset() {}

  // Asks for a new state; the router may refuse a recognition (another recogniser won).
  void setState(GestureState state);
  // Every touch received since the last reset, in the order they came.
  const TouchSet& trackedTouches() const { return touches_; }
  TouchSet activeTouches() const;
  // The centre of the active touches in window coordinates (the last centre when none).
  Point centroid() const;

 private:
  friend class TouchRouter;
  friend class View;
  void attach(View* view);
  TouchSet reportedTouches() const;
  void receiveBegan(const TouchSet& touches, const Event& event);
  void doReset();
  void runActions();

  std::vector<Action> actions_;
  GestureState state_ = GestureState::Possible;
  View* view_ = nullptr;  // set by the view while attached
  bool enabled_ = true;
  bool cancelsTouches_ = true;
  bool delaysEnded_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  TouchSet touches_;
  mutable Point lastCentroid_;
};

}  // namespace ui
