// Shape tessellation: curve flattening, fill-region assembly, sweep triangulation, stroking.
#pragma once

#include <cstddef>
#include <vector>

#include "swf/render/ShapeGeometry.h"

namespace swf {
namespace render {

using Contour = std::vector<Vec2>;  // closed polygon; the last point joins the first

// EvenOdd and NonZero are the shapes' own rules. Positive and PositiveOdd count only a positive
// winding as inside (PositiveOdd an odd one too): outlines wound one known way round, where a
// part wound the other way is to drop out.
enum class FillRule { EvenOdd, NonZero, Positive, PositiveOdd };

// Whether a point of winding number `w` is inside by `rule`.
inline bool insideByRule(int w, FillRule rule) {
  switch (rule) {
    case FillRule::EvenOdd:
      return (w & 1) != 0;
    case FillRule::NonZero:
      return w != 0;
    case FillRule::Positive:
      return w > 0;
    case FillRule::PositiveOdd:
      return w > 0 && (w & 1) != 0;
  }
  return false;
}

// Limits that keep hostile or absurd shapes from eating memory or time. A shape that hits one is
// cut short (mesh.truncated) and the caller logs it.
struct TessLimits {
  size_t maxVertices = 2'000'000;  // per shape mesh
  int maxCurveSegments = 256;      // per quadratic edge
  size_t maxBandSplits = 400'000;  // crossing splits per fill
  size_t maxFringeEdges = 4'000;   // per fill; larger outlines are drawn without a fringe
};

// Appends the points of a quadratic from p0 (exclusive) through control c to p1 (inclusive),
// each flattened piece deviating at most `tolerance` from the curve. The points are taken by
// value, so they may come from `out` itself.
void flattenQuadratic(Vec2 p0, Vec2 c, Vec2 p1, float tolerance, int maxSegments,
                      std::vector<Vec2>& out);

// Builds the closed outlines of fill style `style` from every path edge that carries it: an
// edge with fill1 == style is taken as drawn, one with fill0 == style reversed, so all pieces of
// one region run the same way round whatever order the records gave them. Pieces are chained
// end to start; a chain that does not close is closed with a straight edge (Flash fills open
// outlines the same way).
// With `solidEdges`, it gets one flag per contour point for the edge from that point: set where
// the other side of the edge is a fill drawn after this one (a higher style number: fills of one
// group are drawn in number order).
std::vector<Contour> assembleFillContours(const ShapeGeometry& shape, uint32_t style,
                                          float tolerance, const TessLimits& limits,
                                          std::vector<std::vector<uint8_t>>* solidEdges = nullptr);

// Triangulates the area inside the contours (holes, overlaps and self-crossings by the rule)
// with a horizontal sweep into trapezoids; appends three vertices per triangle. Degenerate
// input (repeated points, zero-area pieces, horizontal edges) is harmless. Returns false when a
// limit cut it short.
bool triangulateContours(const std::vector<Contour>& contours, FillRule rule,
                         const TessLimits& limits, std::vector<Vec2>& out);

// The fading edges of strokes, kept apart so that they can follow every solid part.
struct FringeBuffer {
  std::vector<Vec2> vertices;
  std::vector<float> coverage;
};

// Strokes an open or closed polyline, appending triangles.
// `halfWidth` in twips; `tolerance` bounds the polygon error of the round parts. With
// `coverage` and a `fringe` width (twips) the stroke's edges fade out over that width, centred
// on the stroke's true edge, and `coverage` gets one value per appended vertex. The fading
// bands follow all of this call's solid triangles, or go to `fringeOut` when it is given.
// `shape` gives the caps (round, none, square) and joins (round, bevel, miter with its limit).
// `coverageLevels` steps the fading edges' coverage (0: smooth; see appendFadingBand).
void strokePolyline(const std::vector<Vec2>& points, bool closed, float halfWidth, float tolerance,
                    std::vector<Vec2>& out, std::vector<float>* coverage = nullptr,
                    float fringe = 0, FringeBuffer* fringeOut = nullptr,
                    const StrokeShape& shape = StrokeShape(), int coverageLevels = 0);

// What a shape is tessellated for: the screen scale (pixels per twip) of the bucket.
struct TessParams {
  float tolerancePx = 0.25f;   // curve error allowed on screen
  float minScale = 1.0f / 20;  // pixels per twip at the small end of the bucket (stroke floor)
  float maxScale = 1.0f / 20;  // pixels per twip at the large end (curve tolerance)
  // Anti-aliases every fill with a one-pixel coverage band straddling its outline around its
  // interior shrunk by half a pixel (MeshBatch: the band's inner half for masks, the interior,
  // the band).
  bool antialias = false;
  // Coverage steps of the fringes: 0 smooth (high and best quality), 4 the quarter steps of the
  // 2x2 sample grid medium quality anti-aliases with.
  int coverageLevels = 0;
  // Shape twips to screen pixels (a, b, c, d, tx, ty: x' = a x + c y + tx, y' = b x + d y + ty)
  // for strokes with pixel hinting, which snap to it; unused unless `pixelGrid` is set.
  bool pixelGrid = false;
  double toPixels[6] = {1, 0, 0, 1, 0, 0};
  // Pixels per twip the strokes are made for (the scale the mesh is first drawn at); 0: minScale.
  // Every stroke is at least a pixel wide there and no wider than it asks: without
  // anti-aliasing a one-pixel line on a whole-pixel row covers that one row, as in Flash.
  float strokeScale = 0;
  // Shape twips per movie twip (the inverse of the shape's own scale): a non-scaling stroke's
  // width is multiplied by it.
  float nonScalingWidth = 1;
  // False: fill batches are given in their place with no triangles (for a caller that covers
  // the fills itself and needs only the batches and the strokes).
  bool fillTriangles = true;
};

// Tessellates a whole shape: per style group, its fills in style order then its strokes.
// Every stroke is at least one pixel wide at minScale.
ShapeMesh tessellateShape(const ShapeGeometry& shape, const TessParams& params,
                          const TessLimits& limits = TessLimits());

// Scale buckets: half an octave each, so a cached mesh is never coarser than the tolerance by
// more than sqrt(2) and strokes never thinner than one pixel.
int scaleBucket(float pixelsPerTwip);
TessParams paramsForBucket(int bucket, float tolerancePx = 0.25f);

}  // namespace render
}  // namespace swf
