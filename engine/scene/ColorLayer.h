// A layer filled with one colour: the colour's alpha is the node's opacity. Covers the
// Director's win size unless given a size. Main (GL) thread only.
#pragma once

#include "engine/render/Color.h"
#include "engine/render/QuadRenderer.h"
#include "engine/scene/Layer.h"

namespace engine {

class ColorLayer : public Layer {
 public:
  // Autoreleased; transparent black over the win size for create().
  static ColorLayer* create();
  static ColorLayer* create(const Color4B& color);
  static ColorLayer* create(const Color4B& color, float width, float height);

  bool init() override;
  virtual bool initWithColor(const Color4B& color);
  virtual bool initWithColor(const Color4B& color, float width, float height);

  void setColor(const Color3B& color) { color_ = color; }
  const Color3B& getColor() const { return color_; }
  void changeWidth(float width) { setContentSize(Size(width, getContentSize().height)); }
  void changeHeight(float height) { setContentSize(Size(getContentSize().width, height)); }
  void changeWidthAndHeight(float width, float height) { setContentSize(Size(width, height)); }
  void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
  const BlendFunc& getBlendFunc() const { return blend_; }

  // One untextured quad over the content size.
  void draw(const Mat4& worldTransform) override;

 protected:
  ColorLayer();

 private:
  Color3B color_{0, 0, 0};
  BlendFunc blend_;
};

}  // namespace engine
