// Frame animation on sprites.
#include "engine/actions/Animate.h"

#include <cmath>

#include "engine/base/Log.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Sprite.h"

namespace engine {

// Shows a list of frames on a sprite according to an action's progress. Animation retains its
// frames, and its total time becomes the duration of the Animate action built from it. On start
// the action notes the sprite and the frame it shows, each update turns progress into a frame
// index and touches the sprite only when that index changes, and stop drops both again. Factories
// hand back null after a log line when there is nothing usable to play.
Animation* Animation::create(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                             unsigned loops) {
  if (!(delayPerUnit > 0) || !std::isfinite(delayPerUnit)) {
    log("Animation: delay per frame %g refused", static_cast<double>(delayPerUnit));
    return nullptr;
  }
  auto* animation = new Animation();
  animation->delay_ = delayPerUnit;
  animation->loops_ = loops < 1 ? 1 : loops;
  for (SpriteFrame* frame : frames) animation->addSpriteFrame(frame);
  animation->autorelease();
  return animation;
}

Animation* Animation::createWithFrameNames(const std::vector<std::string>& names,
                                           float delayPerUnit, unsigned loops) {
  std::vector<SpriteFrame*> frames;
  SpriteFrameCache* cache = SpriteFrameCache::getInstance();
  for (const std::string& name : names)
    if (SpriteFrame* frame = cache->getSpriteFrameByName(name)) frames.push_back(frame);
  if (frames.empty()) {
    log("Animation: none of the %zu frames found", names.size());
    return nullptr;
  }
  return create(frames, delayPerUnit, loops);
}

Animation::~Animation() {
  for (SpriteFrame* frame : frames_) frame->release();
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
  if (!frame) {
    log("Animation: null frame skipped");
    return;
  }
  frame->retain();
  frames_.push_back(frame);
}

float Animation::getDuration() const {
  return static_cast<float>(frames_.size()) * delay_ * static_cast<float>(loops_);
}

Animate* Animate::create(Animation* animation) {
  if (!animation || animation->getFrames().empty()) {
    log("Animate: no animation or no frames");
    return nullptr;
  }
  auto* action = new Animate();
  assignRetained(action->animation_, animation);
  // The duration is taken once, so frames added to the animation later share this time instead of
  // lengthening it.
  action->initWithDuration(animation->getDuration());
  action->autorelease();
  return action;
}

Animate::~Animate() {
  if (animation_) animation_->release();
  if (originalFrame_) originalFrame_->release();
}

void Animate::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  sprite_ = dynamic_cast<Sprite*>(target);
  if (target && !sprite_) log("Animate: the target is not a sprite; nothing is shown");
  // Taken before the first update replaces the frame, and retained so that stop can still put it
  // back.
  assignRetained(originalFrame_, sprite_ ? sprite_->displayFrame() : nullptr);
  // No frame has this index, so the first update after a start sets a frame, even frame 0.
  shown_ = static_cast<size_t>(-1);
}

void Animate::stop() {
  // Restoring has to come before the release below, which may drop the last reference to the
  // frame.
  if (sprite_ && originalFrame_ && animation_->getRestoreOriginalFrame())
    sprite_->setDisplayFrame(originalFrame_);
  assignRetained(originalFrame_, static_cast<SpriteFrame*>(nullptr));
  sprite_ = nullptr;
  ActionInterval::stop();
}

// Needs at least one frame because of the modulo; Animate::create refuses a frameless animation.
size_t Animate::frameIndexAt(float t) const {
  const size_t count = animation_->getFrames().size();
  const double loops = animation_->getLoops();
  // Summed frame times land a hair below a frame boundary; the tolerance keeps frame i from
  // i × delay on.
  double units = static_cast<double>(t) * loops * static_cast<double>(count) + 1e-4;
  if (units < 0) units = 0;
  // With 8 frames and 2 loops, t = 0.75 gives 12.0001 units, so index 12 % 8 = 4 in the second
  // loop.
  auto index = static_cast<size_t>(units) % count;
  // At t = 1 the modulo would wrap to frame 0; the last frame is held instead.
  if (t >= 1) index = count - 1;
  return index;
}

void Animate::update(float t) {
  if (!sprite_) return;
  const size_t index = frameIndexAt(t);
  if (index == shown_) return;
  shown_ = index;
  sprite_->setDisplayFrame(animation_->getFrames()[index]);
}

}  // namespace engine
