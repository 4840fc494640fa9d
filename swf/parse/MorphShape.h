// Morph shapes (DefineMorphShape, DefineMorphShape2): a start and an end shape with the same
// styles and edges, drawn in between at the ratio the placement gives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/parse/Shape.h"

namespace swf {

struct MorphShapeDef : CharacterDef {
  MorphShapeDef() : CharacterDef(CharacterKind::Morph) {}
  // The same groups, styles and paths in both, edge for edge; `start` holds the start values
  // (colours, matrices, widths, points) and `end` the end values.
  std::shared_ptr<ShapeDef> start, end;

  // The shape at `ratio` (0: start .. 65535: end). Shapes in between are made on first use and
  // kept for the last few ratios drawn, so a tween that loops is made once. Main thread only.
  const ShapeDef& shapeAt(uint16_t ratio) const;

 private:
  struct Frame {
    uint16_t ratio = 0;
    uint64_t lastUse = 0;
    std::shared_ptr<ShapeDef> shape;
  };
  mutable std::vector<Frame> frames_;
  mutable uint64_t uses_ = 0;
};

// Writes into `out` the shape `t` of the way (0..1) from `start` to `end`, which must have the
// same structure (as the parser makes them). Bitmaps and flags come from `start`.
void interpolateShape(const ShapeDef& start, const ShapeDef& end, float t, ShapeDef& out);

}  // namespace swf
