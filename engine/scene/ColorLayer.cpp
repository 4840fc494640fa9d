// Colour layer set-up and its quad.
#include "engine/scene/ColorLayer.h"

#include "engine/render/QuadRenderer.h"
#include "engine/scene/Director.h"

namespace engine {

// Builds layers filled with one colour and draws each as a single quad. Every way of creating or
// initialising one ends in the initWithColor that takes a size, which splits the colour: red,
// green and blue go to color_, while alpha becomes the node's opacity. draw joins them again from
// the current values, so later changes need no rebuilding.
ColorLayer::ColorLayer() : blend_(BlendFunc::alphaOver()) {}

ColorLayer* ColorLayer::create() { return create(Color4B(0, 0, 0, 0)); }

ColorLayer* ColorLayer::create(const Color4B& color) {
  // The window size is read once here; the layer does not follow later changes to it.
  const Size& win = Director::getInstance()->getWinSize();
  return create(color, win.width, win.height);
}

ColorLayer* ColorLayer::create(const Color4B& color, float width, float height) {
  auto* layer = new ColorLayer();
  if (layer->initWithColor(color, width, height)) {
    layer->autorelease();
    return layer;
  }
  layer->release();
  return nullptr;
}

bool ColorLayer::init() { return initWithColor(Color4B(0, 0, 0, 0)); }

bool ColorLayer::initWithColor(const Color4B& color) {
  const Size& win = Director::getInstance()->getWinSize();
  return initWithColor(color, win.width, win.height);
}

bool ColorLayer::initWithColor(const Color4B& color, float width, float height) {
  if (!Layer::init()) return false;
  color_ = Color3B(color.r, color.g, color.b);
  setOpacity(color.a);
  setContentSize(Size(width, height));
  return true;
}

void ColorLayer::draw(const Mat4& world) {
  const Size& size = getContentSize();
  if (size.width <= 0 || size.height <= 0) return;
  const uint8_t a = getOpacity();
  auto vertex = [&](float x, float y) {
    return QuadVertex{x, y, color_.r, color_.g, color_.b, a, 0, 0};
  };
  // Corners run from the origin to the right, then the same along the upper edge.
  const Quad quad{vertex(0, 0), vertex(size.width, 0), vertex(0, size.height),
                  vertex(size.width, size.height)};
  // Texture 0 stands for no texture, so the zero texture coordinates above do not matter.
  QuadRenderer::instance().drawQuad(quad, world, 0, blend_);
}

}  // namespace engine
