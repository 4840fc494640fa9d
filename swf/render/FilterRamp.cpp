// Ramps of gradient glows and bevels, built on the gradient fills' ramp.
#include "swf/render/FilterRamp.h"

#include <algorithm>
#include <cstring>

#include "swf/render/RenderCache.h"

namespace swf {
namespace render {

void buildFilterRamp(const Filter& f, uint8_t out[256 * 4]) {
  GradientRecord stops[kMaxRampStops];
  size_t count = 0;
  if (f.kind == Filter::Kind::Bevel) {
    // Each half fades its own colour, so the clear middle tints neither side.
    RGBA clearHighlight = f.highlight, clearShadow = f.color;
    clearHighlight.a = clearShadow.a = 0;
    const GradientRecord bevel[4] = {
        {0, f.highlight}, {128, clearHighlight}, {128, clearShadow}, {255, f.color}};
    std::copy(bevel, bevel + 4, stops);
    count = 4;
  } else if (f.kind == Filter::Kind::GradientGlow || f.kind == Filter::Kind::GradientBevel) {
    count = std::min({f.gradientColors.size(), f.gradientRatios.size(), kMaxRampStops});
    for (size_t i = 0; i < count; ++i) stops[i] = {f.gradientRatios[i], f.gradientColors[i]};
  }
  if (count == 0) {
    std::memset(out, 0, 256 * 4);
    return;
  }
  buildRamp(stops, count, /*linear=*/false, out);
  for (int t = 0; t < 256; ++t)
    for (int i = 0; i < 3; ++i)
      out[t * 4 + i] = uint8_t((out[t * 4 + i] * out[t * 4 + 3] + 127) / 255);
}

}  // namespace render
}  // namespace swf
