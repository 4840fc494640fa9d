// Action base classes: target bookkeeping and the time-to-progress mapping.
#include "engine/actions/Action.h"

#include <algorithm>

namespace engine {

// Actions hold a target while they run and turn elapsed seconds into progress. For an interval,
// step adds dt, and updateTime stores the time and calls update with 0 to 1; an instant action
// calls update(1) once per start. startWithTarget must come first, because updateTime applies
// nothing without a target.
void Action::startWithTarget(Node* target) {
  originalTarget_ = target;
  target_ = target;
}

void Action::stop() { target_ = nullptr; }

void Action::step(float) {}

void Action::update(float) {}

bool ActionInterval::initWithDuration(float seconds) {
  setDuration(seconds);
  elapsed_ = 0;
  return true;
}

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  elapsed_ = 0;
}

void ActionInterval::step(float dt) { updateTime(elapsed_ + dt); }

bool ActionInterval::isDone() const { return elapsed_ + kTimeEpsilon >= duration_; }

void ActionInterval::updateTime(double elapsed) {
  elapsed_ = elapsed < 0 ? 0 : elapsed;
  if (!target_) return;
  // With a duration of 2 and 0.5 elapsed, t is 0.25. A zero duration already counts as done, so
  // the division never sees it.
  float t = isDone() ? 1.0f
                     : static_cast<float>(std::min(1.0, elapsed_ / static_cast<double>(duration_)));
  update(t);
}

void ActionInstant::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  // Cleared on each start so that a reused action fires again.
  done_ = false;
}

void ActionInstant::step(float) { updateTime(0); }

void ActionInstant::updateTime(double) {
  if (done_ || !target_) return;
  done_ = true;
  update(1.0f);
}

}  // namespace engine
