// Sequence and RepeatForever: both drive their children by elapsed time (updateTime), so steps
// end exactly on their boundaries and the left-over time of a frame goes to the next step.
#include "engine/actions/Sequence.h"

#include "engine/scene/Node.h"

namespace engine {

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& steps) {
  auto* sequence = new Sequence();
  double total = 0;
  for (FiniteTimeAction* step : steps) {
    if (!step) continue;
    step->retain();
    sequence->steps_.push_back(step);
    total += step->getDuration();
    sequence->ends_.push_back(total);
  }
  if (sequence->steps_.empty()) {
    sequence->release();
    return nullptr;
  }
  sequence->initWithDuration(static_cast<float>(total));
  sequence->autorelease();
  return sequence;
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second) {
  return create({first, second});
}

Sequence::~Sequence() {
  for (FiniteTimeAction* step : steps_) step->release();
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  current_ = 0;
  currentStarted_ = false;
}

void Sequence::stop() {
  if (current_ < steps_.size() && currentStarted_) steps_[current_]->stop();
  currentStarted_ = false;
  ActionInterval::stop();
}

bool Sequence::isDone() const { return current_ >= steps_.size(); }

void Sequence::updateTime(double elapsed) {
  elapsed_ = elapsed;
  // Retained: a step's callback may stop this sequence and drop the last other reference.
  retain();
  while (target_ && current_ < steps_.size()) {
    FiniteTimeAction* step = steps_[current_];
    double start = current_ == 0 ? 0.0 : ends_[current_ - 1];
    if (elapsed + kTimeEpsilon < start) break;
    if (!currentStarted_) {
      currentStarted_ = true;
      step->startWithTarget(target_);
    }
    double end = ends_[current_];
    if (elapsed + kTimeEpsilon < end) {
      step->updateTime(elapsed - start);
      break;
    }
    step->updateTime(end - start);
    if (!target_) break;  // the step stopped the sequence (stopAllActions in a callback)
    step->stop();
    currentStarted_ = false;
    ++current_;
  }
  release();
}

void Sequence::update(float t) { updateTime(static_cast<double>(t) * duration_); }

RepeatForever* RepeatForever::create(ActionInterval* inner) {
  if (!inner) return nullptr;
  auto* repeat = new RepeatForever();
  inner->retain();
  repeat->inner_ = inner;
  repeat->initWithDuration(inner->getDuration());
  repeat->autorelease();
  return repeat;
}

RepeatForever::~RepeatForever() {
  if (inner_) inner_->release();
}

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  roundElapsed_ = 0;
  inner_->startWithTarget(target);
}

void RepeatForever::stop() {
  inner_->stop();
  ActionInterval::stop();
}

void RepeatForever::step(float dt) { updateTime(roundElapsed_ + dt); }

void RepeatForever::updateTime(double elapsed) {
  retain();
  const double duration = inner_->getDuration();
  if (duration <= kTimeEpsilon) {
    // A zero-length round would loop without end: one round per frame.
    inner_->updateTime(0);
    if (target_) {
      inner_->stop();
      inner_->startWithTarget(target_);
    }
    roundElapsed_ = 0;
    release();
    return;
  }
  roundElapsed_ = elapsed;
  while (target_ && roundElapsed_ + kTimeEpsilon >= duration) {
    inner_->updateTime(duration);
    if (!target_) break;
    inner_->stop();
    roundElapsed_ -= duration;
    if (roundElapsed_ < 0) roundElapsed_ = 0;
    inner_->startWithTarget(target_);
  }
  if (target_) inner_->updateTime(roundElapsed_);
  release();
}

}  // namespace engine
