// Filters drawn on a layer's pixels: box blurs run as often as the filter's quality asks,
// shadows, glows and bevels from the blurred alpha (gradient ones through their colour ramp),
// colour matrices and convolutions. Main (GL) thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/GraphicsTypes.h"
#include "engine/graphics/RenderTarget.h"
#include "swf/parse/Filter.h"
#include "swf/render/LayerTargetPool.h"

namespace swf {
namespace render {

class FilterPasses {
 public:
  // Pass targets come from `pool`, which outlives this.
  explicit FilterPasses(LayerTargetPool& pool) : pool_(pool) {}
  ~FilterPasses();
  FilterPasses(const FilterPasses&) = delete;
  FilterPasses& operator=(const FilterPasses&) = delete;

  // Runs `filters` in order over `source` (a premultiplied width x height texture) and returns
  // the texture holding the result (`source` itself when nothing applied). Distances and blurs
  // are stage pixels, multiplied by `scaleX`/`scaleY` (target pixels per stage pixel).
  // `region` is the object's extent in the texture's pixels (y up), where a convolution reads
  // and writes. Leaves a target of its own bound; the texture returned stays valid until
  // finish().
  unsigned apply(const FilterList& filters, unsigned source, int width, int height, float scaleX,
                 float scaleY, const engine::graphics::IntRect& region);
  // Gives the pass targets back to the pool.
  void finish();
  // How far (target pixels, each axis) `filters` carry an object's pixels beyond its edges at
  // that scale: blurs, offsets and kernels together. Infinite or NaN for hostile values.
  static void reach(const FilterList& filters, float scaleX, float scaleY, float out[2]);
  // Passes one display may run (a blur's two per quality level, one for each shadow, bevel,
  // matrix or convolution), counted in passes over as many pixels as the view has: a pass over
  // a layer a tenth of the view's size counts a tenth. Filters past it are left out, logged
  // once. A frame of a few dozen filtered objects stays well within it.
  static constexpr int kMaxPassesPerDisplay = 512;
  // `viewPixels`: the pixels of the view the display draws into.
  void beginDisplay(int64_t viewPixels) {
    passPixelsUsed_ = 0;
    viewPixels_ = viewPixels > 0 ? viewPixels : 1;
  }
  void release(bool contextAlive);

 private:
  static constexpr int kTargets = 4;
  bool ready(int width, int height);
  bool programs();
  // A target whose texture is neither `a` nor `b`.
  engine::graphics::RenderTarget& spare(unsigned a, unsigned b);
  void drawQuad();
  unsigned blur(unsigned source, float radiusX, float radiusY, int passes, unsigned keep);
  // Blurs the source as the filter asks and readies the pass that draws its effect: a spare
  // target bound, `program` in use, source on unit 0 and the blurred copy on unit 1. `offset`:
  // the filter's offset in texture space.
  engine::graphics::RenderTarget& effectPass(const Filter& f, unsigned source, float scaleX,
                                             float scaleY, unsigned program, float offset[2]);
  unsigned shadow(const Filter& f, unsigned source, float scaleX, float scaleY);
  unsigned rampEffect(const Filter& f, unsigned source, float scaleX, float scaleY);
  unsigned colorMatrix(const Filter& f, unsigned source);
  unsigned convolution(const Filter& f, unsigned source, const engine::graphics::IntRect& region);
  // Puts the filter's ramp into ramp_ (uploaded only when it changed).
  void uploadRamp(const Filter& f);

  LayerTargetPool& pool_;
  engine::graphics::RenderTarget* targets_[kTargets] = {};
  int width_ = 0, height_ = 0;
  unsigned blurProgram_ = 0, shadowProgram_ = 0, rampProgram_ = 0, matrixProgram_ = 0;
  unsigned convolutionProgram_ = 0, quad_ = 0, ramp_ = 0;
  int uBlurStep_ = -1, uBlurRadius_ = -1;
  int uShadowColor_ = -1, uShadowStrength_ = -1, uShadowOffset_ = -1, uShadowMode_ = -1;
  int uRampStrength_ = -1, uRampOffset_ = -1, uRampMode_ = -1;
  int uMatrix_ = -1, uMatrixOffset_ = -1;
  int uKernel_ = -1, uKernelSize_ = -1, uKernelTexel_ = -1, uKernelRegion_ = -1;
  int uKernelDefault_ = -1, uKernelParams_ = -1;
  uint8_t rampTexels_[256 * 4] = {};  // what ramp_ holds now
  float kernel_[4 * 64] = {};
  bool tried_ = false;
  bool kernelReported_ = false;
  int64_t passPixelsUsed_ = 0, viewPixels_ = 1;
  bool budgetReported_ = false;
};

}  // namespace render
}  // namespace swf
