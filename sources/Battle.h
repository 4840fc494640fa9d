// Factory for the pieces of a battle scene: a tiled ground, looping animations, one-shot effects.
#pragma once

#include "engine/base/Ref.h"

namespace engine {
class Sprite;
}
class CCSWFNode;

class Battle : public engine::Ref {
 public:
  // Made when the library loads, never destroyed.
  static Battle* sharedBattle();

  // A sprite showing width x height of the image, tiled (power-of-two images only), at (x, y).
  engine::Sprite* createLand(const char* file, float width, float height, float x, float y);
  // A looping movie node, or null.
  CCSWFNode* createSwf(const char* file);
  // A movie node that plays once, leaves its parent and sends "battle", or null.
  CCSWFNode* createOnceAni(const char* file);
};
