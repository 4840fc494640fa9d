// Meshes for drawing without anti-aliasing (low quality): the exact pixels a shape's fills and
// strokes paint at one placement on the screen, as pixel-aligned rectangles.
#pragma once

#include "swf/render/ShapeGeometry.h"
#include "swf/render/Tessellator.h"

namespace swf {
namespace render {

// Where a shape is drawn: shape twips to window pixels (x' = a x + c y + tx, y' = b x + d y + ty,
// y up the window) and the window's size. `liftPx` is how far up the drawing matrix moves
// everything to settle GL's own ties; it is taken out before points are put on the twip grid.
struct ScreenPlacement {
  double toPixels[6] = {1, 0, 0, 1, 0, 0};
  int width = 0, height = 0;
  double liftPx = 0;
};

// The shape as Flash paints it without anti-aliasing: every point moved to whole twips of the
// screen, curves flattened there to within a tenth of a pixel, and a pixel painted when its
// centre is inside (exact integer decisions; ties as coverPixels settles them). Fills and
// strokes keep the batches, order and styles tessellateShape gives; strokes keep its outline.
// Only the pixels inside the window are covered, so the mesh serves this placement alone.
ShapeMesh tessellateForPixels(const ShapeGeometry& shape, const TessParams& params,
                              const ScreenPlacement& placement,
                              const TessLimits& limits = TessLimits());

}  // namespace render
}  // namespace swf
