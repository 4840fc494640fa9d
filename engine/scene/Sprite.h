// A node that shows a rectangle of a texture (or nothing, when it has none), tinted by its colour
// and faded by its opacity. Content size = the shown picture's untrimmed size; anchor (0.5, 0.5).
// A texture rectangle larger than a repeating texture (GL_REPEAT on both axes) tiles it.
//
// Sprites draw through the quad batcher: consecutive sprites with the same texture and blend
// function become one GL draw call. While a sprite's draw() runs, the MatrixStack's model-view
// top holds the sprite's world transform, so subclasses that draw with their own GL code (the
// SWF node) read projection × model-view from it. Main (GL) thread only; textures need a live
// GLView.
#pragma once

#include <string>

#include "engine/render/Color.h"
#include "engine/render/QuadRenderer.h"
#include "engine/scene/Node.h"

namespace engine {

class SpriteFrame;
class Texture2D;

class Sprite : public Node {
 public:
  // An empty sprite: no texture, zero size.
  static Sprite* create();
  // The whole image file (found through the search paths, cached in the TextureCache). Null
  // with a log line when the file is missing or not an image.
  static Sprite* create(const std::string& file);
  static Sprite* create(const std::string& file, const Rect& rect);
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect);
  // Null with a log line for a null frame / an unknown frame name.
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Sprite* createWithSpriteFrameName(const std::string& frameName);

  // Empty sprite. Subclasses that never have a texture may call Node::init() instead.
  bool init() override;
  virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  bool initWithTexture(Texture2D* texture);
  bool initWithFile(const std::string& file);
  bool initWithFile(const std::string& file, const Rect& rect);
  bool initWithSpriteFrame(SpriteFrame* frame);
  bool initWithSpriteFrameName(const std::string& frameName);

  // Retained; the texture rectangle is kept (call setTextureRect to change it). Null clears.
  virtual void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return texture_; }
  // The shown rectangle in texture pixels (y from the top of the image); content size becomes
  // its size.
  void setTextureRect(const Rect& rect);
  // rotated: the texture holds the picture turned 90° clockwise; untrimmedSize is the content
  // size (the rectangle sits at its centre plus the frame offset).
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return rect_; }
  bool isTextureRectRotated() const { return rectRotated_; }

  // Shows a frame: its texture, rectangle, rotation, offset and original size.
  void setDisplayFrame(SpriteFrame* frame);
  bool isFrameDisplayed(SpriteFrame* frame) const;
  // The shown frame (retained), or null when the sprite was set up otherwise.
  SpriteFrame* displayFrame() const { return frame_; }

  void setColor(const Color3B& color) { color_ = color; }
  const Color3B& getColor() const { return color_; }
  // Mirror the picture inside the sprite (the node transform is not touched).
  void setFlipX(bool flip) { flipX_ = flip; }
  void setFlipY(bool flip) { flipY_ = flip; }
  bool isFlipX() const { return flipX_; }
  bool isFlipY() const { return flipY_; }
  // Blend factors; by default straight alpha over what lies below (pixels are not
  // premultiplied).
  void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
  const BlendFunc& getBlendFunc() const { return blend_; }

  // Like Node::visit; also keeps the MatrixStack model-view at the world transform for draw().
  void visit(const Mat4& parentTransform) override;
  // Queues the textured quad (nothing without a texture or with an empty rectangle).
  void draw(const Mat4& worldTransform) override;

 protected:
  Sprite();
  ~Sprite() override;

 private:
  Texture2D* texture_ = nullptr;  // retained
  SpriteFrame* frame_ = nullptr;  // retained
  Rect rect_;
  bool rectRotated_ = false;
  Point offsetPosition_;  // bottom left of the rectangle inside the content size
  Point frameOffset_;
  Color3B color_;
  bool flipX_ = false;
  bool flipY_ = false;
  BlendFunc blend_;
};

}  // namespace engine
