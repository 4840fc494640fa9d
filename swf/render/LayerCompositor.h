// Transparent layers for display objects that Flash composites as one group (blend modes):
// the object is drawn into a layer of its own, then the layer is blended onto what lies below.
#pragma once

#include <vector>

#include "swf/player/Renderer.h"

namespace swf {
namespace render {

// Main (GL) thread, inside a renderer's display. Layers nest; each is the size of the viewport
// so that the renderer's matrices land on the same pixels in it as on the target below.
class LayerCompositor {
 public:
  LayerCompositor() = default;
  ~LayerCompositor();
  LayerCompositor(const LayerCompositor&) = delete;
  LayerCompositor& operator=(const LayerCompositor&) = delete;

  // At the start of a display: the framebuffer and viewport drawing goes to.
  void beginDisplay();
  // Binds a new transparent layer (with its own stencil when the driver gives one) as the
  // target. False when no layer can be made (the caller draws the object without one; logged
  // once): too deep, or the driver refuses the framebuffer.
  bool push();
  // Binds the target below the top layer again and blends the layer onto it with `mode`,
  // inside the stencil test the caller has set for that target. The caller's program, array
  // buffer and texture bindings are left changed.
  void pop(BlendMode mode);
  int depth() const { return depth_; }
  bool layerHasStencil() const;
  // Deletes the GL objects (context current) or forgets them (context lost).
  void release(bool contextAlive);

 private:
  struct Target {
    unsigned framebuffer = 0, texture = 0, stencil = 0;
    int width = 0, height = 0;
    bool hasStencil = false;
  };
  bool ready(Target& t, int width, int height);
  void deleteTarget(Target& t);
  bool compositeProgram();
  unsigned boundFramebuffer() const;

  static constexpr int kMaxDepth = 8;
  std::vector<Target> targets_;  // one per nesting depth, kept between displays
  int depth_ = 0;
  unsigned baseFramebuffer_ = 0;
  int viewport_[4] = {0, 0, 1, 1};
  unsigned backdrop_ = 0;  // copy of the pixels below a layer
  int backdropW_ = 0, backdropH_ = 0;
  unsigned program_ = 0, quad_ = 0;
  int uLayer_ = -1, uBackdrop_ = -1, uMode_ = -1;
  bool programTried_ = false;
  bool reported_ = false;
};

}  // namespace render
}  // namespace swf
