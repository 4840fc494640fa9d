// Sprite frames: a texture reference and the geometry of one picture in it.
#include "engine/render/SpriteFrame.h"

#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"

namespace engine {

// Creates autoreleased frames that describe one picture inside a texture and hold a reference to
// that texture until they are destroyed; a null texture gives null.
SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rect, bool rotated,
                                 const Point& offset, const Size& originalSize) {
  if (!texture) {
    log("SpriteFrame: no texture");
    return nullptr;
  }
  auto* frame = new SpriteFrame();
  assignRetained(frame->texture_, texture);
  frame->rect_ = rect;
  frame->rotated_ = rotated;
  frame->offset_ = offset;
  frame->originalSize_ = originalSize;
  frame->autorelease();
  return frame;
}

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rect) {
  // The picture counts as untrimmed: not rotated, no offset, and an original size equal to the
  // rectangle's.
  return create(texture, rect, false, Point(), rect.size);
}

SpriteFrame::~SpriteFrame() {
  // Gives back the reference taken in create.
  if (texture_) texture_->release();
}

}  // namespace engine
