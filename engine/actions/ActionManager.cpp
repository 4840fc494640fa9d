// Action manager: one element per target, removal during update marks slots and compacts later.
#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"

namespace engine {

// Keeps one element per target, holding references to the target and its actions, and steps them
// on each update. While updating_ is above zero, a removal only nulls the action's slot, so loops
// higher up the call stack keep valid indexes. Once the count is back at zero, compact erases the
// null slots, drops elements left without actions and releases their targets.
ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
  ++updating_;  // no compaction while tearing down
  for (auto& element : elements_) {
    for (Action* action : element->actions)
      if (action) {
        action->stop();
        action->release();
      }
    element->actions.clear();
    // compact has already released the target of a removed element, so a second release here would
    // be one too many.
    if (!element->removed) element->target->release();
  }
  elements_.clear();
}

// Removed elements are skipped, so a target whose element is on its way out counts as having none.
std::shared_ptr<ActionManager::Element> ActionManager::find(Node* target) const {
  for (const auto& element : elements_)
    if (!element->removed && element->target == target) return element;
  return nullptr;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  ENGINE_ASSERT(action != nullptr && target != nullptr, "action and target must be non-nil");
  if (!action || !target) return;
  // The search covers all targets, not just this one, because an action stores a single target and
  // a single progress.
  for (const auto& element : elements_)
    for (Action* a : element->actions)
      if (a == action) {
        ENGINE_ASSERT(false, "runAction: action already running");
        return;
      }
  auto element = find(target);
  if (!element) {
    element = std::make_shared<Element>();
    element->target = target;
    element->paused = paused;
    target->retain();
    elements_.push_back(element);
  }
  action->retain();
  element->actions.push_back(action);
  action->startWithTarget(target);
}

void ActionManager::removeAt(const std::shared_ptr<Element>& element, size_t index) {
  Action* action = element->actions[index];
  if (!action) return;
  // The slot is emptied before stop and release, so if either calls back into the manager, this
  // action is no longer found and cannot be released twice.
  element->actions[index] = nullptr;
  action->stop();
  action->release();
  if (!updating_) compact();
}

void ActionManager::compact() {
  for (auto& element : elements_) {
    auto& actions = element->actions;
    // [A, null, B] becomes [A, B], while [null] becomes empty and its element is removed below.
    actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
    if (actions.empty() && !element->removed) {
      // Marked before the release, so find no longer returns this element while the target is
      // possibly being destroyed.
      element->removed = true;
      element->target->release();
    }
  }
  elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                 [](const std::shared_ptr<Element>& e) { return e->removed; }),
                  elements_.end());
}

void ActionManager::removeAllActions() {
  // The copied pointers keep the elements alive and the loop steady even if a stop callback
  // changes elements_.
  auto elements = elements_;
  ++updating_;
  for (auto& element : elements)
    for (size_t i = 0; i < element->actions.size(); ++i) removeAt(element, i);
  --updating_;
  if (!updating_) compact();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  auto element = find(target);
  if (!element) return;
  // Holds compaction back during the loop. With [A, B], compacting after A would move B to slot 0,
  // and the loop would go on at slot 1 and miss it.
  ++updating_;
  for (size_t i = 0; i < element->actions.size(); ++i) removeAt(element, i);
  --updating_;
  if (!updating_) compact();
}

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  for (auto& element : elements_)
    for (size_t i = 0; i < element->actions.size(); ++i)
      if (element->actions[i] == action) {
        // removeAt may compact and erase this element from elements_, which would leave the loop's
        // reference dangling; the copy keeps it alive. The return then leaves before the loops
        // touch the changed lists.
        auto keep = element;
        removeAt(keep, i);
        return;
      }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  ENGINE_ASSERT(tag != Action::kInvalidTag, "Invalid tag");
  auto element = find(target);
  if (!element) return;
  for (size_t i = 0; i < element->actions.size(); ++i)
    if (element->actions[i] && element->actions[i]->getTag() == tag) {
      removeAt(element, i);
      // Leaving at once matters, since the removal may have shifted the remaining slots.
      return;
    }
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
  auto element = find(target);
  if (!element) return nullptr;
  for (Action* action : element->actions)
    if (action && action->getTag() == tag) return action;
  return nullptr;
}

unsigned ActionManager::numberOfRunningActionsInTarget(Node* target) const {
  auto element = find(target);
  if (!element) return 0;
  // Null slots are not counted: during an update [A, null, B] gives 2.
  return static_cast<unsigned>(std::count_if(element->actions.begin(), element->actions.end(),
                                             [](const Action* a) { return a != nullptr; }));
}

void ActionManager::pauseTarget(Node* target) {
  // A target without actions has no element, so nothing is remembered for it; a later addAction
  // uses its own paused argument.
  if (auto element = find(target)) element->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  if (auto element = find(target)) element->paused = false;
}

bool ActionManager::isTargetPaused(Node* target) const {
  auto element = find(target);
  // False also for a target that has no actions.
  return element && element->paused;
}

void ActionManager::update(float dt) {
  // A counter rather than a flag, because a callback may start another update or a bulk removal
  // inside this one.
  ++updating_;
  // The outermost update reuses the member buffer, so a steady frame allocates nothing.
  std::vector<std::shared_ptr<Element>> local;
  // A nested update needs its own list, as the outer one is still walking snapshot_.
  auto& elements = updating_ == 1 ? snapshot_ : local;
  elements.assign(elements_.begin(), elements_.end());
  for (auto& element : elements) {
    if (element->removed) continue;
    // Only the actions present now; ones added by a callback wait for the next frame.
    size_t count = element->actions.size();
    // The list can grow but not shrink while updating_ is above zero, so every index below count
    // stays valid.
    for (size_t i = 0; i < count; ++i) {
      if (element->paused) break;  // a callback may pause the target
      Action* action = element->actions[i];
      if (!action) continue;
      action->retain();  // the step may remove it (stopAllActions from a CallFunc)
      action->step(dt);
      // If the step removed the action, its slot is now null and the comparison fails, so stop
      // does not run twice.
      if (element->actions[i] == action && action->isDone()) removeAt(element, i);
      // Pairs with the retain above; for an action removed meanwhile this may be the last
      // reference.
      action->release();
    }
  }
  // Drops the copied references so that removed elements do not live on until the next update.
  elements.clear();
  --updating_;
  if (!updating_) compact();
}

}  // namespace engine
