// Runs the actions of every node each frame (as the scheduler's first per-frame update).
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class Node;

class ActionManager : public Ref {
 public:
  ActionManager();

  // Starts `action` on `target` at once (startWithTarget) and retains both until the action is
  // done or removed. `paused` applies when the target has no running actions yet; otherwise the
  // target keeps its paused state. An action that already runs is refused with an assertion.
  void addAction(Action* action, Node* target, bool paused);
  // Removing stops the action (Action::stop) and releases it. Safe at any time, also from inside
  // an action's own step (the running action stays alive until its step returns).
  void removeAllActions();
  void removeAllActionsFromTarget(Node* target);
  void removeAction(Action* action);
  // Removes the first action of the target with the tag.
  void removeActionByTag(int tag, Node* target);
  Action* getActionByTag(int tag, Node* target) const;
  unsigned numberOfRunningActionsInTarget(Node* target) const;

  void pauseTarget(Node* target);
  void resumeTarget(Node* target);
  bool isTargetPaused(Node* target) const;

  // Steps every action of every unpaused target by dt; finished actions are stopped and
  // removed. Actions added during the update first step in the next one.
  void update(float dt);

 private:
  ~ActionManager() override;
  struct Element {
    Node* target = nullptr;        // retained while the element exists
    std::vector<Action*> actions;  // retained; null marks a removed slot
    bool paused = false;
    bool removed = false;
  };
  std::shared_ptr<Element> find(Node* target) const;
  void removeAt(const std::shared_ptr<Element>& element, size_t index);
  void compact();

  std::vector<std::shared_ptr<Element>> elements_;  // in order of first action
  std::vector<std::shared_ptr<Element>> snapshot_;  // update()'s copy, capacity kept
  int updating_ = 0;
};

}  // namespace engine
