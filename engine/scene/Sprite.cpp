// Sprite set-up and its one textured quad.
#include "engine/scene/Sprite.h"

#include "engine/base/Log.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/QuadRenderer.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

// Creates, runs the given init step, autoreleases; drops the sprite when the step fails.
template <typename Init>
Sprite* make(Sprite* sprite, Init init) {
  if (init(sprite)) {
    sprite->autorelease();
    return sprite;
  }
  // The destructor is protected, so a sprite whose set-up failed is disposed of through its
  // reference count, not by a direct delete.
  sprite->release();
  return nullptr;
}

}  // namespace

Sprite::Sprite() : blend_(BlendFunc::alphaOver()) {}

Sprite::~Sprite() {
  if (texture_) texture_->release();
  if (frame_) frame_->release();
}

Sprite* Sprite::create() {
  // Calls the virtual init(), which accepts having no texture; the file, texture and frame
  // variants below fail without one.
  return make(new Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& file) {
  return make(new Sprite(), [&](Sprite* s) { return s->initWithFile(file); });
}

Sprite* Sprite::create(const std::string& file, const Rect& rect) {
  return make(new Sprite(), [&](Sprite* s) { return s->initWithFile(file, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect) {
  return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect, false); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  return make(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName) {
  return make(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrameName(frameName); });
}

// Must use the three-argument overload: the one-argument initWithTexture returns false for a null
// texture, while an empty sprite is a valid result here.
bool Sprite::init() { return initWithTexture(nullptr, Rect(), false); }

// The step that the other init variants end in. It resets tint, flips and frame offset, so a
// second init starts from the defaults; the blend function and a retained frame_ are left as they
// were.
bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!Node::init()) return false;
  setAnchorPoint(Point(0.5f, 0.5f));
  color_ = Color3B();
  flipX_ = flipY_ = false;
  // Has to be cleared before the setTextureRect call below, which adds it into offsetPosition_.
  frameOffset_ = Point();
  setTexture(texture);
  setTextureRect(rect, rotated, rect.size);
  return true;
}

bool Sprite::initWithTexture(Texture2D* texture) {
  if (!texture) {
    log("Sprite: no texture");
    return false;
  }
  return initWithTexture(
      texture, Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height),
      false);
}

bool Sprite::initWithFile(const std::string& file) {
  Texture2D* texture = TextureCache::getInstance()->addImage(file);
  if (!texture) {
    log("Sprite: cannot load image %s", file.c_str());
    return false;
  }
  return initWithTexture(texture);
}

bool Sprite::initWithFile(const std::string& file, const Rect& rect) {
  Texture2D* texture = TextureCache::getInstance()->addImage(file);
  if (!texture) {
    log("Sprite: cannot load image %s", file.c_str());
    return false;
  }
  return initWithTexture(texture, rect, false);
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) {
    log("Sprite: no sprite frame");
    return false;
  }
  // Sets the sprite up as if the frame were untrimmed; setDisplayFrame then puts in the frame's
  // offset and original size.
  if (!initWithTexture(frame->getTexture(), frame->getRect(), frame->isRotated())) return false;
  setDisplayFrame(frame);
  return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& frameName) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
  if (!frame) {
    log("Sprite: no sprite frame named '%s'", frameName.c_str());
    return false;
  }
  return initWithSpriteFrame(frame);
}

void Sprite::setTexture(Texture2D* texture) { assignRetained(texture_, texture); }

void Sprite::setTextureRect(const Rect& rect) {
  // A plain rectangle belongs to no frame: no frame offset.
  frameOffset_ = Point();
  setTextureRect(rect, false, rect.size);
}

// rect.size is the upright picture's size even when rotated is true; draw() swaps the sides when
// it reads the sheet. For example, a 60x40 rectangle in an untrimmed 100x80 with frame offset (5,
// -3) gets offsetPosition_ (20 + 5, 20 - 3) = (25, 17).
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  rect_ = rect;
  rectRotated_ = rotated;
  setContentSize(untrimmedSize);
  // The trimmed picture sits centred in the untrimmed size, moved by the frame offset.
  offsetPosition_ = Point((untrimmedSize.width - rect.size.width) / 2 + frameOffset_.x,
                          (untrimmedSize.height - rect.size.height) / 2 + frameOffset_.y);
}

void Sprite::setDisplayFrame(SpriteFrame* frame) {
  if (!frame) {
    log("Sprite: setDisplayFrame with no frame");
    return;
  }
  assignRetained(frame_, frame);
  // Stored before the rectangle is set, because the three-argument setTextureRect reads it. The
  // one-argument overload would not do here: it zeroes the offset.
  frameOffset_ = frame->getOffset();
  if (frame->getTexture() != texture_) setTexture(frame->getTexture());
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
  // Matching frame_ alone is not enough: setTexture and setTextureRect change what is shown but
  // leave frame_ in place.
  return frame && frame == frame_ && frame->getTexture() == texture_ && frame->getRect() == rect_;
}

void Sprite::visit(const Mat4& parentTransform) {
  if (!isVisible()) return;
  const Mat4 world = parentTransform * nodeToParentTransform();
  MatrixStack& stack = MatrixStack::instance();
  stack.push(MatrixStack::Kind::ModelView);
  const auto& children = getChildren();
  size_t i = 0;
  // Children are ordered by z, so this loop stops at the first one with z >= 0, and i carries over
  // to the loop after draw().
  for (; i < children.size() && children[i]->getZOrder() < 0; ++i) children[i]->visit(world);
  // world already includes the parent's transform, so it replaces the top entry and is not
  // multiplied onto it. Loading it right before draw() means nothing the earlier children did to
  // the top can reach this sprite's drawing.
  stack.load(world, MatrixStack::Kind::ModelView);
  draw(world);
  for (; i < children.size(); ++i) children[i]->visit(world);
  stack.pop(MatrixStack::Kind::ModelView);
}

void Sprite::draw(const Mat4& world) {
  // An empty sprite from create() ends here; its children are still visited, since visit() handles
  // them.
  if (!texture_ || rect_.size.width <= 0 || rect_.size.height <= 0) return;
  const float texW = static_cast<float>(texture_->getPixelsWide());
  const float texH = static_cast<float>(texture_->getPixelsHigh());
  // The sizes are divisors below, and 0 is never the name of a generated GL texture.
  if (texW <= 0 || texH <= 0 || texture_->getName() == 0) return;

  // Texture coordinates: image rows run top to bottom, so v grows downwards in the picture.
  const float footW = rectRotated_ ? rect_.size.height : rect_.size.width;
  // Size of the area taken up in the sheet: a 30x50 picture stored turned covers 50x30 there.
  const float footH = rectRotated_ ? rect_.size.width : rect_.size.height;
  // Pixels to texture units: x = 64 and width 32 in a texture 256 wide give 0.25 to 0.375. A
  // rectangle wider than the texture goes past 1, which is what makes a repeating texture tile.
  float left = rect_.origin.x / texW, right = (rect_.origin.x + footW) / texW;
  float top = rect_.origin.y / texH, bottom = (rect_.origin.y + footH) / texH;

  const float x0 = offsetPosition_.x, y0 = offsetPosition_.y;
  // Uses the unswapped size, because the quad is upright in node space whatever the storage
  // direction.
  const float x1 = x0 + rect_.size.width, y1 = y0 + rect_.size.height;
  const uint8_t a = getOpacity();
  auto vertex = [&](float x, float y, float u, float v) {
    return QuadVertex{x, y, color_.r, color_.g, color_.b, a, u, v};
  };
  Quad quad;
  if (!rectRotated_) {
    // Only texture coordinates are exchanged, so the corners stay put and a trimmed picture is
    // mirrored within its own rectangle, not across the content size.
    if (flipX_) std::swap(left, right);
    if (flipY_) std::swap(top, bottom);
    quad.bl = vertex(x0, y0, left, bottom);
    quad.br = vertex(x1, y0, right, bottom);
    quad.tl = vertex(x0, y1, left, top);
    quad.tr = vertex(x1, y1, right, top);
  } else {
    // Stored turned clockwise: the picture's bottom-left lies at the sheet rectangle's top-left.
    if (flipX_) std::swap(top, bottom);
    // In a turned picture, its vertical axis runs along u and its horizontal axis along v, so each
    // flip swaps the opposite pair from the upright case.
    if (flipY_) std::swap(left, right);
    quad.bl = vertex(x0, y0, left, top);
    quad.br = vertex(x1, y0, left, bottom);
    quad.tl = vertex(x0, y1, right, top);
    quad.tr = vertex(x1, y1, right, bottom);
  }
  // The quad is in node space; world is passed along with it, and the texture name and blend
  // function decide which neighbouring quads can share a draw call.
  QuadRenderer::instance().drawQuad(quad, world, texture_->getName(), blend_);
}

}  // namespace engine
