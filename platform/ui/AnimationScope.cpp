/*
 * Property changes are caught before they happen: layerWillChange walks the open scopes from the
 * innermost outwards and stores the old presentation value in the one that takes the layer.
 * animateChanges later turns a scope's records into animations tied to completion groups. A group
 * counts its pending animations and fires once it is both sealed and down to zero. The scope stack
 * and the registry of running groups are plain statics without locks, so all of this stays on one
 * thread.
 */
#include "platform/ui/AnimationScope.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"

namespace ui::detail {

namespace {

std::vector<std::shared_ptr<CompletionGroup>>& runningGroups() {
  // Never deleted, so no group or captured view is destroyed during static destruction at exit.
  static auto* groups = new std::vector<std::shared_ptr<CompletionGroup>>;  // main thread only
  return *groups;
}

// Fires the group's completion once; the group leaves the registry first (the caller holds it).
void fire(CompletionGroup& group) {
  // Set before the callback runs, so a stopped() or seal() reached from inside it cannot fire the
  // group again.
  group.fired = true;
  auto& groups = runningGroups();
  std::erase_if(groups, [&](const std::shared_ptr<CompletionGroup>& g) { return g.get() == &group; });
  if (auto fn = std::move(group.completion)) fn(group.finished);
}

}  // namespace

void keepRunningGroup(const std::shared_ptr<CompletionGroup>& group) {
  auto& groups = runningGroups();
  if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
}

void forgetRunningGroups() {
  std::vector<std::shared_ptr<CompletionGroup>> old;
  // The registry is emptied before the groups die at the end of this function, so destructors that
  // reach back into it find a valid, empty list. Completions dropped here are not called.
  old.swap(runningGroups());
}

size_t runningGroupCount() { return runningGroups().size(); }

void CompletionGroup::stopped(bool wasFinished) {
  // One interrupted animation settles the result: stops of true, false, true report false.
  finished = finished && wasFinished;
  --pending;
  // The count may touch zero while animations are still being added; until the group is sealed
  // that means nothing, and seal() then does the firing.
  if (sealed && pending <= 0 && !fired) fire(*this);
}

void CompletionGroup::seal() {
  sealed = true;
  if (pending <= 0 && !fired) fire(*this);
}

std::vector<std::unique_ptr<Scope>>& openScopes() {
  static std::vector<std::unique_ptr<Scope>> scopes;
  return scopes;
}

Scope* innermost(Scope::Kind kind) {
  auto& scopes = openScopes();
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if ((*it)->kind == kind) return it->get();
  return nullptr;
}

namespace {

bool accepts(const Scope& scope, const Layer& layer) {
  switch (scope.kind) {
    case Scope::Kind::ViewBlock:
      return layer.view() != nullptr;
    case Scope::Kind::Transaction:
      // Layers of their own animate implicitly, once they are part of a tree.
      return layer.view() == nullptr && layer.superlayer() != nullptr && !scope.disableActions;
    // Takes the same layers as a view block, so the search ends here for them, while layers
    // without a view pass on to an outer transaction.
    case Scope::Kind::NoAnimation:
      return layer.view() != nullptr;
  }
  return false;
}

}  // namespace

void layerWillChange(Layer& layer, const char* key) {
  auto& scopes = openScopes();
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    Scope& scope = **it;
    if (!accepts(scope, layer)) continue;
    if (scope.kind == Scope::Kind::NoAnimation) return;
    // The first value wins: opacity going 1, 0.5, 0 inside one block is recorded once, from 1.
    for (const RecordedChange& change : scope.changes)
      if (change.key == key && change.layer.lock().get() == &layer) return;
    scope.changes.push_back({layer.weak_from_this(), key, layer.presentationValue(key)});
    return;
  }
}

std::vector<std::shared_ptr<CompletionGroup>> openTransactionGroups() {
  std::vector<std::shared_ptr<CompletionGroup>> groups;
  for (const auto& scope : openScopes())
    if (scope->kind == Scope::Kind::Transaction) groups.push_back(scope->group);
  return groups;
}

void animateChanges(Scope& scope, const TimingFunction& timing, bool blocksInteraction) {
  // Read once, so delayed changes of one scope share a begin time.
  const double now = currentMediaTime();
  for (const RecordedChange& change : scope.changes) {
    const std::shared_ptr<Layer> layer = change.layer.lock();
    if (!layer) continue;
    BasicAnimation animation(change.key);
    animation.setFromValue(change.from);
    animation.setDuration(scope.duration);
    animation.setTimingFunction(timing);
    if (scope.delay > 0) {
      animation.setBeginTime(now + scope.delay);
      animation.setFillMode(FillMode::Backwards);  // the old value shows while waiting
    }
    std::vector<std::shared_ptr<CompletionGroup>> groups = openTransactionGroups();
    groups.push_back(scope.group);
    addAnimation(*layer, animation, change.key, std::move(groups), blocksInteraction);
  }
}

void completeLater(std::function<void(bool)> fn, bool finished, double delay) {
  if (!fn) return;
  foundation::RunLoop::main().after(delay, [fn = std::move(fn), finished] { fn(finished); });
}

}  // namespace ui::detail
