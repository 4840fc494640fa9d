// Layer: a full-window container node.
#include "engine/scene/Layer.h"

#include "engine/scene/Director.h"

namespace engine {

Layer* Layer::create() {
  Layer* layer = new Layer();
  if (layer->init()) {
    layer->autorelease();
    return layer;
  }
  layer->release();
  return nullptr;
}

bool Layer::init() {
  if (!Node::init()) return false;
  ignoreAnchorPointForPosition(true);
  setAnchorPoint(Point(0.5f, 0.5f));
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

}  // namespace engine
