// The filter passes' fragment shaders. Every texture holds premultiplied colour; texture space
// runs up the screen.
#include "swf/render/FilterShaders.h"

namespace swf {
namespace render {

// One direction of a box blur: the mean over the texels within u_radius of the box's centre
// (u_step.z texels from the pixel's own), the end texels weighted by the fraction of them the
// box covers. Premultiplied colour blurs as it is, and the mean is cut down to a whole 8-bit
// level as Flash's integer blur does.
const char* const kBlurFragment = R"(
uniform sampler2D u_source;
uniform vec4 u_step;  // xy: one texel along the pass; z: the box centre's offset in texels
uniform float u_radius;
void main() {
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  // Only the texels the box covers are visited (the loop's bound must be a constant): from the
  // first that may carry weight to the last, within 64 each side.
  float first = max(-64.0, floor(u_step.z - u_radius - 0.5));
  float last = min(64.0, u_step.z + u_radius + 0.5);
  for (int k = 0; k <= 128; ++k) {
    float i = first + float(k);
    if (i > last) break;
    float w = clamp(u_radius + 0.5 - abs(i - u_step.z), 0.0, 1.0);
    if (w > 0.0) {
      // Beyond the layer there is nothing: transparent, not the edge repeated.
      vec2 q = v_uv + i * u_step.xy;
      if (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0) sum += w * texture2D(u_source, q);
      weights += w;
    }
  }
  gl_FragColor = floor(sum / max(weights, 1e-6) * 255.0 + 0.001) / 255.0;
}
)";

// Shadow and glow from the blurred copy's alpha (u_blurred) offset by u_offset, tinted with the
// premultiplied colour. Modes: inner, knockout, hidden.
const char* const kShadowFragment = R"(
uniform sampler2D u_source;
uniform sampler2D u_blurred;
uniform vec4 u_color;
uniform float u_strength;
uniform vec4 u_offset;  // xy, texture space
uniform int u_mode;
void main() {
  vec4 s = texture2D(u_source, v_uv);
  vec2 q = v_uv - u_offset.xy;
  float a = q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0 ? texture2D(u_blurred, q).a : 0.0;
  bool inner = mod(float(u_mode), 2.0) >= 1.0;
  bool knockout = mod(float(u_mode / 2), 2.0) >= 1.0;
  bool hide = mod(float(u_mode / 4), 2.0) >= 1.0;
  vec4 color = vec4(u_color.rgb * u_color.a, u_color.a);
  if (inner) {
    vec4 effect = color * clamp((1.0 - a) * u_strength, 0.0, 1.0) * s.a;
    gl_FragColor = knockout || hide ? effect : effect + s * (1.0 - effect.a);
  } else {
    vec4 effect = color * clamp(a * u_strength, 0.0, 1.0);
    if (knockout) gl_FragColor = effect * (1.0 - s.a);
    else if (hide) gl_FragColor = effect;
    else gl_FragColor = s + effect * (1.0 - s.a);
  }
}
)";

// Gradient glows and bevels (a plain bevel is one with a highlight-clear-shadow ramp). A glow
// looks its colour up by the blurred alpha offset by u_offset (inner: by its complement); a
// bevel by the difference between the blurred alpha behind and ahead along the offset, 0.5
// meaning none, above it the shadow side, below it the highlight side. The strength scales
// either before the lookup. Inner effects stay on the object and lie over it, outer ones
// around it and under it, full ones everywhere over it.
const char* const kRampEffectFragment = R"(
uniform sampler2D u_source;
uniform sampler2D u_blurred;
uniform sampler2D u_ramp;  // 256 x 1 texels, premultiplied
uniform float u_strength;
uniform vec4 u_offset;  // xy, texture space
uniform int u_mode;
float blurredAt(vec2 q) {
  return q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0 ? texture2D(u_blurred, q).a : 0.0;
}
bool bit(int value) { return mod(float(u_mode / value), 2.0) >= 1.0; }
void main() {
  vec4 s = texture2D(u_source, v_uv);
  bool inner = bit(1), knockout = bit(2), hide = bit(4), full = bit(8), bevel = bit(16);
  float t;
  if (bevel) {
    float d = blurredAt(v_uv - u_offset.xy) - blurredAt(v_uv + u_offset.xy);
    t = 0.5 + 0.5 * clamp(d * u_strength, -1.0, 1.0);
  } else {
    float a = blurredAt(v_uv - u_offset.xy);
    t = clamp((inner ? 1.0 - a : a) * u_strength, 0.0, 1.0);
  }
  vec4 effect = texture2D(u_ramp, vec2((floor(t * 255.0 + 0.5) + 0.5) / 256.0, 0.5));
  if (inner) {
    effect *= s.a;
    gl_FragColor = knockout || hide ? effect : effect + s * (1.0 - effect.a);
  } else if (full) {
    gl_FragColor = knockout || hide ? effect : effect + s * (1.0 - effect.a);
  } else if (knockout) {
    gl_FragColor = effect * (1.0 - s.a);
  } else {
    gl_FragColor = hide ? effect : s + effect * (1.0 - s.a);
  }
}
)";

// Flash's colour matrix on straight colour, offsets in 0..255 units.
const char* const kMatrixFragment = R"(
uniform sampler2D u_source;
uniform mat4 u_matrix;
uniform vec4 u_offset;
void main() {
  vec4 p = texture2D(u_source, v_uv);
  vec4 c = p.a > 0.0 ? vec4(p.rgb / p.a, p.a) : vec4(0.0);
  c = clamp(u_matrix * c + u_offset, 0.0, 1.0);
  gl_FragColor = vec4(c.rgb * c.a, c.a);
}
)";

// A convolution over the object's region (u_region: its first and last texel centres); outside
// it the result is empty. Kernel rows run down the screen. Beyond the region a sample repeats
// the region's edge (clamp) or takes the default colour. With preserve-alpha the straight
// colours are convolved and each pixel keeps its alpha; otherwise all four premultiplied
// channels are. The divisor divides and the bias (0..1) adds before the result is clamped.
const char* const kConvolutionFragment = R"(
uniform sampler2D u_source;
uniform vec4 u_kernel[64];
uniform vec4 u_size;     // xy: columns and rows; zw: the centre cell
uniform vec4 u_texel;    // xy: one texel
uniform vec4 u_region;   // xy: first texel centre, zw: last
uniform vec4 u_default;  // premultiplied
uniform vec4 u_params;   // x: 1 / divisor, y: bias, z: clamp (1) or default colour (0), w: preserve alpha
vec4 straight(vec4 p) { return p.a > 0.0 ? vec4(p.rgb / p.a, p.a) : vec4(0.0); }
void main() {
  if (any(lessThan(v_uv, u_region.xy - 0.5 * u_texel.xy)) ||
      any(greaterThan(v_uv, u_region.zw + 0.5 * u_texel.xy))) {
    gl_FragColor = vec4(0.0);
    return;
  }
  bool preserve = u_params.w > 0.5;
  float cells = u_size.x * u_size.y;
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 256; ++i) {
    if (float(i) >= cells) break;
    vec4 four = u_kernel[i / 4];
    int k = i - 4 * (i / 4);
    float w = k == 0 ? four.x : k == 1 ? four.y : k == 2 ? four.z : four.w;
    float row = floor(float(i) / u_size.x);
    float col = float(i) - row * u_size.x;
    vec2 q = v_uv + vec2(col - u_size.z, u_size.w - row) * u_texel.xy;
    vec4 p;
    if (any(lessThan(q, u_region.xy - 0.5 * u_texel.xy)) ||
        any(greaterThan(q, u_region.zw + 0.5 * u_texel.xy)))
      p = u_params.z > 0.5 ? texture2D(u_source, clamp(q, u_region.xy, u_region.zw)) : u_default;
    else
      p = texture2D(u_source, q);
    sum += w * (preserve ? straight(p) : p);
  }
  vec4 c = clamp(sum * u_params.x + u_params.y, 0.0, 1.0);
  if (preserve) {
    float a = texture2D(u_source, v_uv).a;
    gl_FragColor = vec4(c.rgb * a, a);
  } else {
    gl_FragColor = vec4(min(c.rgb, c.a), c.a);
  }
}
)";

}  // namespace render
}  // namespace swf
