// Blend modes on GL's fixed-function blending (premultiplied source colour).
#include "swf/render/BlendState.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace swf {
namespace render {

namespace {

// GL_EXT_blend_minmax; GLES2 headers name them only with the extension's header.
constexpr GLenum kBlendMin = 0x8007;
constexpr GLenum kBlendMax = 0x8008;

void blend(GLenum equation, GLenum src, GLenum dst) {
  // Alpha composites as normal in every mode: the object covers what it covers.
  glBlendEquationSeparate(equation, GL_FUNC_ADD);
  glBlendFuncSeparate(src, dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

bool hasBlendMinMax() {
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return ext && std::strstr(ext, "GL_EXT_blend_minmax") != nullptr;
}

BlendDraw applyBlendMode(BlendMode mode, bool hasMinMax, bool inLayer) {
  switch (mode) {
    case BlendMode::Add:  // below + object
      blend(GL_FUNC_ADD, GL_ONE, GL_ONE);
      return BlendDraw::Colour;
    case BlendMode::Subtract:  // below - object
      blend(GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE);
      return BlendDraw::Colour;
    case BlendMode::Multiply:  // object x below, and below where the object is translucent
      blend(GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
      return BlendDraw::Colour;
    case BlendMode::Screen:  // 1 - (1 - object)(1 - below)
      blend(GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_COLOR);
      return BlendDraw::Colour;
    case BlendMode::Lighten:
    case BlendMode::Darken:
      if (!hasMinMax) break;
      blend(mode == BlendMode::Lighten ? kBlendMax : kBlendMin, GL_ONE, GL_ONE);
      return BlendDraw::Colour;
    case BlendMode::Invert:  // (1 - below) where the object is, weighted by its alpha
      blend(GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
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
  blend(GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  return BlendDraw::Colour;
}

}  // namespace render
}  // namespace swf
