// Builds the ground tiles, looping animations and one-shot effects of a battle scene.
#include "sources/Battle.h"

#include "CCGameSWF/CCSWFNode.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Sprite.h"

namespace {
// Static initialisation: the instance exists before any script runs.
Battle* const gBattle = [] {
  auto* battle = new Battle();
  return battle;
}();
}  // namespace

// Nothing here deletes the instance. Another source file's static initialiser may run before
// gBattle is set and would get null.
Battle* Battle::sharedBattle() { return gBattle; }

engine::Sprite* Battle::createLand(const char* file, float width, float height, float x, float y) {
  engine::Sprite* land = engine::Sprite::create(file, engine::Rect(0, 0, width, height));
  if (!land) return nullptr;
  using engine::graphics::TextureFilter;
  using engine::graphics::TextureWrap;
  // Repeat wrapping tiles the image where the rect exceeds the texture: 640 across a 256-wide
  // texture spans 2.5 copies. The setting belongs to the texture, so other sprites sharing it are
  // affected too.
  const engine::Texture2D::TexParams params{TextureFilter::Linear, TextureFilter::Linear,
                                            TextureWrap::Repeat, TextureWrap::Repeat};
  land->getTexture()->setTexParameters(params);
  land->setPosition(engine::Point(x, y));
  return land;
}

CCSWFNode* Battle::createSwf(const char* file) {
  CCSWFNode* node = CCSWFNode::create(file);
  if (node) node->setRepeat(true);
  return node;
}

CCSWFNode* Battle::createOnceAni(const char* file) {
  CCSWFNode* node = CCSWFNode::create(file);
  // A null node skips playback and is returned as is, so callers must check it.
  if (node) {
    node->runFlash();
    node->playOnce();
  }
  return node;
}
