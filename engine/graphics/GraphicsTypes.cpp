// GL values of the layer's enums, and the translation of GL numbers from scripts.
#include "engine/graphics/GraphicsTypes.h"

#include <GLES2/gl2.h>

#include <iterator>

#include "engine/graphics/GlEnums.h"

namespace engine {
namespace graphics {

namespace {

// One table per kind, in enum order, so each value is written once.
constexpr GLenum kBlendFactors[] = {GL_ZERO,      GL_ONE,
                                    GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                    GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
// The position of each entry is the numeric value of its TextureFilter, so the two orders must
// change together.
constexpr GLenum kFilters[] = {GL_NEAREST,
                               GL_LINEAR,
                               GL_NEAREST_MIPMAP_NEAREST,
                               GL_LINEAR_MIPMAP_NEAREST,
                               GL_NEAREST_MIPMAP_LINEAR,
                               GL_LINEAR_MIPMAP_LINEAR};
constexpr GLenum kWraps[] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};

// Searches a table for a GL number; the index where it is found is the enum value. For example,
// 0x2601 (GL_LINEAR) sits at index 1 of kFilters, which gives TextureFilter::Linear. Without a
// match *out keeps its old value, so callers must look at the result.
template <typename E, size_t N>
bool fromNumber(const GLenum (&table)[N], unsigned number, E* out) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == number) {
      *out = static_cast<E>(i);
      return true;
    }
  return false;
}

}  // namespace

// Only the ten factors in the table are known; other valid GL factors, such as GL_CONSTANT_COLOR,
// give false.
bool blendFactorFromGlNumber(unsigned number, BlendFactor* out) {
  return fromNumber(kBlendFactors, number, out);
}
bool textureFilterFromGlNumber(unsigned number, TextureFilter* out) {
  return fromNumber(kFilters, number, out);
}
bool textureWrapFromGlNumber(unsigned number, TextureWrap* out) {
  return fromNumber(kWraps, number, out);
}
// The reverse of fromNumber: the enum value is the index. It is not range-checked, so it must be a
// declared enumerator.
unsigned glNumberOf(BlendFactor f) { return kBlendFactors[static_cast<size_t>(f)]; }
unsigned glNumberOf(TextureFilter f) { return kFilters[static_cast<size_t>(f)]; }
unsigned glNumberOf(TextureWrap w) { return kWraps[static_cast<size_t>(w)]; }

namespace gl {

GLenum of(BlendFactor f) { return kBlendFactors[static_cast<size_t>(f)]; }
GLenum of(BlendEquation e) {
  // Min and max are GL_EXT_blend_minmax's (GL_MIN_EXT, GL_MAX_EXT).
  static constexpr GLenum kEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                          0x8007, 0x8008};
  return kEquations[static_cast<size_t>(e)];
}
// Filters and wraps come back as GLint because glTexParameteri takes its value as one.
GLint of(TextureFilter f) { return static_cast<GLint>(kFilters[static_cast<size_t>(f)]); }
GLint of(TextureWrap w) { return static_cast<GLint>(kWraps[static_cast<size_t>(w)]); }
// The enum's order differs from GL's numbering, so a table is needed rather than an offset:
// StencilTest::Always is 1, while GL_ALWAYS is GL_NEVER + 7.
GLenum of(StencilTest t) {
  static constexpr GLenum kTests[] = {GL_NEVER, GL_ALWAYS, GL_EQUAL,   GL_NOTEQUAL,
                                      GL_LESS,  GL_LEQUAL, GL_GREATER, GL_GEQUAL};
  return kTests[static_cast<size_t>(t)];
}
// The tables local to these functions have no size check like the one at the end of the file. A
// new enumerator needs its entry added here at the same position, or the index runs past the
// array.
GLenum of(StencilAction a) {
  static constexpr GLenum kActions[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                        GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return kActions[static_cast<size_t>(a)];
}
GLenum of(Primitive p) {
  static constexpr GLenum kPrimitives[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                                           GL_LINES,     GL_LINE_STRIP,     GL_POINTS};
  return kPrimitives[static_cast<size_t>(p)];
}
GLenum of(AttribType t) {
  static constexpr GLenum kTypes[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_SHORT};
  return kTypes[static_cast<size_t>(t)];
}
GLenum of(BufferUsage u) {
  static constexpr GLenum kUsages[] = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW};
  return kUsages[static_cast<size_t>(u)];
}
GLenum of(PixelFormat f) {
  static constexpr GLenum kFormats[] = {GL_RGBA, GL_RGB, GL_ALPHA};
  return kFormats[static_cast<size_t>(f)];
}

}  // namespace gl

// These catch an enumerator added at one side only, provided the last one named here is still the
// last in its enum. They compare counts, not order: two swapped entries would still compile.
static_assert(std::size(kBlendFactors) == size_t(BlendFactor::OneMinusDstAlpha) + 1);
static_assert(std::size(kFilters) == size_t(TextureFilter::LinearMipmapLinear) + 1);
static_assert(std::size(kWraps) == size_t(TextureWrap::MirroredRepeat) + 1);

}  // namespace graphics
}  // namespace engine
