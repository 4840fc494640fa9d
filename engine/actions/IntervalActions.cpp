// Move, scale, fade and delay actions.
#include "engine/actions/IntervalActions.h"

#include <cmath>

#include "engine/scene/Node.h"

namespace engine {

namespace {
// Sets a node's position, scale or opacity from the progress t of an action. Each factory ends in
// finish, which gives the new action its duration and autoreleases it. MoveTo, MoveBy, ScaleTo and
// FadeTo read the start value in startWithTarget, so that must run before update. They compute
// every value from that start and not from the previous frame, so rounding does not add up. FadeIn
// and FadeOut need no start value, and DelayTime leaves the node alone.
template <typename T>
T* finish(T* action, float duration) {
  action->initWithDuration(duration);
  action->autorelease();
  return action;
}

// Rounded, not truncated: a fade that has just begun (t a hair above 0 after summed frame
// times) must still show 255 or 0, not 254 or 1.
uint8_t toOpacity(float value) {
  // The limits are applied before the cast, because a value outside 0 to 255 does not fit a
  // uint8_t.
  if (value <= 0) return 0;
  if (value >= 255) return 255;
  return static_cast<uint8_t>(std::lround(value));
}
}  // namespace

MoveTo* MoveTo::create(float duration, const Point& position) {
  auto* action = new MoveTo();
  action->end_ = position;
  return finish(action, duration);
}

void MoveTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target) start_ = target->getPosition();
}

void MoveTo::update(float t) {
  // From x = 10 to x = 30, t = 0.25 gives 10 + 20 * 0.25 = 15.
  if (target_) target_->setPosition(start_ + (end_ - start_) * t);
}

MoveBy* MoveBy::create(float duration, const Point& delta) {
  auto* action = new MoveBy();
  action->delta_ = delta;
  return finish(action, duration);
}

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target) start_ = target->getPosition();
}

void MoveBy::update(float t) {
  // The position is set outright, so another move running on the same node overwrites this one and
  // does not add to it.
  if (target_) target_->setPosition(start_ + delta_ * t);
}

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale); }

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
  auto* action = new ScaleTo();
  action->endX_ = scaleX;
  action->endY_ = scaleY;
  return finish(action, duration);
}

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  startX_ = target->getScaleX();
  startY_ = target->getScaleY();
}

void ScaleTo::update(float t) {
  if (!target_) return;
  target_->setScaleX(startX_ + (endX_ - startX_) * t);
  target_->setScaleY(startY_ + (endY_ - startY_) * t);
}

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
  auto* action = new FadeTo();
  action->end_ = opacity;
  return finish(action, duration);
}

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target) start_ = target->getOpacity();
}

void FadeTo::update(float t) {
  // The uint8_t operands are promoted to int, so fading down works: 200 to 100 at t = 0.5 gives
  // 200 - 100 * 0.5 = 150.
  if (target_) target_->setOpacity(toOpacity(start_ + (end_ - start_) * t));
}

FadeIn* FadeIn::create(float duration) { return finish(new FadeIn(), duration); }

void FadeIn::update(float t) {
  if (target_) target_->setOpacity(toOpacity(255.0f * t));
}

FadeOut* FadeOut::create(float duration) { return finish(new FadeOut(), duration); }

void FadeOut::update(float t) {
  if (target_) target_->setOpacity(toOpacity(255.0f * (1.0f - t)));
}

DelayTime* DelayTime::create(float duration) { return finish(new DelayTime(), duration); }

}  // namespace engine
