// The animations of a layer: adding, replacing by key, their start and end on the main run
// loop, and the presentation values they make.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AnimationScope.h"
#include "platform/ui/Layer.h"

namespace ui {

namespace detail {

// Layer::add() is private; this friend lets other code pass its own completion groups and the
// interaction flag, which the public addAnimation() does not offer.
void addAnimation(Layer& layer, const Animation& animation, std::string key,
                  std::vector<std::shared_ptr<CompletionGroup>> groups, bool blocksInteraction) {
  layer.add(animation, std::move(key), std::move(groups), blocksInteraction);
}

}  // namespace detail

void Layer::addAnimation(const Animation& animation, std::string key) {
  add(animation, std::move(key), detail::openTransactionGroups(), false);
}

void Layer::add(const Animation& animation, std::string key,
                std::vector<std::shared_ptr<detail::CompletionGroup>> groups, bool blocksInteraction) {
  // The layer runs its own copy, so filling in the start values below leaves the caller's
  // animation as it was.
  std::shared_ptr<Animation> copy = animation.clone();
  if (auto* basic = dynamic_cast<BasicAnimation*>(copy.get()); basic && !isAnimatableKeyPath(basic->keyPath())) return;
  {
    // Open start values come from what is on screen now, the animation being replaced included.
    LayerProperties now = presentation();
    KeyPathAccess access(now);
    copy->resolve(access);
  }
  // The old animation comes off only after the new one has been resolved against it. Since this is
  // done on each add, a non-empty key is held by at most one entry.
  if (!key.empty())
    for (size_t i = 0; i < animations_.size(); ++i)
      if (animations_[i].key == key) {
        stopEarly(i);
        break;
      }

  const double now = currentMediaTime();
  Running r;
  r.id = nextAnimationId_++;
  r.key = std::move(key);
  r.animation = copy;
  // A positive begin time is taken as a point in media time; otherwise the animation begins now.
  r.begin = copy->beginTime() > 0 ? copy->beginTime() : now;
  r.end = r.begin + copy->activeDuration(0);
  for (const auto& group : groups) {
    detail::keepRunningGroup(group);
    // Each add() is answered by one stopped(), from ended() or from the report stopEarly() posts,
    // provided the group still exists.
    group->add();
    r.groups.push_back(group);
  }
  r.blocksInteraction = blocksInteraction;
  // The calls carry a weak pointer and an id: the layer may be gone by then, and positions in
  // animations_ shift as entries are removed.
  const std::weak_ptr<Layer> self = weak_from_this();
  const uint64_t id = r.id;
  auto& loop = foundation::RunLoop::main();
  if (copy->delegate())
    r.startCall = loop.after(r.begin - now, [self, id] {
      if (auto layer = self.lock()) layer->started(id);
    });
  r.endCall = loop.after(r.end - now, [self, id] {
    if (auto layer = self.lock()) layer->ended(id);
  });
  animations_.push_back(std::move(r));
}

void Layer::started(uint64_t id) {
  for (const Running& r : animations_)
    if (r.id == id) {
      // The delegate may remove this animation, leaving r dangling, so a reference of its own is
      // held and the loop is left right after the call.
      const std::shared_ptr<Animation> animation = r.animation;
      if (auto delegate = animation->delegate()) delegate->animationDidStart(*animation);
      return;
    }
}

void Layer::ended(uint64_t id) {
  for (size_t i = 0; i < animations_.size(); ++i) {
    if (animations_[i].id != id) continue;
    const std::shared_ptr<Animation> animation = animations_[i].animation;
    const std::vector<std::weak_ptr<detail::CompletionGroup>> groups = std::move(animations_[i].groups);
    animations_[i].groups.clear();
    // An empty endCall marks the entry as ended. If it stays for its fill, stopEarly() will later
    // drop it without a second report, and it no longer blocks interaction.
    animations_[i].endCall = {};
    if (animation->isRemovedOnCompletion()) animations_.erase(animations_.begin() + static_cast<long>(i));
    // The callbacks come last, working from locals, because a delegate or completion may change
    // animations_.
    if (auto delegate = animation->delegate()) delegate->animationDidStop(*animation, true);
    for (const auto& weak : groups)
      if (const auto group = weak.lock()) group->stopped(true);
    return;
  }
}

void Layer::stopEarly(size_t index) {
  Running r = std::move(animations_[index]);
  animations_.erase(animations_.begin() + static_cast<long>(index));
  auto& loop = foundation::RunLoop::main();
  loop.cancel(r.startCall);
  if (!r.endCall) return;  // it has ended already and was kept for its fill
  loop.cancel(r.endCall);
  // Posting the report lets add() or the destructor finish before outside code runs.
  loop.post([animation = r.animation, groups = std::move(r.groups)] {
    if (auto delegate = animation->delegate()) delegate->animationDidStop(*animation, false);
    for (const auto& weak : groups)
      if (const auto group = weak.lock()) group->stopped(false);
  });
}

std::shared_ptr<const Animation> Layer::animationForKey(std::string_view key) const {
  for (const Running& r : animations_)
    if (!r.key.empty() && r.key == key) return r.animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const Running& r : animations_)
    if (!r.key.empty()) keys.push_back(r.key);
  return keys;
}

void Layer::removeAnimationForKey(std::string_view key) {
  for (size_t i = 0; i < animations_.size(); ++i)
    if (!animations_[i].key.empty() && animations_[i].key == key) return stopEarly(i);
}

void Layer::removeAllAnimations() {
  while (!animations_.empty()) stopEarly(0);
}

bool Layer::isAnimationBlockingInteraction() const {
  const double now = currentMediaTime();
  // The time check also covers an animation whose end has passed but whose end call the run loop
  // has not yet made. One whose begin lies ahead already blocks.
  for (const Running& r : animations_)
    if (r.blocksInteraction && r.endCall && now < r.end) return true;
  return false;
}

LayerProperties Layer::presentation() const {
  LayerProperties out = model_;
  if (animations_.empty()) return out;
  const double now = currentMediaTime();
  KeyPathAccess access(out);
  // Animations apply in the order they were added, so a later one works on the result of those
  // before it.
  for (const Running& r : animations_) r.animation->apply(access, now - r.begin, 0);
  // Changes to parts of a transform stay inside the access until finish() composes them into out.
  access.finish();
  return out;
}

AnimationValue Layer::presentationValue(std::string_view path) const {
  // The full set is worked out even for one path, because "frame" depends on the animated bounds,
  // position and transform together.
  LayerProperties now = presentation();
  KeyPathAccess access(now);
  return access.get(path);
}

}  // namespace ui
