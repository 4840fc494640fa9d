// The extent of what a display entry draws, for what fills an object's bounds (its opaque
// background).
#pragma once

#include "swf/parse/Types.h"
#include "swf/timeline/DisplayList.h"

namespace swf {

// Grows `bounds` (movie space, twips; `empty` while nothing is in it yet) by the axis-aligned
// box of everything `entry` draws through `matrix` (the entry's own matrix included): shapes,
// morph shapes at the entry's ratio, texts and a sprite's visible children. `empty` stays true
// when it draws nothing.
void addEntryBounds(const DisplayEntry& entry, const Matrix& matrix, TwipsRect& bounds,
                    bool& empty);

}  // namespace swf
