// Actions that change a node over a duration: move, scale, fade, and the plain delay.
// Every create() returns an autoreleased action.
#pragma once

#include <cstdint>

#include "engine/actions/Action.h"
#include "engine/base/Geometry.h"

namespace engine {

// Moves the node from where it is at the start to `position`.
class MoveTo : public ActionInterval {
 public:
  static MoveTo* create(float duration, const Point& position);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  MoveTo() = default;
  Point end_;
  Point start_;
};

// Moves the node by `delta` from where it is at the start.
class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Point& delta);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  MoveBy() = default;
  Point delta_;
  Point start_;
};

// Scales the node from its scale at the start to (sx, sy).
class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float scale);
  static ScaleTo* create(float duration, float scaleX, float scaleY);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  ScaleTo() = default;
  float endX_ = 1, endY_ = 1;
  float startX_ = 1, startY_ = 1;
};

// Changes the node's opacity from its value at the start to `opacity`.
class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  FadeTo() = default;
  uint8_t end_ = 255;
  uint8_t start_ = 255;
};

// Opacity 0 -> 255 whatever it was before (opacity = 255 * t).
class FadeIn : public ActionInterval {
 public:
  static FadeIn* create(float duration);
  void update(float t) override;

 protected:
  FadeIn() = default;
};

// Opacity 255 -> 0 whatever it was before (opacity = 255 * (1 - t)).
class FadeOut : public ActionInterval {
 public:
  static FadeOut* create(float duration);
  void update(float t) override;

 protected:
  FadeOut() = default;
};

// Does nothing for its duration (a pause inside a sequence).
class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  void update(float) override {}

 protected:
  DelayTime() = default;
};

}  // namespace engine
