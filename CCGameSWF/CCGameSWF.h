// The process-wide SWF player set-up: configures the player once, on the first movie load, and
// advances its sound output every frame.
#pragma once

#include "engine/scene/Node.h"

namespace swf {
class SoundHandler;
namespace render {
class GlRenderer;
}
class GlyphProvider;
}  // namespace swf

class CCGameSWF : public engine::Node {
 public:
  // The singleton; the first call creates it and runs init(). Never destroyed.
  static CCGameSWF* sharedInstance();

  // Registers the file opener, command and log callbacks, installs the sound handler, renderer
  // and glyph provider, and schedules the per-frame sound update (priority 10). Always true.
  bool init() override;
  // Advances the sound output by dt seconds.
  void update(float dt) override;

  swf::SoundHandler* soundOutput() const { return soundOutput_; }

  // Called before a movie draws: after the GL context has been replaced (a lost surface, a new
  // view) the renderer forgets the GL objects of the old one and rebuilds them as it draws.
  void prepareDraw();

 private:
  CCGameSWF() = default;

  static CCGameSWF* instance_;
  swf::SoundHandler* soundOutput_ = nullptr;  // never freed: the player may use it to the end
  swf::render::GlRenderer* renderer_ = nullptr;
  swf::GlyphProvider* glyphProvider_ = nullptr;
  unsigned glGeneration_ = 0;  // the GL context generation the renderer's objects belong to
};
