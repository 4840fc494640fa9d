// Walks a timeline's display list in depth order and hands shapes, texts and masks to a renderer.
#pragma once

#include "swf/parse/Types.h"
#include "swf/player/GlyphProvider.h"
#include "swf/player/Renderer.h"
#include "swf/timeline/SpriteInstance.h"

namespace swf {

// Draws `timeline` with `matrix` (its space to movie space) and `cxform` applied on top of each
// entry's own. Entries with a clip depth mask the entries up to that depth. `glyphs` may be null.
void displayTimeline(Renderer& renderer, const SpriteInstance& timeline, const Matrix& matrix,
                     const ColorTransform& cxform, GlyphProvider* glyphs);

}  // namespace swf
