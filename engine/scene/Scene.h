// The root of a displayed node tree; covers the design area (its content size is the win size).
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
 public:
  // Autoreleased new scene, or null when init() fails.
  ENGINE_CREATE_FUNC(Scene)
  // Anchor (0.5, 0.5) ignored for position, content size = Director's win size.
  bool init() override;

 protected:
  Scene() = default;
};

}  // namespace engine
