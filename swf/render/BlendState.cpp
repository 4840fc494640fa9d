// Blend modes on GL's fixed-function blending (premultiplied source colour).
#include "swf/render/BlendState.h"

#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"

namespace swf {
namespace render {

namespace {

namespace gfx = engine::graphics;
using Eq = gfx::BlendEquation;
using F = gfx::BlendFactor;

void blend(Eq equation, F src, F dst) {
  // Alpha composites as normal in every mode: the object covers what it covers.
  gfx::GpuState::instance().setBlend(
      gfx::BlendFunc(src, dst, F::One, F::OneMinusSrcAlpha, equation, Eq::Add));
}

}  // namespace

bool hasBlendMinMax() { return gfx::hasExtension("GL_EXT_blend_minmax"); }

BlendDraw applyBlendMode(BlendMode mode, bool hasMinMax, bool inLayer) {
  switch (mode) {
    case BlendMode::Add:  // below + object
      blend(Eq::Add, F::One, F::One);
      return BlendDraw::Colour;
    case BlendMode::Subtract:  // below - object
      blend(Eq::ReverseSubtract, F::One, F::One);
      return BlendDraw::Colour;
    case BlendMode::Multiply:  // object x below, and below where the object is translucent
      blend(Eq::Add, F::DstColor, F::OneMinusSrcAlpha);
      return BlendDraw::Colour;
    case BlendMode::Screen:  // 1 - (1 - object)(1 - below)
      blend(Eq::Add, F::One, F::OneMinusSrcColor);
      return BlendDraw::Colour;
    case BlendMode::Lighten:
    case BlendMode::Darken:
      if (!hasMinMax) break;
      blend(mode == BlendMode::Lighten ? Eq::Max : Eq::Min, F::One, F::One);
      return BlendDraw::Colour;
    case BlendMode::Invert:  // (1 - below) where the object is, weighted by its alpha
      blend(Eq::Add, F::OneMinusDstColor, F::OneMinusSrcAlpha);
      return BlendDraw::Coverage;
    case BlendMode::Erase:
    case BlendMode::Alpha:
      // They change the alpha of a layer; drawn straight onto the stage Flash shows nothing
      // of them. Within a layer they need the layer as a target of its own.
      (void)inLayer;
      return BlendDraw::Nothing;
    default:
      break;
  }
  blend(Eq::Add, F::One, F::OneMinusSrcAlpha);
  return BlendDraw::Colour;
}

}  // namespace render
}  // namespace swf
