/*
 * Keeps explicit transactions as scopes on the stack from detail::openScopes(). begin() pushes
 * one, the setters write to the innermost transaction, and commit() pops it, hands it to
 * detail::animateChanges() and arranges for its completion to run. With no transaction open, the
 * setters do nothing and the getters answer defaults.
 */
#include "platform/ui/Transaction.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationScope.h"

namespace ui {

using detail::Scope;

namespace {

constexpr double kImplicitDuration = 0.25;

Scope* current() { return detail::innermost(Scope::Kind::Transaction); }

}  // namespace

void Transaction::begin() {
  auto scope = std::make_unique<Scope>();
  scope->kind = Scope::Kind::Transaction;
  detail::openScopes().push_back(std::move(scope));
}

void Transaction::commit() {
  auto& scopes = detail::openScopes();
  // Only the top of the stack is examined, so a transaction lying beneath a scope of another kind
  // is left in place and the call is just logged.
  if (scopes.empty() || scopes.back()->kind != Scope::Kind::Transaction) {
    FOUNDATION_LOG("Transaction::commit without a matching begin");
    return;
  }
  std::unique_ptr<Scope> scope = std::move(scopes.back());
  scopes.pop_back();
  if (scope->duration <= 0) scope->duration = kImplicitDuration;
  detail::animateChanges(*scope, scope->timing.value_or(TimingFunction::standard()), false);
  scope->group->completion = std::move(scope->completion);
  // The count is read after animateChanges(), so the implicit animations have had their chance to
  // join the group.
  if (scope->group->pending == 0) {
    scope->group->fired = true;
    detail::completeLater(std::move(scope->group->completion), true, 0);
  } else {
    scope->group->seal();
  }
}

double Transaction::animationDuration() {
  Scope* scope = current();
  return scope && scope->duration > 0 ? scope->duration : kImplicitDuration;
}

void Transaction::setAnimationDuration(double seconds) {
  if (Scope* scope = current()) scope->duration = seconds;
}

std::optional<TimingFunction> Transaction::animationTimingFunction() {
  Scope* scope = current();
  return scope ? scope->timing : std::nullopt;
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> timing) {
  if (Scope* scope = current()) scope->timing = timing;
}

bool Transaction::disableActions() {
  Scope* scope = current();
  return scope && scope->disableActions;
}

void Transaction::setDisableActions(bool disable) {
  if (Scope* scope = current()) scope->disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
  Scope* scope = current();
  if (!scope) return;
  if (!completion) {
    scope->completion = nullptr;
    return;
  }
  // The scope's completion takes a bool, which this block ignores. An empty function is stored as
  // null above, because a wrapper around it would look callable and then throw
  // std::bad_function_call.
  scope->completion = [fn = std::move(completion)](bool) { fn(); };
}

}  // namespace ui
