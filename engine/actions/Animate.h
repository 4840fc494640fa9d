// Sprite-frame animation: an Animation is a list of frames shown for the same time each; the
// Animate action shows them on a Sprite, one after the other (8 frames at 0.5 s: one cycle in
// 4 s, frame i from i × 0.5 s on). Wrap it in RepeatForever to loop.
#pragma once

#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/Ref.h"

namespace engine {

class Sprite;
class SpriteFrame;

class Animation : public Ref {
 public:
  // Autoreleased; retains the frames (null entries are skipped with a log line). A delay that
  // is not positive and finite is refused (null, log line); loops below 1 count as 1.
  static Animation* create(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                           unsigned loops = 1);
  // The frames looked up by name in the SpriteFrameCache; missing names are skipped with a log
  // line. Null when no frame is found.
  static Animation* createWithFrameNames(const std::vector<std::string>& names, float delayPerUnit,
                                         unsigned loops = 1);

  void addSpriteFrame(SpriteFrame* frame);
  const std::vector<SpriteFrame*>& getFrames() const { return frames_; }
  float getDelayPerUnit() const { return delay_; }
  unsigned getLoops() const { return loops_; }
  // frames × delay × loops.
  float getDuration() const;
  // Put the sprite's frame from before the animation back when the action stops.
  void setRestoreOriginalFrame(bool restore) { restoreOriginalFrame_ = restore; }
  bool getRestoreOriginalFrame() const { return restoreOriginalFrame_; }

 protected:
  Animation() = default;
  ~Animation() override;

 private:
  std::vector<SpriteFrame*> frames_;  // retained
  float delay_ = 0;
  unsigned loops_ = 1;
  bool restoreOriginalFrame_ = false;
};

class Animate : public ActionInterval {
 public:
  // Autoreleased; retains the animation. Null with a log line for a null or frameless one.
  static Animate* create(Animation* animation);
  Animation* getAnimation() const { return animation_; }

  // The target must be a Sprite; on another node the action runs its time and shows nothing.
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

  // The frame index shown at progress t (0..1) for this animation.
  size_t frameIndexAt(float t) const;

 protected:
  Animate() = default;
  ~Animate() override;

 private:
  Animation* animation_ = nullptr;        // retained
  Sprite* sprite_ = nullptr;              // the target, when it is a sprite
  SpriteFrame* originalFrame_ = nullptr;  // retained while running
  size_t shown_ = static_cast<size_t>(-1);
};

}  // namespace engine
