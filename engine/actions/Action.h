// The action base classes: Action (started on a node, stepped every frame), FiniteTimeAction
// (has a duration), ActionInterval (progress over time) and ActionInstant (happens at once).
// Write a new interval action (Animate, for instance) by deriving from ActionInterval and
// overriding startWithTarget (call the base), update(t) and, if it must restore something, stop.
#pragma once

#include "engine/base/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
 public:
  static constexpr int kInvalidTag = -1;
  // Time tolerance when an elapsed time is compared with a duration: sums of fixed frame times
  // land a hair below or above the exact boundary.
  static constexpr double kTimeEpsilon = 1e-5;

  // Called by the action manager when the action starts on `target` (not retained: the manager
  // retains the target while the action runs).
  virtual void startWithTarget(Node* target);
  // Called once when the action finishes or is removed; clears the target. Must be safe to call
  // on an action that is not running.
  virtual void stop();
  virtual bool isDone() const { return true; }
  // Advances the action by dt seconds.
  virtual void step(float dt);
  // Applies progress t (0 at the start, 1 at the end).
  virtual void update(float t);

  Node* getTarget() const { return target_; }
  Node* getOriginalTarget() const { return originalTarget_; }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

 protected:
  Action() = default;

  Node* target_ = nullptr;
  Node* originalTarget_ = nullptr;
  int tag_ = kInvalidTag;
};

class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return duration_; }
  void setDuration(float seconds) { duration_ = seconds < 0 ? 0 : seconds; }
  // Brings a started action to `elapsed` seconds after its start (clamped to the duration).
  // Containers drive their steps through it so that steps run back to back, in one frame if
  // need be, without losing or gaining time.
  virtual void updateTime(double elapsed) = 0;

 protected:
  FiniteTimeAction() = default;
  float duration_ = 0;
};

class ActionInterval : public FiniteTimeAction {
 public:
  // Sets the duration (negative counts as 0). Returns true.
  bool initWithDuration(float seconds);
  double getElapsed() const { return elapsed_; }

  void startWithTarget(Node* target) override;
  // elapsed += dt, then updateTime(elapsed). The first step after the start counts its whole dt.
  void step(float dt) override;
  // Done once the elapsed time reaches the duration (a zero duration ends on the first step).
  bool isDone() const override;
  // Stores the elapsed time and calls update(progress); progress is exactly 1 once done.
  void updateTime(double elapsed) override;

 protected:
  ActionInterval() = default;
  double elapsed_ = 0;
};

class ActionInstant : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target) override;
  // Calls update(1) the first time, then nothing.
  void step(float dt) override;
  void updateTime(double elapsed) override;
  bool isDone() const override { return done_; }

 protected:
  ActionInstant() = default;
  bool done_ = false;
};

}  // namespace engine
