// Filters drawn on a layer's pixels: box blurs run as often as the filter's quality asks,
// shadows and glows from the blurred alpha, colour matrices. Main (GL) thread only.
#pragma once

#include <memory>

#include "engine/graphics/RenderTarget.h"
#include "swf/parse/Filter.h"

namespace swf {
namespace render {

class FilterPasses {
 public:
  FilterPasses() = default;
  ~FilterPasses();
  FilterPasses(const FilterPasses&) = delete;
  FilterPasses& operator=(const FilterPasses&) = delete;

  // Runs `filters` in order over `source` (a premultiplied width x height texture) and returns
  // the texture holding the result (`source` itself when nothing applied). Distances and blurs
  // are stage pixels, multiplied by `scaleX`/`scaleY` (target pixels per stage pixel). Bevels,
  // gradient glows and bevels and convolutions are passed over for now. Leaves a target of its
  // own bound.
  unsigned apply(const FilterList& filters, unsigned source, int width, int height, float scaleX,
                 float scaleY);
  void release(bool contextAlive);

 private:
  static constexpr int kTargets = 4;
  bool ready(int width, int height);
  bool programs();
  // A target whose texture is neither `a` nor `b`.
  engine::graphics::RenderTarget& spare(unsigned a, unsigned b);
  void drawQuad();
  unsigned blur(unsigned source, float radiusX, float radiusY, int passes, unsigned keep);
  unsigned shadow(const Filter& f, unsigned source, float scaleX, float scaleY);
  unsigned colorMatrix(const Filter& f, unsigned source);

  std::unique_ptr<engine::graphics::RenderTarget> targets_[kTargets];
  int width_ = 0, height_ = 0;
  unsigned blurProgram_ = 0, shadowProgram_ = 0, matrixProgram_ = 0, quad_ = 0;
  int uBlurStep_ = -1, uBlurRadius_ = -1;
  int uShadowColor_ = -1, uShadowStrength_ = -1, uShadowOffset_ = -1, uShadowMode_ = -1;
  int uMatrix_ = -1, uMatrixOffset_ = -1;
  bool tried_ = false;
};

}  // namespace render
}  // namespace swf
