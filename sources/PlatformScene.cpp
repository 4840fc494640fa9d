// PlatformScene: the platform scene factory and the SDK start on creation.
#include "PlatformScene.h"

#include <cstdio>

#include "AppUtils.h"
#include "BasePlatform.h"
#include "engine/base/String.h"
#include "engine/scene/Scene.h"

// Wraps one tagged layer in a new scene; the layer's init() calls the platform bridge, so
// initPlatform() has already run by the time the caller gets the scene to show.
engine::Scene* PlatformScene::scene() {
  engine::Scene* scene = engine::Scene::create();
  if (!scene) return nullptr;
  scene->setUserObject(engine::String::create("Platform Scene"));
  PlatformScene* layer = PlatformScene::create();
  if (layer) scene->addChild(layer, 0, kTag);
  return scene;
}

bool PlatformScene::init() {
  if (!engine::Layer::init()) return false;
  std::fputs("这是zentor", stdout);
  // The text has no newline, so without the flush it could wait in the output buffer.
  std::fflush(stdout);
  AppUtils::getPlatform()->initPlatform();
  return true;
}
