// The process-wide SWF player set-up: configures the player once, on the first movie load, and
// advances its sound output every frame.
#pragma once

#include "engine/scene/Node.h"

namespace swf {
class SoundHandler;
class Renderer;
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

 private:
  CCGameSWF() = default;

  static CCGameSWF* instance_;
  swf::SoundHandler* soundOutput_ = nullptr;  // never freed: the player may use it to the end
  swf::Renderer* renderer_ = nullptr;
  swf::GlyphProvider* glyphProvider_ = nullptr;
};
