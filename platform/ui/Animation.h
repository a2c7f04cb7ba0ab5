#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/LayerProperties.h"
#include "platform/ui/TimingFunction.h"

// Explicit layer animations: a basic animation moves one key path (LayerProperties.h lists
// them) between two values; a group runs several on one timeline. Layer::addAnimation() takes
// a copy, so an animation object can be set up once and added to many layers.
//
// Time is the run-loop clock (currentMediaTime()); an animation's start and stop reach its
// delegate through the main run loop, so a test that turns the loop on a virtual clock sees
// them at their exact times.

namespace ui {

// Seconds on the main run loop's clock: the time all animations and gestures run on.
double currentMediaTime();

// What an animation shows outside its active time: before it (Backwards), after it
// (Forwards), both, or neither (Removed: the layer shows the value underneath).
enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation;

// Both calls are optional. didStart comes when the animation begins (at the earliest on the
// turn after it was added); didStop comes at its end with finished true, or on the turn after
// it was removed or replaced with finished false.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const Animation& animation) { (void)animation; }
  virtual void animationDidStop(const Animation& animation, bool finished) {
    (void)animation;
    (void)finished;
  }
};

class Animation {
 public:
  // The platform's duration when none is set: 0.25 s. Inside a group, an animation without a
  // duration of its own spans the group.
  static constexpr double kDefaultDuration = 0.25;

  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> clone() const = 0;

  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  // On its own: the clock time to begin at (0: when added). Inside a group: seconds after the
  // group's start.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double time) { beginTime_ = time; }
  // None: linear.
  const std::optional<TimingFunction>& timingFunction() const { return timing_; }
  void setTimingFunction(std::optional<TimingFunction> timing) { timing_ = timing; }
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode) { fillMode_ = mode; }
  // When false the animation stays on the layer after it ends (with Forwards: frozen at its end).
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }
  // Held weakly, unlike the platform's strong reference: the owner keeps its delegate alive.
  std::shared_ptr<AnimationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

  // For layers: fixes the values left open (a missing start value becomes the presentation
  // value at the moment of adding), then applies the animation `localTime` seconds after its
  // start, with `parentDuration` standing in for a missing duration.
  virtual void resolve(KeyPathAccess& presentation) = 0;
  virtual void apply(KeyPathAccess& values, double localTime, double parentDuration) const = 0;
  double activeDuration(double parentDuration) const;

 protected:
  // The eased fraction at `localTime`, or nullopt when the fill mode shows nothing then.
  std::optional<float> progressAt(double localTime, double duration) const;

 private:
  double duration_ = 0;
  double beginTime_ = 0;
  std::optional<TimingFunction> timing_;
  FillMode fillMode_ = FillMode::Removed;
  bool removedOnCompletion_ = true;
  std::weak_ptr<AnimationDelegate> delegate_;
};

// Moves one key path. With only a target value it starts from the presentation value; with
// only a start value it ends at the value underneath (the model, or what earlier animations
// make of it); a "by" value adds to the start.
class BasicAnimation : public Animation {
 public:
  explicit BasicAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
  std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

  const std::string& keyPath() const { return keyPath_; }
  const AnimationValue& fromValue() const { return from_; }
  const AnimationValue& toValue() const { return to_; }
  const AnimationValue& byValue() const { return by_; }
  void setFromValue(const AnimationValue& v) { from_ = v; }
  void setToValue(const AnimationValue& v) { to_ = v; }
  void setByValue(const AnimationValue& v) { by_ = v; }
  void setFromValue(double v) { from_ = static_cast<float>(v); }
  void setToValue(double v) { to_ = static_cast<float>(v); }
  void setByValue(double v) { by_ = static_cast<float>(v); }

  void resolve(KeyPathAccess& presentation) override;
  void apply(KeyPathAccess& values, double localTime, double parentDuration) const override;

 private:
  std::string keyPath_;
  AnimationValue from_, to_, by_;
  AnimationValue start_, end_;  // resolved; end_ empty: the value underneath
};

class AnimationGroup : public Animation {
 public:
  AnimationGroup() = default;
  AnimationGroup(const AnimationGroup& other);
  AnimationGroup& operator=(const AnimationGroup&) = delete;
  std::shared_ptr<Animation> clone() const override { return std::make_shared<AnimationGroup>(*this); }

  // Copies of the animations are kept; they run in order on the group's (eased) timeline.
  void setAnimations(const std::vector<std::shared_ptr<Animation>>& animations);
  const std::vector<std::shared_ptr<Animation>>& animations() const { return children_; }

  void resolve(KeyPathAccess& presentation) override;
  void apply(KeyPathAccess& values, double localTime, double parentDuration) const override;

 private:
  std::vector<std::shared_ptr<Animation>> children_;
};

}  // namespace ui
