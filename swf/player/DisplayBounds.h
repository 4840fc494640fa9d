// The extent of what a display entry draws, for what fills an object's bounds (its opaque
// background) and the layers its blend mode, filters or bitmap cache are drawn on.
#pragma once

#include "swf/parse/Types.h"
#include "swf/player/Renderer.h"
#include "swf/timeline/DisplayList.h"

namespace swf {

// Grows `bounds` (movie space, twips; `empty` while nothing is in it yet) by the axis-aligned
// box of everything `entry` draws through `matrix` (the entry's own matrix included): shapes,
// morph shapes at the entry's ratio, texts and a sprite's visible children. `empty` stays true
// when it draws nothing. With `filters` (the renderer that draws them) a filtered child's part
// is grown by how far its filters carry it (Renderer::addFilterReach), so that the box holds all
// the entry puts on screen; the entry's own filters are left to the caller, and masks, which
// draw no filters, are not grown.
void addEntryBounds(const DisplayEntry& entry, const Matrix& matrix, TwipsRect& bounds, bool& empty,
                    const Renderer* filters = nullptr);

}  // namespace swf
