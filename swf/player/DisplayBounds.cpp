// Bounds of display entries, from their definitions' rectangles.
#include "swf/player/DisplayBounds.h"

#include <algorithm>
#include <cmath>

#include "swf/parse/Font.h"
#include "swf/parse/MorphShape.h"
#include "swf/parse/Shape.h"
#include "swf/timeline/SpriteInstance.h"

namespace swf {
namespace {

// Grows `bounds` by the box around the four transformed corners, since rotation or skew can make
// any corner the extreme. With a=0, b=1, c=-1, d=0, a rectangle of x 0..100, y 0..40 adds x
// -40..0, y 0..100.
void addRect(const TwipsRect& r, const Matrix& m, TwipsRect& bounds, bool& empty) {
  // An inverted rectangle adds nothing, while one of zero width or height still counts.
  if (r.xMax < r.xMin || r.yMax < r.yMin) return;
  const float xs[2] = {float(r.xMin), float(r.xMax)}, ys[2] = {float(r.yMin), float(r.yMax)};
  for (float x : xs)
    for (float y : ys) {
      const float px = m.a * x + m.c * y + m.tx, py = m.b * x + m.d * y + m.ty;
      // NaN would pass through the clamp below, and converting it to an integer is undefined.
      if (!std::isfinite(px) || !std::isfinite(py)) continue;
      // Twips are 32-bit: a corner far off every stage is held at the range's end.
      const Twips tx = Twips(std::clamp(px, -1e9f, 1e9f)), ty = Twips(std::clamp(py, -1e9f, 1e9f));
      // While `empty` is set, the old contents of `bounds` are ignored, so the first usable corner
      // replaces them.
      if (empty) {
        bounds = TwipsRect{tx, tx, ty, ty};
        empty = false;
      }
      bounds.xMin = std::min(bounds.xMin, tx);
      bounds.xMax = std::max(bounds.xMax, tx);
      bounds.yMin = std::min(bounds.yMin, ty);
      bounds.yMax = std::max(bounds.yMax, ty);
    }
}

// Unites two boxes already in the same space, so no matrix is applied.
void addBox(const TwipsRect& r, TwipsRect& bounds, bool& empty) {
  if (empty) {
    bounds = r;
    empty = false;
    return;
  }
  bounds.xMin = std::min(bounds.xMin, r.xMin);
  bounds.xMax = std::max(bounds.xMax, r.xMax);
  bounds.yMin = std::min(bounds.yMin, r.yMin);
  bounds.yMax = std::max(bounds.yMax, r.yMax);
}

}  // namespace

// `matrix` must already include the entry's own matrix, which is not applied here. The entry's own
// visibility and filters are not consulted either; those checks are made only for a sprite's
// children.
void addEntryBounds(const DisplayEntry& entry, const Matrix& matrix, TwipsRect& bounds, bool& empty,
                    const Renderer* filters) {
  if (!entry.character) return;
  switch (entry.character->kind) {
    case CharacterKind::Shape:
      addRect(static_cast<const ShapeDef&>(*entry.character).bounds, matrix, bounds, empty);
      break;
    case CharacterKind::Morph:
      addRect(static_cast<const MorphShapeDef&>(*entry.character).shapeAt(entry.ratio).bounds,
              matrix, bounds, empty);
      break;
    case CharacterKind::Text:
      addRect(static_cast<const TextDef&>(*entry.character).bounds, matrix, bounds, empty);
      break;
    case CharacterKind::Sprite:
      // Sprites nest at most as deep as their timelines let them (SpriteInstance's limit).
      if (!entry.instance) break;
      for (const DisplayEntry& child : entry.instance->displayList()) {
        if (!child.visible) continue;
        const Matrix m = matrix * child.matrix;
        const bool mask = child.clipDepth > 0;
        // A mask's box still counts, but null is passed down so that no filter anywhere beneath it
        // widens the result.
        if (!filters || mask || !child.filters || child.filters->empty()) {
          addEntryBounds(child, m, bounds, empty, mask ? nullptr : filters);
          continue;
        }
        // The child is measured alone so that its filters widen only its own box, not what its
        // siblings have added. Filters deeper inside it have already been applied by the
        // recursion.
        TwipsRect own;
        bool none = true;
        addEntryBounds(child, m, own, none, filters);
        // Without this, a child that draws nothing would add the default box at 0,0.
        if (none) continue;
        filters->addFilterReach(*child.filters, own);
        addBox(own, bounds, empty);
      }
      break;
    default:
      break;
  }
}

}  // namespace swf
