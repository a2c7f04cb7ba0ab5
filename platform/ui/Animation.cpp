/*
 * Evaluates animations at a given moment. resolve() must run first, since it fixes the start and
 * end that apply() blends; apply() then turns local time into an eased fraction through progressAt
 * and writes the result to the key path. A group passes both calls on to its children, giving them
 * its own eased time.
 */
#include "platform/ui/Animation.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

double currentMediaTime() { return foundation::RunLoop::main().clock()->now(); }

double Animation::activeDuration(double parentDuration) const {
  if (duration_ > 0) return duration_;
  return parentDuration > 0 ? parentDuration : kDefaultDuration;
}

std::optional<float> Animation::progressAt(double localTime, double duration) const {
  const bool backwards = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
  const bool forwards = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both;
  if (localTime < 0) {
    if (!backwards) return std::nullopt;
    localTime = 0;
  }
  // The end itself still belongs to the animation, so that a group frozen at its end shows
  // its members' end values.
  if (localTime > duration) {
    if (!forwards) return std::nullopt;
    localTime = duration;
  }
  // A zero duration counts as finished, which also avoids dividing by zero.
  const float fraction = duration > 0 ? static_cast<float>(localTime / duration) : 1.0f;
  return timing_ ? timing_->evaluate(fraction) : fraction;
}

void BasicAnimation::resolve(KeyPathAccess& presentation) {
  const AnimationValue current = presentation.get(keyPath_);
  const bool hasFrom = !std::holds_alternative<std::monostate>(from_);
  const bool hasTo = !std::holds_alternative<std::monostate>(to_);
  const bool hasBy = !std::holds_alternative<std::monostate>(by_);
  start_ = hasFrom ? from_ : current;
  if (hasTo)
    end_ = to_;
  else if (hasBy)
    end_ = addValues(start_, by_);
  else
    end_ = std::monostate{};
}

void BasicAnimation::apply(KeyPathAccess& values, double localTime, double parentDuration) const {
  const std::optional<float> progress = progressAt(localTime, activeDuration(parentDuration));
  if (!progress) return;
  // An open end is read again on each call, so it follows changes in the value underneath.
  const AnimationValue end = std::holds_alternative<std::monostate>(end_) ? values.get(keyPath_) : end_;
  if (std::holds_alternative<std::monostate>(start_) || std::holds_alternative<std::monostate>(end)) return;
  values.set(keyPath_, interpolate(start_, end, *progress));
}

AnimationGroup::AnimationGroup(const AnimationGroup& other) : Animation(other) {
  // Children are cloned because resolve() writes into them; shared ones would mix up the start
  // values of two layers.
  for (const auto& child : other.children_) children_.push_back(child->clone());
}

void AnimationGroup::setAnimations(const std::vector<std::shared_ptr<Animation>>& animations) {
  children_.clear();
  for (const auto& child : animations)
    if (child) children_.push_back(child->clone());
}

void AnimationGroup::resolve(KeyPathAccess& presentation) {
  for (auto& child : children_) child->resolve(presentation);
}

void AnimationGroup::apply(KeyPathAccess& values, double localTime, double parentDuration) const {
  const double duration = activeDuration(parentDuration);
  const std::optional<float> progress = progressAt(localTime, duration);
  if (!progress) return;
  // Halfway through a 2-second group this is 1, so a child beginning at 0.25 is applied at 0.75.
  const double groupTime = *progress * duration;
  for (const auto& child : children_) child->apply(values, groupTime - child->beginTime(), duration);
}

}  // namespace ui
