// Transparent layers for display objects that Flash composites as one group (blend modes):
// the object is drawn into a layer of its own, then the layer is blended onto what lies below.
#pragma once

#include <memory>
#include <vector>

#include "engine/graphics/GraphicsTypes.h"
#include "engine/graphics/RenderTarget.h"
#include "swf/player/Renderer.h"
#include "swf/render/FilterPasses.h"

namespace swf {
namespace render {

// Main (GL) thread, inside a renderer's display. Layers nest; each is the size of the viewport
// so that the renderer's matrices land on the same pixels in it as on the target below. GL
// state goes through the graphics layer's state cache.
class LayerCompositor {
 public:
  LayerCompositor() = default;
  ~LayerCompositor();
  LayerCompositor(const LayerCompositor&) = delete;
  LayerCompositor& operator=(const LayerCompositor&) = delete;

  // At the start of a display: the target and viewport drawing goes to now.
  void beginDisplay();
  // Binds a new transparent layer (with its own stencil) as the target. False when no layer
  // can be had (the caller draws the object without one; logged once): too deep, or the driver
  // refuses the framebuffer.
  bool push();
  // Binds the target below the top layer again and blends the layer onto it with `mode`,
  // inside the stencil test the caller has set for that target. Program, array buffer,
  // attribute pointers and the textures of units 0 and 1 are left changed.
  void pop(BlendMode mode);
  // Like pop, with `filters` run over the layer first (scaled by the view pixels per stage
  // pixel) and the result composited normally. `region`: the object's extent in the layer's
  // pixels (y up).
  void popFiltered(const FilterList& filters, float scaleX, float scaleY,
                   const engine::graphics::IntRect& region);
  int depth() const { return depth_; }
  bool layerHasStencil() const;
  // Deletes the GL objects (context current) or forgets them (context lost).
  void release(bool contextAlive);

 private:
  bool compositeProgram();
  void bindBelow();
  // Closes the top layer and blends `texture` (the layer's or a filter's result) onto the
  // target below.
  void composite(unsigned texture, BlendMode mode);
  FilterPasses filters_;

  static constexpr int kMaxDepth = 8;
  std::vector<std::unique_ptr<engine::graphics::RenderTarget>> targets_;  // one per depth
  std::unique_ptr<engine::graphics::RenderTarget> backdrop_;  // the pixels below a layer
  int depth_ = 0;
  unsigned baseFramebuffer_ = 0;
  int baseWidth_ = 0, baseHeight_ = 0;
  bool baseStencil_ = false;
  bool baseDepth_ = false;
  engine::graphics::IntRect viewport_;
  unsigned program_ = 0, quad_ = 0;
  int uMode_ = -1;
  bool programTried_ = false;
  bool reported_ = false;
};

}  // namespace render
}  // namespace swf
