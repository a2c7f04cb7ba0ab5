#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/LayerProperties.h"
#include "platform/ui/TimingFunction.h"

// Inside the animation machinery: the open view animation blocks and transactions, which
// collect the property changes made while they are open and turn them into animations when
// they close, and the completion groups that call a block's completion once all its
// animations have stopped. Main thread only.

namespace ui {

class Layer;

namespace detail {

struct CompletionGroup;

// The groups that running animations wait on are owned here, not by the layers that run them, as
// a display's animation clock owns what it runs: a completion may hold the very view it animates,
// and a layer holding it back would make a cycle that nothing breaks while the clock stands
// still. A group leaves when it fires; forgetRunningGroups() drops them all (tests, between runs).
void keepRunningGroup(const std::shared_ptr<CompletionGroup>& group);
void forgetRunningGroups();
size_t runningGroupCount();

struct CompletionGroup {
  int pending = 0;
  bool finished = true;
  bool sealed = false;
  bool fired = false;
  std::function<void(bool)> completion;

  void add() { ++pending; }
  void stopped(bool wasFinished);
  // No more animations will join; fires at once when all of them have already stopped.
  void seal();
};

struct RecordedChange {
  std::weak_ptr<Layer> layer;
  std::string key;
  AnimationValue from;  // the presentation value just before the change
};

struct Scope {
  enum class Kind { ViewBlock, Transaction, NoAnimation };
  Kind kind = Kind::ViewBlock;
  double duration = 0;
  double delay = 0;
  unsigned options = 0;
  std::optional<TimingFunction> timing;
  bool disableActions = false;
  std::function<void(bool)> completion;
  std::vector<RecordedChange> changes;
  std::shared_ptr<CompletionGroup> group = std::make_shared<CompletionGroup>();
};

// Innermost last.
std::vector<std::unique_ptr<Scope>>& openScopes();
Scope* innermost(Scope::Kind kind);

// Records a change of `key` on `layer` with the innermost scope that animates that layer.
void layerWillChange(Layer& layer, const char* key);

// The groups of the open transactions: every animation added now joins them.
std::vector<std::shared_ptr<CompletionGroup>> openTransactionGroups();

// Adds an animation per recorded change, from the recorded value to the model value, to the
// scope's group and the open transactions' groups.
void animateChanges(Scope& scope, const TimingFunction& timing, bool blocksInteraction);

// Runs `fn(finished)` after `delay` seconds on the main run loop (at the earliest next turn).
void completeLater(std::function<void(bool)> fn, bool finished, double delay);

}  // namespace detail
}  // namespace ui
