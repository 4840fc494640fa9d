// Blend modes as GL blending: how each mode composites premultiplied colour onto what is below.
#pragma once

#include "swf/player/Renderer.h"

namespace swf {
namespace render {

// What a blend mode needs besides the blend function.
enum class BlendDraw {
  Colour,    // draw the object's colour
  Coverage,  // draw white at the object's alpha (invert: only where and how much counts)
  Nothing,   // the mode has no effect here (erase and alpha outside a layer)
};

// Sets the blend function and equation for `mode` on premultiplied output (through the shared
// GL state cache) and says what to draw. Modes with no fixed-function form yet (difference,
// overlay, hard light) and those that need min/max blending without the extension (`hasMinMax`)
// composite as normal. `inLayer`: an ancestor has the layer mode, so erase and alpha have a layer
// to act on.
BlendDraw applyBlendMode(BlendMode mode, bool hasMinMax, bool inLayer);

// True when the current GL context blends with min and max.
bool hasBlendMinMax();

}  // namespace render
}  // namespace swf
