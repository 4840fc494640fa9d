// Shows the intro movie over the running scene with the music paused, until its end frame.
#include "sources/VedioHelper.h"

#include "CCGameSWF/CCSWFNode.h"
#include "engine/audio/MusicAndEffects.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

VedioHelper* VedioHelper::create() { return new VedioHelper(); }

void VedioHelper::playCreatePlayer(engine::Node* /*node*/) {
  engine::Director* director = engine::Director::getInstance();
  scene_ = engine::Scene::create();
  director->pushScene(scene_);
  engine::MusicAndEffects::getInstance()->pauseBackgroundMusic();
  engine::Size visible = director->getVisibleSize();
  movie_ = CCSWFNode::create("res/mov/mov1.swf");
  if (!movie_) {
    // No movie to wait for: give the game back at once.
    doEnd(nullptr);
    return;
  }
  movie_->runFlash();
  movie_->addFrameListener(kEndFrame, this, menu_selector(VedioHelper::doEnd));
  movie_->setPosition(engine::Point(visible.width * 0.5f, visible.height * 0.5f));
  scene_->addChild(movie_, kMovieZOrder);
}

void VedioHelper::doEnd(engine::Ref* /*sender*/) {
  engine::MusicAndEffects::getInstance()->resumeBackgroundMusic();
  engine::Director::getInstance()->popScene();
}
