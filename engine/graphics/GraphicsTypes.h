// The graphics layer's own names for GL modes (blend factors, texture wrap and filter, stencil
// tests, primitives), so that code above the layer never sees a GL header.
#pragma once

#include <cstdint>

namespace engine {
namespace graphics {

enum class BlendFactor : uint8_t {
  Zero,
  One,
  SrcColor,
  OneMinusSrcColor,
  DstColor,
  OneMinusDstColor,
  SrcAlpha,
  OneMinusSrcAlpha,
  DstAlpha,
  OneMinusDstAlpha,
};

// Min and Max need GL_EXT_blend_minmax (graphics::hasExtension).
enum class BlendEquation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

// How a draw combines with the target. Colour and alpha have their own factors; the two-factor
// form composes alpha "over" (One, OneMinusSrcAlpha) so the frame stays opaque where opaque things
// were drawn (screenshots read it). opaque() (One, Zero for both, Add) turns blending off.
struct BlendFunc {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendFactor srcAlpha = BlendFactor::One;
  BlendFactor dstAlpha = BlendFactor::OneMinusSrcAlpha;
  BlendEquation equation = BlendEquation::Add;       // colour
  BlendEquation alphaEquation = BlendEquation::Add;  // alpha

  constexpr BlendFunc() = default;
  constexpr BlendFunc(BlendFactor s, BlendFactor d) : src(s), dst(d) {}
  constexpr BlendFunc(BlendFactor s, BlendFactor d, BlendFactor sa, BlendFactor da,
                      BlendEquation e = BlendEquation::Add, BlendEquation ae = BlendEquation::Add)
      : src(s), dst(d), srcAlpha(sa), dstAlpha(da), equation(e), alphaEquation(ae) {}

  // Straight-alpha colours over the target (sprites, labels).
  static constexpr BlendFunc alphaOver() {
    return {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
  }
  // Premultiplied colours over the target (the SWF player).
  static constexpr BlendFunc premultipliedOver() {
    return {BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
  }
  // Replaces the target.
  static constexpr BlendFunc opaque() {
    return {BlendFactor::One, BlendFactor::Zero, BlendFactor::One, BlendFactor::Zero};
  }

  bool disablesBlending() const {
    return src == BlendFactor::One && dst == BlendFactor::Zero && srcAlpha == BlendFactor::One &&
           dstAlpha == BlendFactor::Zero && equation == BlendEquation::Add &&
           alphaEquation == BlendEquation::Add;
  }
  bool operator==(const BlendFunc& o) const {
    return src == o.src && dst == o.dst && srcAlpha == o.srcAlpha && dstAlpha == o.dstAlpha &&
           equation == o.equation && alphaEquation == o.alphaEquation;
  }
  bool operator!=(const BlendFunc& o) const { return !(*this == o); }
};

enum class TextureWrap : uint8_t { ClampToEdge, Repeat, MirroredRepeat };

enum class TextureFilter : uint8_t {
  Nearest,
  Linear,
  // Minification only; the texture needs mipmaps (power-of-two sides in OpenGL ES 2.0).
  NearestMipmapNearest,
  LinearMipmapNearest,
  NearestMipmapLinear,
  LinearMipmapLinear,
};

inline bool usesMipmaps(TextureFilter f) {
  return f != TextureFilter::Nearest && f != TextureFilter::Linear;
}
inline bool repeats(TextureWrap w) { return w != TextureWrap::ClampToEdge; }

struct TextureSampling {
  TextureFilter minFilter = TextureFilter::Linear;
  TextureFilter magFilter = TextureFilter::Linear;
  TextureWrap wrapS = TextureWrap::ClampToEdge;
  TextureWrap wrapT = TextureWrap::ClampToEdge;
  bool operator==(const TextureSampling& o) const {
    return minFilter == o.minFilter && magFilter == o.magFilter && wrapS == o.wrapS &&
           wrapT == o.wrapT;
  }
  bool operator!=(const TextureSampling& o) const { return !(*this == o); }
};

// Pixel layouts a texture is uploaded from, 8 bits per channel.
enum class PixelFormat : uint8_t { Rgba8, Rgb8, Alpha8 };

enum class StencilTest : uint8_t {
  Never,
  Always,
  Equal,
  NotEqual,
  Less,
  LessOrEqual,
  Greater,
  GreaterOrEqual,
};

enum class StencilAction : uint8_t {
  Keep,
  Zero,
  Replace,
  Increment,
  Decrement,
  Invert,
  IncrementWrap,
  DecrementWrap,
};

enum class Primitive : uint8_t { Triangles, TriangleStrip, TriangleFan, Lines, LineStrip, Points };

enum class AttribType : uint8_t { Float, UnsignedByte, UnsignedShort, Short };

enum class BufferUsage : uint8_t { Static, Dynamic, Stream };

struct IntRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const IntRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const IntRect& o) const { return !(*this == o); }
};

// Scripts and saved settings name modes by their GL numbers (GL_LINEAR = 0x2601, GL_SRC_ALPHA =
// 0x0302, ...). These translate such a number into the layer's names; false when the number
// names no mode of that kind.
bool blendFactorFromGlNumber(unsigned number, BlendFactor* out);
bool textureFilterFromGlNumber(unsigned number, TextureFilter* out);
bool textureWrapFromGlNumber(unsigned number, TextureWrap* out);
// And back, for scripts that read a mode.
unsigned glNumberOf(BlendFactor factor);
unsigned glNumberOf(TextureFilter filter);
unsigned glNumberOf(TextureWrap wrap);

}  // namespace graphics
}  // namespace engine
