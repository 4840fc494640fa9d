// Fragment shaders of the filter passes (after the layer quad's head): box blur, shadow and
// glow, gradient glow and bevel, colour matrix, convolution.
#pragma once

namespace swf {
namespace render {

// Cells of the largest convolution kernel one pass takes (16 x 16), packed four to a vec4.
constexpr int kMaxKernelCells = 256;

extern const char* const kBlurFragment;
extern const char* const kShadowFragment;
extern const char* const kRampEffectFragment;
extern const char* const kMatrixFragment;
extern const char* const kConvolutionFragment;

// Mode bits of the shadow and ramp-effect shaders.
enum FilterModeBits : int {
  kModeInner = 1,
  kModeKnockout = 2,
  kModeHidden = 4,  // the object itself is not drawn, only the effect
  kModeFull = 8,    // inside and outside the object, on top of it
  kModeBevel = 16,  // the ramp is looked up by the bevel's difference, not the glow's amount
};

}  // namespace render
}  // namespace swf
