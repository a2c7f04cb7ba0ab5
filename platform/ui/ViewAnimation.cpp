// View animation blocks: both the block form and the begin/commit form open a scope that
// records the changes to views' layers; closing it turns them into animations.

#include "platform/ui/ViewAnimation.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/AnimationScope.h"
#include "platform/ui/View.h"

namespace ui {

using detail::Scope;

namespace {

// Seconds a begin/commit block lasts until setAnimationDuration replaces the value.
constexpr double kBeginCommitDuration = 0.2;

// Read once when a block opens, so switching it inside an open block affects only blocks opened
// later.
bool g_animationsEnabled = true;

// Pushes a scope onto the stack shared by both block forms. Every openBlock needs its closeBlock,
// and nested blocks must close in reverse order because closeBlock looks only at the last scope.
void openBlock(double duration, double delay, unsigned options, std::optional<TimingFunction> timing,
               std::function<void(bool)> completion) {
  auto scope = std::make_unique<Scope>();
  scope->kind = Scope::Kind::ViewBlock;
  scope->duration = duration;
  scope->delay = delay;
  scope->options = options;
  scope->timing = timing;
  scope->disableActions = !g_animationsEnabled;
  scope->completion = std::move(completion);
  detail::openScopes().push_back(std::move(scope));
}

// Closes the last scope only if it is a view block, so a stray commit inside
// performWithoutAnimation is logged and leaves that scope in place.
void closeBlock() {
  auto& scopes = detail::openScopes();
  if (scopes.empty() || scopes.back()->kind != Scope::Kind::ViewBlock) {
    FOUNDATION_LOG("View animation commit without a matching begin");
    return;
  }
  Scope& open = *scopes.back();
  // Layout has to run while the scope is still open, or the frames it sets would not be recorded
  // in this block.
  if ((open.options & AnimationOption::LayoutSubviews) && !open.disableActions)
    for (size_t i = 0; i < open.changes.size(); ++i)  // layout may record further changes
      if (auto layer = open.changes[i].layer.lock(); layer && layer->view()) layer->view()->layoutIfNeeded();
  // Popped before any animation is made, so changes from here on no longer land in this block. The
  // local pointer keeps the scope alive for the rest of the method.
  std::unique_ptr<Scope> scope = std::move(scopes.back());
  scopes.pop_back();

  // A negative duration counts as zero here: delay 0.5 with duration -1 gives 0.5.
  const double total = scope->delay + std::max(scope->duration, 0.0);
  // With nothing to animate the completion is still handed on as finished, with the block's total
  // time, or with 0 when animations were disabled at opening.
  if (scope->disableActions || scope->duration <= 0 || scope->changes.empty()) {
    detail::completeLater(std::move(scope->completion), true, scope->disableActions ? 0 : total);
    return;
  }
  // A curve given through setAnimationCurve wins over the option bits; the begin/commit form opens
  // with options 0, which means ease-in-ease-out.
  const TimingFunction timing = scope->timing.value_or(timingForCurve(curveOfOptions(scope->options)));
  scope->group->completion = std::move(scope->completion);
  detail::animateChanges(*scope, timing, !(scope->options & AnimationOption::AllowUserInteraction));
  // With no animation pending, none can end and report, so the completion is taken back from the
  // group and handed on here.
  if (scope->group->pending == 0) {  // every changed layer has gone meanwhile
    scope->group->fired = true;
    detail::completeLater(std::move(scope->group->completion), true, total);
    return;
  }
  scope->group->seal();
}

// Null when no view block is open; the setters below then do nothing.
Scope* beginCommitScope() { return detail::innermost(Scope::Kind::ViewBlock); }

}  // namespace

TimingFunction timingForCurve(AnimationCurve curve) {
  switch (curve) {
    case AnimationCurve::EaseIn:
      return TimingFunction::easeIn();
    case AnimationCurve::EaseOut:
      return TimingFunction::easeOut();
    case AnimationCurve::Linear:
      return TimingFunction::linear();
    case AnimationCurve::EaseInOut:
      break;
  }
  return TimingFunction::easeInEaseOut();
}

// The curve sits in bits 16 to 19: options 0x20001 gives 2, EaseOut. Values 4 to 15 name no curve
// and fall back to EaseInOut.
AnimationCurve curveOfOptions(unsigned options) {
  const unsigned bits = (options >> 16) & 0xF;
  return bits <= 3 ? static_cast<AnimationCurve>(bits) : AnimationCurve::EaseInOut;
}

void View::animateWithDuration(double duration, std::function<void()> animations,
                               std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, 0, std::move(animations), std::move(completion));
}

// The animations run synchronously between opening and closing, which is how their changes reach
// this scope.
void View::animateWithDuration(double duration, double delay, unsigned options, std::function<void()> animations,
                               std::function<void(bool)> completion) {
  openBlock(duration, delay, options, std::nullopt, std::move(completion));
  if (animations) animations();
  closeBlock();
}

void View::beginAnimations(std::string name) {
  (void)name;  // only a label on the platform; nothing here reads it
  openBlock(kBeginCommitDuration, 0, 0, std::nullopt, {});
}

void View::setAnimationDuration(double seconds) {
  if (Scope* scope = beginCommitScope()) scope->duration = seconds;
}

void View::setAnimationDelay(double seconds) {
  if (Scope* scope = beginCommitScope()) scope->delay = seconds;
}

void View::setAnimationCurve(AnimationCurve curve) {
  if (Scope* scope = beginCommitScope()) scope->timing = timingForCurve(curve);
}

void View::setAnimationBeginsFromCurrentState(bool fromCurrent) {
  (void)fromCurrent;  // animations always begin from the presentation value
}

void View::setAnimationDidStop(std::function<void(bool)> didStop) {
  if (Scope* scope = beginCommitScope()) scope->completion = std::move(didStop);
}

void View::commitAnimations() { closeBlock(); }

void View::setAnimationsEnabled(bool enabled) { g_animationsEnabled = enabled; }

bool View::areAnimationsEnabled() { return g_animationsEnabled; }

// The scope pushed here lies on top while the changes run and is removed by a plain pop, so the
// changes must close every block they open themselves.
void View::performWithoutAnimation(const std::function<void()>& changes) {
  auto scope = std::make_unique<Scope>();
  scope->kind = Scope::Kind::NoAnimation;
  detail::openScopes().push_back(std::move(scope));
  if (changes) changes();
  detail::openScopes().pop_back();
}

}  // namespace ui
