// A full-screen container node (content size = the Director's win size), base of screens.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class Layer : public Node {
 public:
  // Autoreleased new layer, or null when init() fails.
  ENGINE_CREATE_FUNC(Layer)
  // Anchor (0.5, 0.5) ignored for position, content size = Director's win size.
  bool init() override;

 protected:
  Layer() = default;
};

}  // namespace engine
