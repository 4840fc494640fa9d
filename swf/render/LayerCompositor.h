// Transparent layers for display objects that Flash composites as one group (blend modes) or
// filters: the object is drawn into a layer of its own, then the layer (filtered) is blended onto
// what lies below (through the object's colour transform, for a bitmap cache's group).
#pragma once

#include <cstdint>

#include "engine/graphics/GraphicsTypes.h"
#include "engine/graphics/RenderTarget.h"
#include "swf/player/Renderer.h"
#include "swf/render/FilterPasses.h"
#include "swf/render/LayerTargetPool.h"

namespace swf {
namespace render {

// Main (GL) thread, inside a renderer's display. Layers nest. Each covers a rectangle of view
// pixels (the base viewport's pixels, origin bottom left, y up): a blend layer the object's
// bounds within the target it is drawn over (or all of that target when they are unknown), a
// filtered object's layer that object's bounds grown by its filters' reach, reaching past the
// view where the object does. The renderer maps its drawing onto the top layer's
// rectangle (targetRect). GL state goes through the graphics layer's state cache.
class LayerCompositor {
 public:
  LayerCompositor();
  ~LayerCompositor();
  LayerCompositor(const LayerCompositor&) = delete;
  LayerCompositor& operator=(const LayerCompositor&) = delete;

  // At the start of a display: the target and viewport drawing goes to now.
  void beginDisplay();
  // Binds a new transparent layer (with its own stencil) over the whole current target. False
  // when no layer can be had (the caller draws the object without one; logged once): too deep,
  // or the driver refuses the framebuffer.
  bool push();
  // A blend layer for an object whose drawing covers `objectMin`..`objectMax` (view pixels;
  // `known` false: unknown, the layer then covers the current target): it covers that box,
  // four pixels more for strokes and the edges' anti-aliasing, within the current target (what lies
  // beyond it is never seen). pop() then blends only those pixels, but for the alpha mode, which
  // also clears the target's pixels outside the object (the object's alpha there is zero).
  bool pushBlended(const float objectMin[2], const float objectMax[2], bool known);
  // A layer for a filtered (or bitmap-cached: no reach) object whose drawing covers
  // `objectMin`..`objectMax` (view pixels; `known` false: unknown, the layer then covers the
  // current target) and whose filters carry it `reach` pixels further (FilterPasses::reach). The
  // layer holds what the filters need to give every pixel of the current target its exact result.
  // One over the size budget (the driver's texture size, kMaxFilterLayerPixels) is cut to the
  // current target, logged once.
  bool pushFiltered(const float objectMin[2], const float objectMax[2], bool known,
                    const float reach[2]);
  // Binds the target below the top layer again and blends the layer onto it with `mode`,
  // inside the stencil test the caller has set for that target. Program, array buffer,
  // attribute pointers and the textures of units 0 and 1 are left changed.
  void pop(BlendMode mode);
  // Like pop, with `filters` run over the layer first (scaled by the view pixels per stage
  // pixel) and the result composited normally where the layer lies. `region`: the object's
  // extent in the layer's pixels (y up).
  void popFiltered(const FilterList& filters, float scaleX, float scaleY,
                   const engine::graphics::IntRect& region);
  // Like pop, the layer drawn through `cxform` (on straight colour) over what lies below.
  void popTransformed(const ColorTransform& cxform);
  int depth() const { return depth_; }
  // Pixels of the layers opened in this display and of their composites onto the targets below:
  // what grouping objects cost the GPU besides their own drawing and their filters' passes.
  int64_t pixelsThisDisplay() const { return pixelsThisDisplay_; }
  bool layerHasStencil() const;
  // The view pixels the current target (top layer, else the viewport) covers.
  const engine::graphics::IntRect& targetRect() const;
  // Pixels a filtered object's layer may cover when it reaches past the view (a larger view's
  // own size is always allowed).
  static constexpr int64_t kMaxFilterLayerPixels = 4ll << 20;
  // Deletes the GL objects (context current) or forgets them (context lost).
  void release(bool contextAlive);

 private:
  struct Layer {
    engine::graphics::RenderTarget* target = nullptr;  // the pool's
    engine::graphics::IntRect rect;                    // view pixels
  };
  bool programs();
  // A layer over `rect` (view pixels). `roundUp` (an object's own layer): its sides are rounded
  // up and any idle target that holds it will do, the layer then covering all of that target.
  bool pushRect(const engine::graphics::IntRect& rect, bool roundUp);
  void bindBelow();
  // Closes the top layer and blends its texture onto the target below with `mode`, reading
  // what lies there, over the pixels of the target below the layer covers (all of them for
  // the alpha mode: outside the layer the object is transparent).
  void composite(BlendMode mode);
  // Closes the top layer and draws `texture` (its size) over the target below, where the layer
  // lies, premultiplied over what is there; through `cxform` when it is not null.
  void compositeOver(unsigned texture, const ColorTransform* cxform = nullptr);
  void closeTop();

  static constexpr int kMaxDepth = 8;
  LayerTargetPool pool_;
  FilterPasses filters_{pool_};
  Layer layers_[kMaxDepth];
  int depth_ = 0;
  unsigned baseFramebuffer_ = 0;
  int baseWidth_ = 0, baseHeight_ = 0;
  bool baseStencil_ = false;
  bool baseDepth_ = false;
  engine::graphics::IntRect viewport_;  // the base target's, in its framebuffer
  engine::graphics::IntRect viewRect_;  // the same in view pixels: origin 0, 0
  unsigned program_ = 0, copyProgram_ = 0, transformProgram_ = 0, quad_ = 0;
  int uMode_ = -1, uMul_ = -1, uAdd_ = -1, uLayerUv_ = -1, uBackdropUv_ = -1;
  bool programTried_ = false;
  bool reported_ = false;
  bool budgetReported_ = false;
  int64_t pixelsThisDisplay_ = 0;
};

}  // namespace render
}  // namespace swf
