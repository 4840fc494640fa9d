// Player set-up on the first load (file opener, log, sound handler, renderer) and the per-frame
// sound step after the nodes have advanced their movies.
#include "CCGameSWF/CCGameSWF.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/core/Scheduler.h"
#include "engine/graphics/GpuState.h"
#include "engine/scene/Director.h"
#include "swf/player/Player.h"
#include "swf/render/FreeTypeGlyphProvider.h"
#include "swf/render/GlRenderer.h"
#include "swf/sound/MixingSoundHandler.h"

namespace {

// A movie held in memory: what the file source gave for a movie that is not a file on disk.
class MovieBytes final : public swf::File {
 public:
  explicit MovieBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read(void* buffer, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  int64_t length() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// Movies on disk stream from their file; a movie only the engine's file source has (an asset
// inside the package archive on a phone) is read whole through it.
std::unique_ptr<swf::File> openMovieFile(const std::string& path) {
  if (auto file = swf::File::openStdio(path, "rb")) return file;
  std::string bytes, why;
  if (!engine::FileUtils::getInstance()->fileSource()->readAll(path, &bytes, &why)) return nullptr;
  return std::make_unique<MovieBytes>(std::move(bytes));
}

}  // namespace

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
  swf::registerFileOpener(&openMovieFile);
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
