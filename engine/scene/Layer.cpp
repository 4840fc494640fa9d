// Layer: a full-window container node.
#include "engine/scene/Layer.h"

namespace engine {

bool Layer::init() {
  if (!Node::init()) return false;
  fillWindow();
  return true;
}

}  // namespace engine
