// Meshes for drawing without anti-aliasing (low quality): the exact pixels a shape's fills and
// strokes paint at one placement on the screen, as pixel-aligned rectangles.
#pragma once

#include "swf/render/PixelSpans.h"
#include "swf/render/ShapeGeometry.h"
#include "swf/render/Tessellator.h"

namespace swf {
namespace render {

// Where a shape is drawn: shape twips to window pixels (x' = a x + c y + tx, y' = b x + d y + ty,
// y up the window) and the window's size. `liftPx` is how far up the drawing matrix moves
// everything to settle GL's own ties; it is taken out before points are put on the grid.
struct ScreenPlacement {
  double toPixels[6] = {1, 0, 0, 1, 0, 0};
  int width = 0, height = 0;
  double liftPx = 0;
};

// The window pixels a low-quality mesh covers (y up). When `wholeShape`, nothing of the shape was
// cut off, so the same mesh serves any placement that differs from this one by whole pixels.
struct PixelCoverage {
  PixelRect region{0, 0, 0, 0};
  bool wholeShape = false;
};

// The shape as Flash paints it without anti-aliasing: every point moved to the screen's grid of
// 1/256 pixel, curves flattened there to within a tenth of a pixel (the points they are cut at
// on the grid too), and a pixel painted when its
// centre is inside (exact integer decisions; ties as coverPixels settles them). Fills and
// strokes keep the batches, order and styles tessellateShape gives; strokes keep its outline.
// The pixels covered are the shape's own, cut to the window grown by its size on every side
// (`covered` says which, and whether that cut anything off).
ShapeMesh tessellateForPixels(const ShapeGeometry& shape, const TessParams& params,
                              const ScreenPlacement& placement, PixelCoverage& covered,
                              const TessLimits& limits = TessLimits());

}  // namespace render
}  // namespace swf
