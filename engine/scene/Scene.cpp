// Scene: a full-window root node.
#include "engine/scene/Scene.h"

namespace engine {

bool Scene::init() {
  if (!Node::init()) return false;
  fillWindow();
  return true;
}

}  // namespace engine
