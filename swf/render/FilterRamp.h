// The colour ramps that gradient glows and bevels look their effect up in.
#pragma once

#include <cstdint>

#include "swf/parse/Filter.h"

namespace swf {
namespace render {

// 256 premultiplied RGBA texels. A gradient glow's or bevel's own records (in file order; the
// first 15) make the ramp. A plain bevel's runs from its highlight (0) through clear (128) to
// its shadow (255): a bevel looks up 128 where it has no effect. Other filters: all clear.
// Allocates nothing.
void buildFilterRamp(const Filter& filter, uint8_t out[256 * 4]);

}  // namespace render
}  // namespace swf
