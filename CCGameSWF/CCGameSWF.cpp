// Player set-up on the first load (file opener, log, sound handler, renderer) and the per-frame
// sound step after the nodes have advanced their movies.
#include "CCGameSWF/CCGameSWF.h"

#include "engine/base/Log.h"
#include "engine/core/Scheduler.h"
#include "engine/graphics/GpuState.h"
#include "engine/scene/Director.h"
#include "swf/player/Player.h"
#include "swf/render/FreeTypeGlyphProvider.h"
#include "swf/render/GlRenderer.h"
#include "swf/sound/MixingSoundHandler.h"

CCGameSWF* CCGameSWF::instance_ = nullptr;

CCGameSWF* CCGameSWF::sharedInstance() {
  if (!instance_) {
    instance_ = new CCGameSWF();
    instance_->init();
  }
  return instance_;
}

bool CCGameSWF::init() {
  engine::Node::init();
  swf::registerFileOpener([](const std::string& path) { return swf::File::openStdio(path, "rb"); });
  // Movies may send commands to their host; this game has no use for them.
  swf::registerCommandCallback([](swf::MovieInstance*, const std::string&, const std::string&) {});
  swf::registerLogCallback([](bool error, const std::string& message) {
    engine::log(error ? "::ERROR:: %s" : ":::: %s", message.c_str());
  });
  // Without a sound device the sound is mixed and dropped, so timelines behave the same.
  soundOutput_ = swf::sound::createSystemSoundHandler().release();
  swf::setSoundHandler(soundOutput_);
  // Per-frame sound after the nodes' updates (priority 0) have advanced their movies.
  engine::Director::getInstance()->getScheduler()->scheduleUpdate(this, 10, false,
                                                                  [this](float dt) { update(dt); });
  renderer_ = new swf::render::GlRenderer();
  glGeneration_ = engine::graphics::GpuState::contextGeneration();
  swf::setRenderer(renderer_);
  glyphProvider_ = new swf::render::FreeTypeGlyphProvider();
  swf::setGlyphProvider(glyphProvider_);
  return true;
}

void CCGameSWF::prepareDraw() {
  unsigned generation = engine::graphics::GpuState::contextGeneration();
  if (generation == glGeneration_) return;
  renderer_->releaseGl(false);  // the old context's names are gone and may be reused
  glGeneration_ = generation;
}

void CCGameSWF::update(float dt) {
  if (soundOutput_) swf::advanceSound(dt);
}
