// Composite actions: a sequence of steps run back to back, and endless repetition.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/actions/Action.h"

namespace engine {

// Runs its steps one after the other; its duration is their sum. Within one frame's dt it may
// finish several steps and start the next with the time left over, so no time is lost. Steps
// of zero duration (instants, zero-length moves) complete as soon as they are reached.
class Sequence : public ActionInterval {
 public:
  // Autoreleased; retains the steps. Null entries are skipped; an empty list gives null.
  static Sequence* create(const std::vector<FiniteTimeAction*>& steps);
  static Sequence* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);

  void startWithTarget(Node* target) override;
  void stop() override;
  bool isDone() const override;
  void updateTime(double elapsed) override;
  // Progress form, for wrappers that drive by t: same as updateTime(t * duration).
  void update(float t) override;

 protected:
  Sequence() = default;
  ~Sequence() override;

  std::vector<FiniteTimeAction*> steps_;  // retained
  std::vector<double> ends_;              // end time of each step since the sequence start
  size_t current_ = 0;                    // first step not yet finished
  bool currentStarted_ = false;
};

// Restarts its inner action each time it ends, carrying the left-over time into the next round.
// Never done; stop it with stopAction / stopAllActions.
class RepeatForever : public ActionInterval {
 public:
  // Autoreleased; retains `inner`. Null gives null.
  static RepeatForever* create(ActionInterval* inner);
  ActionInterval* getInnerAction() const { return inner_; }

  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  bool isDone() const override { return false; }
  void updateTime(double elapsed) override;

 protected:
  RepeatForever() = default;
  ~RepeatForever() override;

  ActionInterval* inner_ = nullptr;
  double roundElapsed_ = 0;
};

}  // namespace engine
