// One picture inside a texture: its rectangle in texture pixels, whether the sheet stores it
// turned 90° clockwise, its offset from the centre of the untrimmed picture and that size.
#pragma once

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // Autoreleased frame holding (retaining) texture; null after a log line for a null texture.
  // rect is in texture pixels; for a rotated frame it is the size as shown (the sheet holds it
  // height × width).
  static SpriteFrame* create(Texture2D* texture, const Rect& rect, bool rotated,
                             const Point& offset, const Size& originalSize);
  static SpriteFrame* create(Texture2D* texture, const Rect& rect);

  Texture2D* getTexture() const { return texture_; }
  const Rect& getRect() const { return rect_; }
  bool isRotated() const { return rotated_; }
  const Point& getOffset() const { return offset_; }
  const Size& getOriginalSize() const { return originalSize_; }

 protected:
  ~SpriteFrame() override;

 private:
  SpriteFrame() = default;
  Texture2D* texture_ = nullptr;  // retained
  Rect rect_;
  bool rotated_ = false;
  Point offset_;
  Size originalSize_;
};

}  // namespace engine
