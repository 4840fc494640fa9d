// Scene: a full-window root node.
#include "engine/scene/Scene.h"

#include "engine/scene/Director.h"

namespace engine {

Scene* Scene::create() {
  Scene* scene = new Scene();
  if (scene->init()) {
    scene->autorelease();
    return scene;
  }
  scene->release();
  return nullptr;
}

bool Scene::init() {
  if (!Node::init()) return false;
  ignoreAnchorPointForPosition(true);
  setAnchorPoint(Point(0.5f, 0.5f));
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

}  // namespace engine
