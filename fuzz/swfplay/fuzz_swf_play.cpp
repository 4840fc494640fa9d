// Plays what the movie parser loads from arbitrary bytes: the movie is advanced, jumped around
// and drawn through a renderer that only touches what it is given, and its sounds (envelopes, in
// and out points, loops, stream blocks) go through the mixing sound handler into a sink.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/Log.h"
#include "engine/sound/MemorySoundSink.h"
#include "engine/sound/Mixer.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "swf/player/Renderer.h"
#include "swf/sound/MixingSoundHandler.h"

namespace {

class TouchingRenderer : public swf::Renderer {
 public:
  void beginDisplay(const swf::DisplayParams&) override {}
  void endDisplay() override {}
  void drawShape(const swf::ShapeDef& shape, const swf::Matrix&, const swf::ColorTransform&,
                 uint16_t) override {
    // Every style index the parser lets through must be valid for its group.
    for (const swf::StyleGroup& g : shape.groups)
      for (const swf::Path& p : g.paths) {
        if (p.fill0 > g.fills.size() || p.fill1 > g.fills.size() || p.line > g.lines.size())
          __builtin_trap();
        sum += p.edges.size();
      }
  }
  void drawText(const swf::TextDef& text, const swf::Matrix&, const swf::ColorTransform&,
                swf::GlyphProvider*) override {
    for (const swf::TextRecord& r : text.records) sum += r.glyphs.size();
  }
  void beginMask() override { ++depth; }
  void endMaskShapes() override {}
  void popMask() override {
    if (--depth < 0) __builtin_trap();
  }
  size_t sum = 0;
  int depth = 0;
};

// The mix is counted, not kept.
struct FuzzSound {
  engine::sound::MemorySoundSink sink{44100, 0};
  engine::sound::Mixer mixer{sink};
  swf::sound::MixingSoundHandler handler{mixer};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    swf::registerLogCallback([](bool, const std::string&) {});
    engine::setLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  static FuzzSound* sound = new FuzzSound();  // lives as long as the process, like the game's
  swf::setSoundHandler(&sound->handler);
  std::string error;
  auto def = swf::parseMovie(data, size, error);
  if (!def) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  auto movie = swf::MovieInstance::create(swf::MovieDefinition::create(def));
  TouchingRenderer renderer;
  swf::setRenderer(&renderer);
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int frames = movie->frameCount();
  movie->display(identity);
  movie->advance(0.5f);
  sound->mixer.advance(0.5);
  movie->gotoFrame(frames - 1);
  movie->display(identity);
  movie->gotoFrame(size % (frames + 1));
  movie->setPlayState(swf::PlayState::Playing);
  movie->advance(0.25f);
  sound->mixer.advance(0.25);
  movie->gotoFrame(0);
  movie->display(identity);
  if (!def->root.labels.empty()) movie->gotoLabel(def->root.labels.back().name);
  swf::setRenderer(nullptr);
  // The movie's sound definitions go with it: no voice may outlive them.
  movie.reset();
  sound->handler.stopAll();
  sound->mixer.advance(0.01);
  return 0;
}
