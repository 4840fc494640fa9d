// MovieLayer: the splash scene factory, the logo's fades and the hand-over to the update scene.
#include "MovieLayer.h"

#include "UpdateLayer.h"
#include "engine/actions/CallFunc.h"
#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/audio/MusicAndEffects.h"
#include "engine/base/String.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

namespace {

// Relative path as the engine's sprite loader receives it; a load failure is handled in init().
const char* const kLogo = "res/mov/fenxlogo.png";
const char* const kSound = "res/mov/quilsound.mp3";
constexpr float kFadeInSeconds = 2.0f;
constexpr float kHoldSeconds = 1.0f;
constexpr float kFadeOutSeconds = 2.0f;

}  // namespace

engine::Scene* MovieLayer::scene() {
  engine::Scene* scene = engine::Scene::create();
  if (!scene) return nullptr;
  scene->setUserObject(engine::String::create("Movie Scene"));
  if (MovieLayer* layer = MovieLayer::create()) scene->addChild(layer);
  return scene;
}

bool MovieLayer::init() {
  if (!engine::ColorLayer::initWithColor(engine::Color4B(255, 255, 255, 255))) return false;
  const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
  // A missing logo is logged by the engine; the splash then shows white and still moves on.
  engine::Node* logo = engine::Sprite::create(kLogo);
  // The empty sprite is needed because the sequence below runs on this node: without a node, its
  // last step would never call gotoNext().
  if (!logo) logo = engine::Sprite::create();
  logo->setPosition(engine::Point(visible.width * 0.5f, visible.height * 0.5f));
  addChild(logo);
  // Set before the sequence starts, so the logo is not drawn at full opacity ahead of the fade.
  logo->setOpacity(0);
  // The steps run one after another, so the hand-over comes at 2 + 1 + 2 = 5 seconds. The actions
  // run on the logo, but the callback's target is this layer, the logo's parent.
  logo->runAction(engine::Sequence::create({
      engine::FadeIn::create(kFadeInSeconds),
      engine::DelayTime::create(kHoldSeconds),
      engine::FadeOut::create(kFadeOutSeconds),
      engine::CallFunc::create(this, callfunc_selector(MovieLayer::gotoNext)),
  }));
  // Not part of the sequence: the length of the sound neither delays nor shortens the splash.
  engine::MusicAndEffects::getInstance()->playEffect(kSound, false);
  return true;
}

void MovieLayer::gotoNext() { engine::Director::getInstance()->replaceScene(UpdateLayer::scene()); }
